// Arbitrary bytes as a program for the OpenGL back end, as a vertex and as a pixel program: a
// program it cannot use fails its creation (null, nothing kept); one it takes draws a quad, and
// destroying it gives back all it held. The seeds are every form the tools write.
#include "support/BackEndDevice.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Vertex {
    float x, y, z;
    float u, v;
    std::uint32_t colour;
};
const GAME::VertexElement kElements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};

// A device with a quad in static buffers, made once.
struct Setting {
    Setting() : device(GAME::TestSupport::kGLBackEnd, 16, 16)
    {
        GAME::RenderDevice* d = device.Device();
        if (!device.IsReady())
            std::abort();
        const Vertex quad[] = {{-1, -1, 0.5f, 0, 1, 0xFFFFFFFFu}, {1, -1, 0.5f, 1, 1, 0xFFFFFFFFu},
                               {-1, 1, 0.5f, 0, 0, 0xFFFFFFFFu}, {1, 1, 0.5f, 1, 0, 0xFFFFFFFFu}};
        const std::uint16_t indices[] = {0, 1, 2, 2, 1, 3};
        vertices = d->CreateVertexBuffer(GAME::RENDER_USAGE_STATIC, sizeof(quad));
        std::memcpy(vertices->Lock(0, sizeof(quad), GAME::RENDER_LOCK_DISCARD), quad, sizeof(quad));
        vertices->Unlock();
        triangles = d->CreateIndexBuffer(6, 2);
        std::memcpy(triangles->Lock(), indices, sizeof(indices));
        triangles->Unlock();
        declaration = d->CreateVertexDeclaration(kElements, 3);
        const float constants[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (unsigned int reg = 0; reg < 256; reg += 4) {
            d->SetVertexShaderConstants(reg, constants, 4);
            d->SetPixelShaderConstants(reg, constants, 4);
        }
    }

    void Draw()
    {
        GAME::RenderDevice* d = device.Device();
        d->BeginFrame();
        d->SetVertexDeclaration(declaration);
        d->SetVertexBuffer(0, vertices, 0, sizeof(Vertex));
        d->SetIndexBuffer(triangles);
        d->DrawIndexedPrimitive(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 4, 2, 0);
        d->EndFrame();
    }

    GAME::TestSupport::BackEndDevice device;
    GAME::RenderVertexBuffer* vertices = nullptr;
    GAME::RenderIndexBuffer* triangles = nullptr;
    GAME::RenderVertexDeclaration* declaration = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setting setting;
    GAME::RenderDevice& device = *setting.device.Device();
    const unsigned int before = device.GetFreeVideoMemory();
    const auto length = static_cast<unsigned int>(size);
    if (GAME::RenderVertexShader* shader = device.CreateVertexShader(data, length); shader != nullptr) {
        device.SetVertexShader(shader);
        setting.Draw();
        device.SetVertexShader(nullptr);
        device.DestroyVertexShader(shader);
        if (shader != nullptr)
            std::abort();
    }
    if (GAME::RenderPixelShader* shader = device.CreatePixelShader(data, length); shader != nullptr) {
        device.SetPixelShader(shader);
        setting.Draw();
        device.SetPixelShader(nullptr);
        device.DestroyPixelShader(shader);
    }
    if (device.GetFreeVideoMemory() != before)
        std::abort();
    return 0;
}
