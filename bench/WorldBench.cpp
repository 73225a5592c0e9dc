// Level streaming: a level of 2,000 entities loaded on its region's thread against the same level
// file read and parsed on the main thread ("stream_vs_main" is the streamed load's time over the
// main thread's: the cost of the thread and its hand-over; both must end with the level's 2,000
// entities), and the main thread's frames while a level of 400 entities streams in and is
// finished on the main thread, against its frame when nothing loads ("worst_streaming_vs_idle":
// the longest such frame, which the player feels as a hitch).
#include "core/objects/ObjectManager.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "PairedRounds.h"
#include "ThreadClock.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using GAME::Tools::WorldGenerator;

constexpr int kEntities = 2000;
constexpr int kStreamedEntities = 400;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// A started engine with a world of two regions side by side: "streamed" holds the big level and
// streams in and out; "viewed" holds a few hundred entities and is where the view is.
struct StreamingWorld {
    explicit StreamingWorld(int entities)
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions(
            "levels/bench", GAME::TestSupport::WorldRecords::kRock, entities);
        regions[1].entities.resize(300);
        regions[1].offset = GAME::IntVec3(1000, 0, 0);
        std::string error;
        WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/bench.wrl", regions, error);
        data.StartEngine();
        engine.GetWorld()->Load("worlds/bench.wrl", false);
        streamed = engine.GetWorld()->GetRegion(0);
        viewed = engine.GetWorld()->GetRegion(1);
        viewed->LoadLevel(true);
        const GAME::Coords eye({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 1, 32});
        view = GAME::WorldFrustum(viewed, GAME::TestSupport::ViewFrustum(eye, 80.0f));
    }
    ~StreamingWorld()
    {
        engine.GetWorld()->Unload();
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        engine.Shutdown();
    }

    // One frame of the main thread: the engine's frame, and the viewed level's entities updated
    // as 16 ms of game time (frames here follow each other faster than game time advances).
    void Frame()
    {
        engine.Update(&view, true);
        if (GAME::Level* level = viewed->GetLevelPtr())
            level->Update(&view.GetRegionFrustum(), 1, 16);
    }

    // Unloads the streamed level and lets the object manager delete its entities.
    void Reset()
    {
        streamed->UnloadLevel(false);
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
    GAME::Region* streamed = nullptr;
    GAME::Region* viewed = nullptr;
    GAME::WorldFrustum view;
};

void BM_LevelStreamedAgainstMainThreadLoad(benchmark::State& state)
{
    StreamingWorld world(kEntities);
    std::unique_ptr<GAME::Level> onMain;
    const auto streamed = [&] {
        world.streamed->BackgroundLoadLevel(false, false);
        world.streamed->WaitForLoadingToFinish();
        const GAME::Level* level = world.streamed->GetLevelPtr();
        return level != nullptr && level->GetNumEntities() == unsigned(kEntities);
    };
    const auto main = [&] {
        onMain = std::make_unique<GAME::Level>(world.streamed);
        return onMain->Load(world.streamed->GetName().c_str(), false) &&
               onMain->GetNumEntities() == unsigned(kEntities);
    };
    // Each side starts with neither level loaded and no entity waiting for deletion.
    const auto reset = [&] {
        if (onMain != nullptr) {
            onMain->Unload(false);
            onMain.reset();
        }
        world.Reset();
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not load the level with all its entities",
        [&] { return GAME::Bench::IsolatedRound(reset, streamed); },
        [&] { return GAME::Bench::IsolatedRound(reset, main); }, {}, GAME::Bench::kWallTime);
    reset();
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "stream", "main");
    state.counters["entities"] = kEntities;
}
BENCHMARK(BM_LevelStreamedAgainstMainThreadLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrameWhileALevelStreamsIn(benchmark::State& state)
{
    StreamingWorld world(kStreamedEntities);
    for (int i = 0; i < 10; ++i)
        world.Frame();
    double idleSeconds = 0;
    double streamingSeconds = 0;
    double worstStreaming = 0;
    double worstStreamingCpu = 0;
    double worstIdle = 0;
    std::int64_t idleFrames = 0;
    std::int64_t streamingFrames = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const auto t0 = Clock::now();
            world.Frame();
            const double frame = Seconds(t0, Clock::now());
            idleSeconds += frame;
            worstIdle = std::max(worstIdle, frame);
            ++idleFrames;
        }
        // From the start of the load until the main thread has finished the level's post-load.
        world.streamed->BackgroundLoadLevel(false, false);
        for (int frames = 0; !world.streamed->IsLevelLoaded() && frames < 100000; ++frames) {
            const auto t0 = Clock::now();
            const double cpu0 = GAME::Bench::ThreadSeconds();
            world.Frame();
            const double frame = Seconds(t0, Clock::now());
            streamingSeconds += frame;
            worstStreaming = std::max(worstStreaming, frame);
            worstStreamingCpu = std::max(worstStreamingCpu, GAME::Bench::ThreadSeconds() - cpu0);
            ++streamingFrames;
        }
        state.PauseTiming();
        world.streamed->WaitForLoadingToFinish();
        const GAME::Level* level = world.streamed->GetLevelPtr();
        if (!world.streamed->IsLevelLoaded() || level == nullptr || level->GetNumEntities() != kStreamedEntities) {
            state.ResumeTiming();
            state.SkipWithError("the streamed level did not finish loading with all its entities");
            break;
        }
        world.Reset();
        state.ResumeTiming();
    }
    const double idle = idleSeconds / double(std::max<std::int64_t>(idleFrames, 1));
    const double streaming = streamingSeconds / double(std::max<std::int64_t>(streamingFrames, 1));
    state.counters["idle_frame_us"] = 1e6 * idle;
    state.counters["streaming_frame_us"] = 1e6 * streaming;
    state.counters["worst_streaming_frame_us"] = 1e6 * worstStreaming;
    state.counters["worst_streaming_frame_cpu_us"] = 1e6 * worstStreamingCpu;
    state.counters["worst_idle_frame_us"] = 1e6 * worstIdle;
    state.counters["frames_per_load"] = double(streamingFrames) / double(state.iterations());
    state.counters["worst_streaming_vs_idle"] = worstStreaming / idle;
}
BENCHMARK(BM_FrameWhileALevelStreamsIn)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
