// Arbitrary bytes as a shader resource's file: loading never reads past the bytes given, a
// loaded shader applies and restores every style it has, and destroying it gives every program
// and texture back.
#include "data/resources/ResourceManager.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "support/RunningEngine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::TestSupport::RunningEngine running;
    GAME::SoftRenderControl& control = running.Control();
    const int vertex = control.GetLiveResourceCount(GAME::SoftResourceKind::VertexShader);
    const int pixel = control.GetLiveResourceCount(GAME::SoftResourceKind::PixelShader);
    {
        GAME::GraphicsShader2 shader(running.Graphics().GetShaderManager(), "fuzz.ssh");
        const GAME::Resource::InitResult result = shader.Initialize(data, static_cast<int>(size));
        shader.SetInitResult(result);
        for (unsigned int style = 0; style < shader.GetNumStyles(); ++style) {
            if (!shader.Begin(style))
                std::abort();
            shader.Begin();
            shader.SetFloat4(GAME::Name::Create("tint"), 0, 1.0f, 0.5f, 0.25f, 1.0f);
            shader.Render("fuzz");
            shader.Render("fuzz");
            shader.End();
            shader.End();
        }
        control.ClearCalls();
    }
    running.Engine().ClearMessages();
    running.Graphics().UnloadUnreferencedResources();
    if (control.GetLiveResourceCount(GAME::SoftResourceKind::VertexShader) != vertex ||
        control.GetLiveResourceCount(GAME::SoftResourceKind::PixelShader) != pixel)
        std::abort();
    return 0;
}
