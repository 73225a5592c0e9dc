// The sample host's frame on each render back end: the sample world seen by the walking camera,
// the walking actors and the host's panels, one frame updated, drawn and read back, as the
// sample host runs it (640 x 480, no window). The sample data set is the one the build makes.
// The stage's walkers draw under their pose (skinned on the back end): a run whose walkers would
// stand in their bind pose fails, and skinned_walkers and skinned_vertices say how much of the
// frame was skinned. Run the two back ends in the same run and compare their frames_per_s.
#include "SampleActors.h"
#include "SampleHost.h"
#include "SampleLoading.h"
#include "SampleScene.h"
#include "SampleWalk.h"

#include "data/files/FileSystem.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsEngineSettings.h"
#include "graphics/RenderDevice.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSampleWorld = "worlds/sample.wrl";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrameMilliseconds = 33;

void BM_SampleWorldFrame(benchmark::State& state, const char* backEnd)
{
    std::error_code error;
    const std::filesystem::path user =
        std::filesystem::temp_directory_path() / ("sample-world-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(user, error);
    GAME::FileSystem files;
    if (!files.AddSource(ENGINE_SAMPLE_DATA, true, false, false) || !files.AddSource(user.string(), true, false, false) ||
        !files.DoesFileExist(kSampleWorld)) {
        state.SkipWithError("no sample data set (build the SampleData target)");
        return;
    }
    GAME::GraphicsEngineSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.libraryName = backEnd;

    SampleHost engine;
    GAME::gEngine = &engine;
    engine.SetLogPath((user / "log.html").string());
    engine.SetBaseUserPath(user.string() + "/");
    engine.SetDefaultSettingsPath("Settings/options.txt");
    engine.SetNormalSettingsPath("options.txt");
    engine.Initialize(nullptr, settings, false, false, &files);
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::World* world = engine.GetWorld();
    if (graphics == nullptr || world == nullptr || !world->Load(kSampleWorld, false) || world->GetNumRegions() == 0) {
        state.SkipWithError("the sample world does not load on this back end");
        engine.Shutdown();
        GAME::gEngine = nullptr;
        return;
    }
    SampleActors actors(engine);
    if (actors.Start())
        engine.AddWidget(&actors);
    SampleScene scene(*graphics);
    engine.AddWidget(&scene);
    GAME::Region* start = world->GetRegion(0);
    LoadStartRegion(engine, *start);
    actors.LoadBeforeFirstFrame([&engine] { WaitForQueuedLoads(engine); });
    SampleWalk walk(*world, start);
    scene.SetWalk(&walk);

    GAME::RenderDevice* device = graphics->GetRenderDevice();
    std::vector<GAME::Pixel> frame(std::size_t(kWidth) * kHeight);
    const auto runFrame = [&] {
        engine.Update(walk.View(), true);
        actors.Frame(kFrameMilliseconds);
        engine.Render();
        return device->ReadFrameBuffer(frame.data(), kWidth, kHeight);
    };
    // A few frames first, untimed: programs and textures are made on first use.
    for (int i = 0; i < 3; ++i)
        runFrame();
    const SampleActors::Skinning skinning = actors.GetSkinning();
    if (skinning.walkers == 0)
        state.SkipWithError("the stage's walkers do not draw under their pose (no skinned shader or no bones)");
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        if (!runFrame()) {
            state.SkipWithError("the frame cannot be read back");
            break;
        }
        const double frameSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
        seconds += frameSeconds;
        state.SetIterationTime(frameSeconds);
        benchmark::DoNotOptimize(frame.data());
    }
    if (seconds > 0) {
        state.counters["frames_per_s"] = double(state.iterations()) / seconds;
        state.counters["ms_per_frame"] = seconds * 1000.0 / double(state.iterations());
    }
    state.counters["skinned_walkers"] = skinning.walkers;
    state.counters["skinned_vertices"] = double(skinning.vertices);

    engine.RemoveWidget(&actors);
    actors.Shutdown();
    engine.RemoveWidget(&scene);
    scene.SetWalk(nullptr);
    engine.Shutdown();
    GAME::gEngine = nullptr;
    std::filesystem::remove_all(user, error);
}
BENCHMARK_CAPTURE(BM_SampleWorldFrame, gl, "GLRender")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK_CAPTURE(BM_SampleWorldFrame, soft, "SoftRender")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

} // namespace
