// Graphics: texture loads per second through the resource loader against reading the same bytes
// from the file system, and the software back end's fill rate for opaque and blended rectangles
// against memset and a plain blend loop over a framebuffer of the same size. Each benchmark
// measures both sides in the same run, in rounds that take turns (PairedRounds.h), and reports
// their ratio.
#include "LoaderTiming.h"
#include "PairedRounds.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/device/RenderSurface.h"
#include "support/RunningEngine.h"
#include "support/SoftRenderAccess.h"
#include "support/TextureFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Every texture queued with the loader and waited for, against the same files read whole
// through the file system; "loader_vs_read" is the ratio of the two times. Before each load the
// textures are put back to be loaded again, untimed. Every texture must load, and every file be
// read.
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

    const auto reload = [&] { graphics.GetTextureManager()->ReloadAllResources(); };
    const auto loadSide = [&] {
        const double seconds = GAME::Bench::IsolatedRound(reload, [&] {
            GAME::Bench::LoadAll(loader, resources);
            return true;
        });
        for (const GAME::GraphicsTexture* texture : textures) {
            if (texture->GetNumFrames() != 1 || texture->GetInitResult() != GAME::Resource::INIT_SUCCESS)
                return -1.0;
        }
        return seconds;
    };
    const auto noReset = [] {};
    const auto readSide = [&] {
        return GAME::Bench::IsolatedRound(noReset, [&] {
            double bytes = 0;
            return GAME::Bench::ReadAll(files, names, bytes) == kTextures;
        });
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a texture did not load, or a file was not read",
                                                        loadSide, readSide);
    for (const GAME::GraphicsTexture* texture : textures)
        graphics.UnloadTexture(texture);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "loader", "read");
    state.SetItemsProcessed(kTextures);
    state.counters["loads_per_s"] = kTextures / result->aSeconds;
    state.counters["reads_per_s"] = kTextures / result->bSeconds;
}
BENCHMARK(BM_TextureLoadsVsFileReads)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct FillSetting {
    FillSetting()
    {
        primary = holder.Device() != nullptr ? holder.MakePrimary(kWidth, kHeight) : nullptr;
        if (primary == nullptr)
            std::abort();
        holder.Control()->SetRecording(false);
    }
    GAME::TestSupport::SoftRenderDeviceHolder holder;
    GAME::RenderSurface* primary = nullptr;
};

FillSetting& Fill()
{
    static FillSetting setting;
    return setting;
}

// Fills (or blends) a round makes on each side; the sides' times are one's.
constexpr int kFills = 10;

// A pixel of the device's frame and of the plain frame, each after its side's round.
struct FillPixels {
    Pixel device = 0;
    Pixel plain = 1;
};

// The pixel at the middle of the device's frame; 0 when it cannot be read.
Pixel DevicePixel()
{
    std::vector<Pixel> frame(std::size_t(kWidth) * kHeight);
    if (!Fill().primary->ReadPixels(frame.data(), kWidth, kHeight, GAME::RENDER_TEXTURE_FORMAT_RGBA))
        return 0;
    return frame[std::size_t(kHeight / 2) * kWidth + kWidth / 2];
}

// Whether two pixels' colour channels differ by at most `slack`.
bool Near(Pixel a, Pixel b, int slack)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (difference > slack || difference < -slack)
            return false;
    }
    return true;
}

