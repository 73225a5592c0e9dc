// Graphics: texture loads per second through the resource loader against reading the same bytes
// from the file system, and the software back end's fill rate for opaque and blended rectangles
// against memset and a plain blend loop over a framebuffer of the same size. Each benchmark
// measures both sides in the same run and reports their ratio.
#include "LoaderTiming.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsTexture.h"
#include "support/RunningEngine.h"
#include "support/SoftRenderAccess.h"
#include "support/TextureFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using GAME::Color;
using GAME::Pixel;
using GAME::Rect;
using GAME::TestSupport::RunningEngine;
using Clock = std::chrono::steady_clock;

constexpr int kTextures = 200;
constexpr int kTextureSize = 64; // 16 KiB of pixels each

std::string TextureName(int i)
{
    return "Textures/t" + std::to_string(i) + ".dds";
}

// 200 texture images of 64 by 64 pixels in a data folder, with the engine running over it.
RunningEngine& TextureSetting()
{
    static RunningEngine* const running = [] {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < kTextures; ++i)
            files.emplace_back(TextureName(i),
                               GAME::TestSupport::MakeSolidDds(kTextureSize, kTextureSize, 0xFF000000u + Pixel(i)));
        auto* engine = new RunningEngine(files);
        engine->Control().SetRecording(false);
        return engine;
    }();
    return *running;
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Every texture queued with the loader and waited for, then the same files read whole through
// the file system; "loader_vs_read" is the ratio of the two times.
void BM_TextureLoadsVsFileReads(benchmark::State& state)
{
    RunningEngine& running = TextureSetting();
    GAME::GraphicsEngine& graphics = running.Graphics();
    GAME::ResourceLoader& loader = *running.Engine().GetResourceLoader();
    GAME::FileSystem& files = *running.Engine().GetFileSystem();
    std::vector<const GAME::GraphicsTexture*> textures;
    for (int i = 0; i < kTextures; ++i)
        textures.push_back(graphics.LoadTexture(TextureName(i)));

    const std::vector<const GAME::Resource*> resources(textures.begin(), textures.end());
    std::vector<std::string> names;
    for (int i = 0; i < kTextures; ++i)
        names.push_back(TextureName(i));

    double loaderSeconds = 0;
    double readSeconds = 0;
    for (auto _ : state) {
        graphics.GetTextureManager()->ReloadAllResources();
        const GAME::Bench::LoadRound round = GAME::Bench::TimeLoadsThenReads(loader, files, resources, names);
        if (round.readFailed) {
            state.SkipWithError("read failed");
            break;
        }
        loaderSeconds += round.loaderSeconds;
        readSeconds += round.readSeconds;
        state.SetIterationTime(round.loaderSeconds);
    }
    for (const GAME::GraphicsTexture* texture : textures) {
        if (texture->GetNumFrames() != 1 || texture->GetInitResult() != GAME::Resource::INIT_SUCCESS)
            state.SkipWithError("a texture did not load");
        graphics.UnloadTexture(texture);
    }
    const double count = double(state.iterations()) * kTextures;
    state.SetItemsProcessed(std::int64_t(count));
    state.counters["loads_per_s"] = count / loaderSeconds;
    state.counters["reads_per_s"] = count / readSeconds;
    state.counters["loader_vs_read"] = loaderSeconds / readSeconds;
}
BENCHMARK(BM_TextureLoadsVsFileReads)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct FillSetting {
    FillSetting()
    {
        if (holder.Device() == nullptr || holder.MakePrimary(kWidth, kHeight) == nullptr)
            std::abort();
        holder.Control()->SetRecording(false);
    }
    GAME::TestSupport::SoftRenderDeviceHolder holder;
    std::vector<Pixel> plain = std::vector<Pixel>(std::size_t(kWidth) * kHeight, 0xFF204060u);
};

FillSetting& Fill()
{
    static FillSetting setting;
    return setting;
}

