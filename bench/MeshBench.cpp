// Meshes, poses and the software back end's triangles. Each benchmark measures its peer in the
// same run and reports the ratio:
// - the back end's fill of a full-screen quad made of two indexed triangles (depth-tested and
//   interpolated, as meshes draw) against its full-screen rectangle fill.
#include "core/Mat4.h"
#include "graphics/RenderDevice.h"
#include "support/SoftRenderAccess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using GAME::Pixel;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A device with a 1024 by 768 surface and a quad of two triangles over all of it, bound.
struct TriangleSetting {
    TriangleSetting()
    {
        GAME::RenderDevice* device = holder.Device();
        if (device == nullptr || holder.MakePrimary(kWidth, kHeight) == nullptr)
            std::abort();
        holder.Control()->SetRecording(false);
        const GAME::VertexElement elements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};
        declaration = device->CreateVertexDeclaration(elements, 3);
        constexpr unsigned int kStride = 24;
        vertices = device->CreateVertexBuffer(GAME::RENDER_USAGE_STATIC, 4 * kStride);
        auto* bytes = static_cast<std::uint8_t*>(vertices->Lock(0, 4 * kStride, 0));
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            const float vertex[5] = {corners[i][0], corners[i][1], 0.5f, 0.0f, 0.0f};
            const Pixel colour = 0xFF336699u;
            std::memcpy(bytes + i * kStride, vertex, sizeof(vertex));
            std::memcpy(bytes + i * kStride + 20, &colour, 4);
        }
        vertices->Unlock();
        indices = device->CreateIndexBuffer(6, 2);
        const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(indices->Lock(), quad, sizeof(quad));
        indices->Unlock();
        const GAME::Mat4 identity;
        device->SetVertexShaderConstants(0, identity.m, 4);
    }
    GAME::TestSupport::SoftRenderDeviceHolder holder;
    GAME::RenderVertexDeclaration* declaration = nullptr;
    GAME::RenderVertexBuffer* vertices = nullptr;
    GAME::RenderIndexBuffer* indices = nullptr;
};

TriangleSetting& Triangles()
{
    static TriangleSetting setting;
    return setting;
}

// Both sides write every pixel once, depth test and depth writes on (the depth is cleared
// before each so that every pixel passes).
void BM_TriangleFillVsRectFill(benchmark::State& state)
{
    TriangleSetting& setting = Triangles();
    GAME::RenderDevice& device = *setting.holder.Device();
    device.SetVertexBuffer(0, setting.vertices, 0, 24);
    device.SetIndexBuffer(setting.indices);
    device.SetVertexDeclaration(setting.declaration);
    double triangleSeconds = 0;
    double rectSeconds = 0;
    for (auto _ : state) {
        device.Clear(GAME::RENDER_CLEAR_DEPTH);
        const auto start = Clock::now();
        device.DrawIndexedPrimitive(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 4, 2, 0);
        const auto middle = Clock::now();
        device.Clear(GAME::RENDER_CLEAR_DEPTH);
        const auto rectStart = Clock::now();
        device.RenderRect(GAME::Rect(0, 0, kWidth, kHeight), GAME::Color(0.2f, 0.4f, 0.6f, 1.0f), 0.5f);
        const auto end = Clock::now();
        triangleSeconds += Seconds(start, middle);
        rectSeconds += Seconds(rectStart, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    const double pixels = double(state.iterations()) * kWidth * kHeight;
    state.counters["triangle_Mpixels_per_s"] = pixels / triangleSeconds / 1e6;
    state.counters["rect_Mpixels_per_s"] = pixels / rectSeconds / 1e6;
    state.counters["triangle_vs_rect"] = triangleSeconds / rectSeconds;
}
BENCHMARK(BM_TriangleFillVsRectFill)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