// A full-screen opaque rectangle, against memset over a framebuffer of the same size, in the
// same shade; "rect_vs_memset" is the ratio of the two times. Each round fills in a new shade,
// and both frames must end in it.
void BM_OpaqueFillVsMemset(benchmark::State& state)
{
    GAME::RenderDevice& device = *Fill().holder.Device();
    device.SetSourceBlendFactor(GAME::RENDER_BLEND_ONE);
    device.SetDestinationBlendFactor(GAME::RENDER_BLEND_ZERO);
    int shade = 0;
    FillPixels pixels;
    const auto rectSide = [&] {
        const int round = (shade + 1) % 255;
        const float value = static_cast<float>(round) / 255.0f;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int i = 0; i < kFills; ++i)
                device.RenderRect(Rect(0, 0, kWidth, kHeight), Color(value, value, value, 1.0f), 0.0f);
        });
        pixels.device = DevicePixel();
        return seconds / kFills;
    };
    const auto memsetSide = [&] {
        std::vector<Pixel> plain(std::size_t(kWidth) * kHeight, 0xFF204060u);
        const int round = (shade + 1) % 255;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int i = 0; i < kFills; ++i) {
                std::memset(plain.data(), round, plain.size() * sizeof(Pixel));
                benchmark::DoNotOptimize(plain.data());
            }
        });
        pixels.plain = plain[plain.size() / 2];
        return seconds / kFills;
    };
    const auto sameShade = [&] {
        ++shade;
        return Near(pixels.device, pixels.plain, 0);
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the rectangle and memset left different shades",
                                                        rectSide, memsetSide, sameShade, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    const double pixelCount = double(kWidth) * kHeight;
    GAME::Bench::ReportPaired(state, *result, "rect", "memset");
    state.counters["rect_Mpixels_per_s"] = pixelCount / result->aSeconds / 1e6;
    state.counters["memset_Mpixels_per_s"] = pixelCount / result->bSeconds / 1e6;
}
BENCHMARK(BM_OpaqueFillVsMemset)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A full-screen half-transparent rectangle blended over the frame, against the same blend
// written as a plain loop over a framebuffer of the same size; "rect_vs_loop" is the ratio of
// the times. Each blend starts from the same opaque frame, laid untimed, and both sides must
// end in the same colour (to a step of rounding).
void BM_BlendedFillVsPlainLoop(benchmark::State& state)
{
    constexpr Pixel kStart = 0xFF204060u;
    GAME::RenderDevice& device = *Fill().holder.Device();
    FillPixels pixels;
    const auto rectSide = [&] {
        double seconds = 0;
        for (int i = 0; i < kFills; ++i) {
            device.SetSourceBlendFactor(GAME::RENDER_BLEND_ONE);
            device.SetDestinationBlendFactor(GAME::RENDER_BLEND_ZERO);
            device.RenderRect(Rect(0, 0, kWidth, kHeight), Color(0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f),
                              0.0f);
            device.SetSourceBlendFactor(GAME::RENDER_BLEND_SOURCE_ALPHA);
            device.SetDestinationBlendFactor(GAME::RENDER_BLEND_INVERSE_SOURCE_ALPHA);
            seconds += GAME::Bench::WallSeconds(
                [&] { device.RenderRect(Rect(0, 0, kWidth, kHeight), Color(1.0f, 0.5f, 0.25f, 0.5f), 0.0f); });
        }
        pixels.device = DevicePixel();
        return seconds / kFills;
    };
    const auto loopSide = [&] {
        std::vector<Pixel> plain(std::size_t(kWidth) * kHeight);
        double seconds = 0;
        for (int i = 0; i < kFills; ++i) {
            std::fill(plain.begin(), plain.end(), kStart);
            seconds += GAME::Bench::WallSeconds([&] {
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
            });
        }
        pixels.plain = plain[plain.size() / 2];
        return seconds / kFills;
    };
    const auto sameColour = [&] { return Near(pixels.device, pixels.plain, 1); };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the rectangle and the loop blended to different colours",
                                                        rectSide, loopSide, sameColour, GAME::Bench::PairedOptions{});
    device.SetSourceBlendFactor(GAME::RENDER_BLEND_ONE);
    device.SetDestinationBlendFactor(GAME::RENDER_BLEND_ZERO);
    if (!result)
        return;
    const double pixelCount = double(kWidth) * kHeight;
    GAME::Bench::ReportPaired(state, *result, "rect", "loop");
    state.counters["rect_Mpixels_per_s"] = pixelCount / result->aSeconds / 1e6;
    state.counters["loop_Mpixels_per_s"] = pixelCount / result->bSeconds / 1e6;
}
BENCHMARK(BM_BlendedFillVsPlainLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