// A full-screen opaque rectangle, then memset over a framebuffer of the same size;
// "rect_vs_memset" is the ratio of the two times.
void BM_OpaqueFillVsMemset(benchmark::State& state)
{
    GAME::RenderDevice& device = *Fill().holder.Device();
    device.SetSourceBlendFactor(GAME::RENDER_BLEND_ONE);
    device.SetDestinationBlendFactor(GAME::RENDER_BLEND_ZERO);
    std::vector<Pixel>& plain = Fill().plain;
    double rectSeconds = 0;
    double memsetSeconds = 0;
    int shade = 0;
    for (auto _ : state) {
        const float value = static_cast<float>(++shade % 255) / 255.0f;
        const auto start = Clock::now();
        device.RenderRect(Rect(0, 0, kWidth, kHeight), Color(value, value, value, 1.0f), 0.0f);
        const auto middle = Clock::now();
        std::memset(plain.data(), shade % 255, plain.size() * sizeof(Pixel));
        benchmark::DoNotOptimize(plain.data());
        const auto end = Clock::now();
        rectSeconds += Seconds(start, middle);
        memsetSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    const double pixels = double(state.iterations()) * kWidth * kHeight;
    state.counters["rect_Mpixels_per_s"] = pixels / rectSeconds / 1e6;
    state.counters["memset_Mpixels_per_s"] = pixels / memsetSeconds / 1e6;
    state.counters["rect_vs_memset"] = rectSeconds / memsetSeconds;
}
BENCHMARK(BM_OpaqueFillVsMemset)->UseManualTime()->Unit(benchmark::kMillisecond);

// A full-screen half-transparent rectangle blended over the frame, then the same blend written
// as a plain loop over a framebuffer of the same size; "rect_vs_loop" is the ratio of the times.
void BM_BlendedFillVsPlainLoop(benchmark::State& state)
{
    GAME::RenderDevice& device = *Fill().holder.Device();
    device.SetSourceBlendFactor(GAME::RENDER_BLEND_SOURCE_ALPHA);
    device.SetDestinationBlendFactor(GAME::RENDER_BLEND_INVERSE_SOURCE_ALPHA);
    std::vector<Pixel>& plain = Fill().plain;
    double rectSeconds = 0;
    double loopSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        device.RenderRect(Rect(0, 0, kWidth, kHeight), Color(1.0f, 0.5f, 0.25f, 0.5f), 0.0f);
        const auto middle = Clock::now();
        const unsigned int alpha = 128;
        const unsigned int inverse = 255 - alpha;
        const unsigned int source[4] = {255, 128, 64, 128}; // red, green, blue, alpha
        for (Pixel& pixel : plain) {
            const unsigned int r = (source[0] * alpha + ((pixel >> 16) & 0xFF) * inverse + 127) / 255;
            const unsigned int g = (source[1] * alpha + ((pixel >> 8) & 0xFF) * inverse + 127) / 255;
            const unsigned int b = (source[2] * alpha + (pixel & 0xFF) * inverse + 127) / 255;
            const unsigned int a = (source[3] * alpha + (pixel >> 24) * inverse + 127) / 255;
            pixel = a << 24 | r << 16 | g << 8 | b;
        }
        benchmark::DoNotOptimize(plain.data());
        const auto end = Clock::now();
        rectSeconds += Seconds(start, middle);
        loopSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    device.SetSourceBlendFactor(GAME::RENDER_BLEND_ONE);
    device.SetDestinationBlendFactor(GAME::RENDER_BLEND_ZERO);
    const double pixels = double(state.iterations()) * kWidth * kHeight;
    state.counters["rect_Mpixels_per_s"] = pixels / rectSeconds / 1e6;
    state.counters["loop_Mpixels_per_s"] = pixels / loopSeconds / 1e6;
    state.counters["rect_vs_loop"] = rectSeconds / loopSeconds;
}
BENCHMARK(BM_BlendedFillVsPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
