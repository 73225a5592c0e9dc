// How a level's costs grow with its entities, each at sizes ten times apart and printed per item:
// unloading 10 to 1,000 small levels one after another before the deletion queue drains
// ("us_per_level", the same at every count when queuing copies nothing already waiting); the
// whole engine frame with 100 entities in view while the level (made in memory or read from its
// file) holds 1,000 to 100,000 ("frame_us", the same at every size when the region's walks stop
// at the view), also with one entity in ten beyond the region's box and with entities of no size
// ("growth" over the 1,000-entity row, 1 when the walks stop at the view wherever they stand);
// unloading a level of 1,000 to 100,000 entities ("us_per_entity", the same at every size when
// nothing walks the whole level per batch, also with every entity replicated); the frame of a
// level with 100 entities in view while it holds 1,000 to 100,000 ("frame_us", the same at every
// size when walks stop at the view); the frames that give back the memory of a 100,000-entity
// unload, the longest in wall time and in this thread's processor time (a long wall frame of
// short processor time is the machine's load, not the engine's work); the frames of a
// 100,000-entity level streamed out eight entities a frame, the longest of them; and the heap a
// loaded level holds ("level_bytes", what a small level costs whatever its size). Every benchmark checks
// that the level held the entities it claims and that the work finished.
#include "core/math/Frustum.h"
#include "core/objects/ObjectManager.h"
#include "world/World.h"
#include "world/coords/WorldFrustum.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/FakeOs.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include "HeapInUse.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using GAME::TestSupport::WorldTestEntity;
using GAME::Tools::WorldGenerator;

constexpr int kVisible = 100;
// A 2,048-unit region, the tree centred on it.
constexpr float kHalfSide = 1024.0f;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The processor time this thread has used: a frame's own work, apart from the time the machine
// gave to other programs meanwhile.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The frames of one benchmark: how many, the longest by wall time and by this thread's processor
// time, and how many went over 4 ms by each clock, printed with the machine's load average.
class FrameStats {
public:
    // Runs one frame and takes its times.
    template <class Frame>
    void Time(Frame&& frame)
    {
        const auto start = Clock::now();
        const double workStart = ThreadSeconds();
        frame();
        const double work = ThreadSeconds() - workStart;
        const double wall = Seconds(start, Clock::now());
        worstWall_ = std::max(worstWall_, wall);
        worstWork_ = std::max(worstWork_, work);
        longWall_ += wall > kLongFrame ? 1 : 0;
        longWork_ += work > kLongFrame ? 1 : 0;
        ++frames_;
    }

    // The counters, the frame count per iteration.
    void Report(benchmark::State& state) const
    {
        state.counters["frames"] = double(frames_) / double(state.iterations());
        state.counters["worst_frame_ms"] = 1e3 * worstWall_;
        state.counters["worst_frame_cpu_ms"] = 1e3 * worstWork_;
        state.counters["frames_over_4ms"] = double(longWall_);
        state.counters["frames_over_4ms_cpu"] = double(longWork_);
        double load[1] = {0};
        if (getloadavg(load, 1) == 1)
            state.counters["load_average"] = load[0];
    }

private:
    static constexpr double kLongFrame = 0.004;

    double worstWall_ = 0;
    double worstWork_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t longWall_ = 0;
    std::int64_t longWork_ = 0;
};

// The minor page faults of this thread so far: first touches of memory.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What a first touch of a page costs on this machine now, in seconds: the mean over 1,024 fresh
// pages.
double PageFaultSeconds()
{
    constexpr std::size_t kPages = 1024;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 0.0;
    auto* bytes = static_cast<volatile char*>(memory);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kPages; ++i)
        bytes[i * page] = 1;
    const double seconds = Seconds(start, Clock::now());
    munmap(memory, kPages * page);
    return seconds / kPages;
}

GAME::ObjectManager& Objects()
{
    return *GAME::ObjectManager::Get();
}

// A started engine with the world records and one region (by default the test worlds' small box),
// or none.
struct LevelWorld {
    struct NoRegion {};
    static constexpr NoRegion kNoRegion{};

    explicit LevelWorld(const GAME::ABBox& box = GAME::TestSupport::RegionBox())
    {
        data.StartEngine();
        region = GAME::TestSupport::AddTestRegion(*engine.GetWorld(), "levels/scale.lvl", GAME::IntVec3(), box);
    }
    explicit LevelWorld(NoRegion) { data.StartEngine(); }
    ~LevelWorld()
    {
        if (region != nullptr)
            region->UnloadLevel(false);
        engine.GetWorld()->Unload();
        Objects().DestroyPendingObjects(UINT_MAX);
        engine.Shutdown();
    }

    // The view at the middle of the region's western edge, looking east and a little down, 60
    // units deep unless told otherwise.
    static GAME::Frustum View(float depth = 60.0f)
    {
        const GAME::Vec3 eye(-kHalfSide + 20.0f, 10.0f, 0.0f);
        return GAME::TestSupport::ViewFrustum(
            GAME::Coords::LookAt(eye, eye + GAME::Vec3(1.0f, -0.2f, 0.0f), GAME::Vec3(0, 1, 0)), depth);
    }

    // Where the entities of a level of `count` stand: the first 100 in a cluster in the view, the
    // rest spread over the region beyond the view's reach (and the update's widening of it).
    static std::vector<GAME::Vec3> Places(int count)
    {
        std::mt19937 random(66);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<GAME::Vec3> places;
        for (int i = 0; i < count; ++i) {
            // Drawn one after the other: the order in which arguments are evaluated is the
            // compiler's.
            const float x = unit(random);
            const float z = unit(random);
            if (i < kVisible)
                places.emplace_back(-kHalfSide + 35.0f + 20.0f * x, 0.0f, -5.0f + 10.0f * z);
            else
                places.emplace_back(-kHalfSide + 150.0f + (2.0f * kHalfSide - 150.0f) * x, 0.0f,
                                    kHalfSide * (2.0f * z - 1.0f));
        }
        return places;
    }

    // A level of `count` entities at their Places, its tree over the region.
    std::unique_ptr<GAME::Level> MakeLevel(int count, std::vector<WorldTestEntity*>* visible = nullptr)
    {
        auto level = std::make_unique<GAME::Level>(region);
        level->NewSpace(GAME::Vec2(kHalfSide, kHalfSide));
        const std::vector<GAME::Vec3> places = Places(count);
        for (int i = 0; i < count; ++i) {
            auto* entity = Objects().CreateObjectFromFile<WorldTestEntity>(GAME::TestSupport::WorldRecords::kRock);
            if (entity == nullptr)
                return nullptr;
            if (i < kVisible && visible != nullptr)
                visible->push_back(entity);
            level->AddEntity(entity, GAME::Coords::Translation(places[i]));
        }
        return level;
    }

    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
    GAME::Region* region = nullptr;
};

// Region::UnloadLevel of a level of 1,000 to 100,000 entities, on the main thread as streaming
// does it; the entities are then queued for deletion (deleted untimed). With the second argument
// set, every entity is also in the level's replication list, as on a client that was sent them
// all: the cost an entity must stay the same however many there are. Wall time and this
// thread's processor time are both printed, so that a loaded machine shows as a gap between the
// two. Small levels run more often, so that each size times about the same number of entities.
// The first unload of each size runs untimed and is printed apart ("first_us_per_entity"): it
// also grows the object manager's destroy queue and handed-over table to the level's size, once
// in the program's life, and fresh memory costs far more than memory used before. Timed with the
// rest, that one-off cost weighed ten times more on the large level, which runs a tenth as often.
void BM_LevelUnloadPerEntity(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool replicated = state.range(1) != 0;
    LevelWorld world;
    std::string error;
    // One unload of a fresh level; its wall and processor seconds are added to the totals.
    const auto unload = [&](double& seconds, double& work) {
        std::unique_ptr<GAME::Level> level = world.MakeLevel(count);
        if (level == nullptr || level->GetNumEntities() != unsigned(count)) {
            error = "the level did not get its entities (is the entity class linked in?)";
            return 0.0;
        }
        if (replicated) {
            std::vector<GAME::Entity*> all;
            level->GetAllEntities(all);
            for (GAME::Entity* entity : all)
                level->AddEntityToNetworkList(entity);
            if (!level->IsInNetworkList(all.front()) || !level->IsInNetworkList(all.back())) {
                error = "the replication list did not take the entities";
                return 0.0;
            }
        }
        world.region->SetLevel(std::move(level));
        const unsigned int queuedBefore = Objects().GetNumDeletedObjects();
        const double workStart = ThreadSeconds();
        const auto start = Clock::now();
        world.region->UnloadLevel(false);
        const double elapsed = Seconds(start, Clock::now());
        work += ThreadSeconds() - workStart;
        if (world.region->GetLevelPtr() != nullptr ||
            Objects().GetNumDeletedObjects() - queuedBefore != unsigned(count)) {
            error = "the unload did not destroy every entity";
            return 0.0;
        }
        Objects().DestroyPendingObjects(UINT_MAX);
        seconds += elapsed;
        return elapsed;
    };
    double firstSeconds = 0;
    double firstWork = 0;
    unload(firstSeconds, firstWork);
    double seconds = 0;
    double work = 0;
    for (auto _ : state) {
        if (!error.empty())
            break;
        state.SetIterationTime(unload(seconds, work));
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double entities = double(state.iterations()) * count;
    state.counters["entities"] = count;
    state.counters["replicated"] = replicated ? 1 : 0;
    state.counters["us_per_entity"] = 1e6 * seconds / entities;
    state.counters["cpu_us_per_entity"] = 1e6 * work / entities;
    state.counters["first_us_per_entity"] = 1e6 * firstSeconds / count;
    state.counters["first_cpu_us_per_entity"] = 1e6 * firstWork / count;
}
BENCHMARK(BM_LevelUnloadPerEntity)->ArgsProduct({{1000}, {0, 1}})->Iterations(30)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_LevelUnloadPerEntity)->ArgsProduct({{10000}, {0, 1}})->Iterations(10)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_LevelUnloadPerEntity)->ArgsProduct({{100000}, {0, 1}})->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// 10 to 1,000 levels of 100 entities unloaded one after another before the deletion queue
// drains (as a fast walk through a row of small regions does), each sequence on a freshly
// started engine whose queue starts empty; with the second argument set, the queue is drained
// after each unload instead, as a frame would. "us_per_level" is an unload's time; it stays the
// same however many unloads came before when queuing a level does not copy what already waits.
// "last_vs_first_tenth" is the time of the last tenth of the unloads over that of the first
// tenth (above 1 when the later ones are slower). The queue's memory is new to the process at
// its first growth to each size, and a first touch of memory costs what the machine makes a page
// fault cost (tens of microseconds a page on a loaded virtual machine, well under one on a quiet
// one): one untimed sequence runs first, as in a game that has unloaded levels before;
// "page_faults_per_level" shows the first touches left, and "page_fault_us" what one costs on
// the machine at the time (measured on fresh pages). Making the levels and draining are not timed;
// every unload must queue its 100 entities.
void BM_LevelsUnloadedBeforeTheQueueDrains(benchmark::State& state)
{
    constexpr int kEntities = 100;
    const int levels = static_cast<int>(state.range(0));
    const bool drained = state.range(1) != 0;
    const int tenth = std::max(1, levels / 10);
    std::string error;
    // One sequence; its unloads' times and page faults are added to the totals.
    const auto sequence = [&](double& seconds, double& firstTenth, double& lastTenth, long& faults) {
        LevelWorld world;
        for (int i = 0; i < levels && error.empty(); ++i) {
            std::unique_ptr<GAME::Level> level = world.MakeLevel(kEntities);
            if (level == nullptr || level->GetNumEntities() != unsigned(kEntities)) {
                error = "the level did not get its entities (is the entity class linked in?)";
                break;
            }
            world.region->SetLevel(std::move(level));
            const unsigned int queuedBefore = Objects().GetNumDeletedObjects();
            const long faultsBefore = MinorFaults();
            const auto start = Clock::now();
            world.region->UnloadLevel(false);
            const double unload = Seconds(start, Clock::now());
            faults += MinorFaults() - faultsBefore;
            if (world.region->GetLevelPtr() != nullptr ||
                Objects().GetNumDeletedObjects() - queuedBefore != unsigned(kEntities)) {
                error = "the unload did not queue every entity";
                break;
            }
            if (drained)
                Objects().DestroyPendingObjects(UINT_MAX);
            seconds += unload;
            firstTenth += i < tenth ? unload : 0.0;
            lastTenth += i >= levels - tenth ? unload : 0.0;
        }
        if (error.empty() && !drained && Objects().GetNumDeletedObjects() != unsigned(levels * kEntities))
            error = "the queue did not hold every unloaded entity";
    };
    double unused[3] = {0, 0, 0};
    long unusedFaults = 0;
    sequence(unused[0], unused[1], unused[2], unusedFaults);
    double seconds = 0;
    double firstTenth = 0;
    double lastTenth = 0;
    long faults = 0;
    for (auto _ : state) {
        const double before = seconds;
        sequence(seconds, firstTenth, lastTenth, faults);
        if (!error.empty())
            break;
        state.SetIterationTime(seconds - before);
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double unloads = double(state.iterations()) * levels;
    state.counters["levels"] = levels;
    state.counters["drained"] = drained ? 1 : 0;
    state.counters["us_per_level"] = 1e6 * seconds / unloads;
    state.counters["last_vs_first_tenth"] = firstTenth > 0 ? lastTenth / firstTenth : 0.0;
    state.counters["page_faults_per_level"] = double(faults) / unloads;
    state.counters["page_fault_us"] = 1e6 * PageFaultSeconds();
}
BENCHMARK(BM_LevelsUnloadedBeforeTheQueueDrains)->ArgsProduct({{10}, {0, 1}})->Iterations(30)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_LevelsUnloadedBeforeTheQueueDrains)->ArgsProduct({{100}, {0, 1}})->Iterations(10)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_LevelsUnloadedBeforeTheQueueDrains)->ArgsProduct({{1000}, {0, 1}})->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// The level's part of a frame (pre-loading and updating what the view holds) with 100 entities
// in view while the level holds 1,000 to 100,000. Each frame must update exactly those 100.
void BM_LevelFrameWith100Visible(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LevelWorld world;
    std::vector<WorldTestEntity*> visible;
    std::unique_ptr<GAME::Level> level = world.MakeLevel(count, &visible);
    if (level == nullptr || level->GetNumEntities() != unsigned(count)) {
        state.SkipWithError("the level did not get its entities (is the entity class linked in?)");
        return;
    }
    const GAME::Frustum view = LevelWorld::View();
    std::vector<GAME::Entity*> seen;
    level->GetEntitiesInFrustum(seen, &view, 1, false, nullptr);
    if (seen.size() != std::size_t(kVisible)) {
        state.SkipWithError("the view does not hold exactly the cluster");
        return;
    }
    GAME::Level* raw = level.get();
    world.region->SetLevel(std::move(level));
    for (auto _ : state) {
        raw->PreLoad(&view, 1, false);
        raw->Update(&view, 1, 16);
    }
    const auto updated = std::count_if(visible.begin(), visible.end(), [&](const WorldTestEntity* entity) {
        return entity->updates == static_cast<int>(state.iterations());
    });
    std::vector<GAME::Entity*> all;
    raw->GetAllEntities(all);
    std::int64_t updates = 0;
    for (const GAME::Entity* entity : all)
        updates += static_cast<const WorldTestEntity*>(entity)->updates;
    if (updated != kVisible || updates != std::int64_t(kVisible) * state.iterations()) {
        state.SkipWithError("the frames did not update exactly the entities in view");
        return;
    }
    state.counters["entities"] = count;
    state.counters["visible"] = kVisible;
    state.counters["frame_us"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LevelFrameWith100Visible)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Where the entities of the engine-frame benchmark stand and how big they are.
enum class Placement {
    kInside = 0,       // all inside the region's box
    kBeyond = 1,       // one in ten of those out of view beyond the region's box, so in the file
    kMovedBeyond = 2,  // as kInside in the file; one in ten out of view moved beyond after the load
    kNoSize = 3,       // inside, every box of no size (a light of radius 0, a decal of size 0)
};

// A place beyond the region's box, at most a region's width past its edge and far from the view.
GAME::Vec3 PlaceBeyond(std::mt19937& random)
{
    std::uniform_real_distribution<float> across(-3.0f * kHalfSide, 3.0f * kHalfSide);
    const GAME::Vec3 eye(-kHalfSide + 20.0f, 0.0f, 0.0f);
    for (;;) {
        const float x = across(random);
        const float z = across(random);
        const bool beyond = std::abs(x) > kHalfSide + 1.0f || std::abs(z) > kHalfSide + 1.0f;
        if (beyond && (GAME::Vec3(x, 0.0f, z) - eye).Length() > 300.0f)
            return GAME::Vec3(x, 0.0f, z);
    }
}

// The median of the frame times, in seconds.
double Median(std::vector<double> times)
{
    if (times.empty())
        return 0.0;
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

// The whole engine frame (Engine::Update through the world, the region and the level: the
// region's pre-load and update under the frusta it widens, the level's walks, the deletion
// queue) in a region of 2,048 by 2,048 units whose level holds 1,000 to 100,000 entities, 100
// of them in a view 80 units deep from the middle of the region's western edge and the rest
// spread over the region away from it. With the second argument 0 the level is made in memory
// with its tree over the region; with 1 it is a level file without ground that the region loads
// as a game does. The third argument is the Placement: beyond the region's box (in the file or
// moved there after the load) or of no size. A driven clock gives every frame 16 ms of game
// time, as a real frame has, so that each frame updates its entities. "frame_us" is the frame,
// "median_frame_us" the median of the frames timed one by one, and "growth" that median over the
// median of the 1,000-entity row of the same kind (printed when that row ran first): 1 when the
// walks stop at the view wherever the entities stand. Each frame must update exactly the 100
// entities in view.
void BM_EngineFrameWith100Visible(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool fromFile = state.range(1) != 0;
    const auto placement = static_cast<Placement>(state.range(2));
    // The median frame of each kind's 1,000-entity row, by (from file, placement).
    static std::map<std::pair<bool, Placement>, double> smallest;
    GAME::TestSupport::FakeOs os; // before the engine: its game time is the benchmark's
    const GAME::ABBox box(GAME::Vec3(0.0f, 0.0f, 0.0f), GAME::Vec3(kHalfSide, 32.0f, kHalfSide));
    std::mt19937 beyondRandom(67);
    std::unique_ptr<LevelWorld> world;
    GAME::Region* region = nullptr;
    if (fromFile) {
        world = std::make_unique<LevelWorld>(LevelWorld::kNoRegion);
        WorldGenerator::Region written;
        written.level = "levels/frame.lvl";
        written.box = box;
        written.id.CreateUnique();
        const char* record = placement == Placement::kNoSize ? GAME::TestSupport::WorldRecords::kPoint
                                                             : GAME::TestSupport::WorldRecords::kRock;
        std::vector<GAME::Vec3> places = LevelWorld::Places(count);
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (placement == Placement::kBeyond && i >= std::size_t(kVisible) && i % 10 == 0)
                places[i] = PlaceBeyond(beyondRandom);
            written.entities.push_back({record, places[i]});
        }
        std::string error;
        if (!WorldGenerator::WriteWorld(world->data.folder.Path().string(), "worlds/frame.wrl", {written}, error) ||
            !world->engine.GetWorld()->Load("worlds/frame.wrl", false)) {
            state.SkipWithError("the world could not be written and loaded");
            return;
        }
        region = world->engine.GetWorld()->GetRegion(0);
        region->LoadLevel(false);
    } else {
        if (placement != Placement::kInside) {
            state.SkipWithError("only a level file places entities beyond the region or gives them no size");
            return;
        }
        world = std::make_unique<LevelWorld>(box);
        region = world->region;
        region->SetLevel(world->MakeLevel(count));
        region->PostLoadLevel(false);
    }
    GAME::Level* level = region->GetLevelPtr();
    if (level == nullptr || level->GetNumEntities() != unsigned(count) || !level->GetPostLoadCalled()) {
        state.SkipWithError("the region did not hold its level and every entity (is the entity class linked in?)");
        return;
    }
    GAME::WorldFrustum view(region, LevelWorld::View(80.0f));
    std::vector<GAME::Entity*> visible;
    level->GetEntitiesInFrustum(visible, &view.GetRegionFrustum(), 1, false, nullptr);
    if (visible.size() != std::size_t(kVisible)) {
        state.SkipWithError("the view does not hold exactly the cluster");
        return;
    }
    std::vector<GAME::Entity*> all;
    level->GetAllEntities(all);
    std::size_t outside = 0;
    if (placement == Placement::kMovedBeyond) {
        std::sort(visible.begin(), visible.end());
        std::size_t unseen = 0;
        for (GAME::Entity* entity : all) {
            if (std::binary_search(visible.begin(), visible.end(), entity) || unseen++ % 10 != 0)
                continue;
            level->MoveEntity(entity, GAME::Coords::Translation(PlaceBeyond(beyondRandom)));
        }
    }
    for (const GAME::Entity* entity : all) {
        const GAME::ABBox& at = entity->GetRegionBoundingBox();
        outside += std::abs(at.center.x) > kHalfSide || std::abs(at.center.z) > kHalfSide ? 1 : 0;
    }
    const bool wantsOutside = placement == Placement::kBeyond || placement == Placement::kMovedBeyond;
    if ((outside >= std::size_t(count / 20)) != wantsOutside) {
        state.SkipWithError("the entities do not stand where the row says");
        return;
    }
    const auto frame = [&] {
        os.AdvanceMilliseconds(16);
        world->engine.Update(&view, true);
    };
    // The first frames run the entities' initial updates and whatever starts once.
    for (int i = 0; i < 3; ++i)
        frame();
    const auto updatesOf = [](const GAME::Entity* entity) {
        return static_cast<const WorldTestEntity*>(entity)->updates;
    };
    std::vector<int> before;
    for (const GAME::Entity* entity : visible)
        before.push_back(updatesOf(entity));
    std::int64_t updatesBefore = 0;
    for (const GAME::Entity* entity : all)
        updatesBefore += updatesOf(entity);

    std::vector<double> times;
    times.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = Clock::now();
        frame();
        times.push_back(Seconds(start, Clock::now()));
    }

    const auto frames = static_cast<int>(state.iterations());
    bool eachVisible = true;
    for (std::size_t i = 0; i < visible.size(); ++i)
        eachVisible = eachVisible && updatesOf(visible[i]) - before[i] == frames;
    std::int64_t updates = -updatesBefore;
    for (const GAME::Entity* entity : all)
        updates += updatesOf(entity);
    if (region->GetLevelPtr() != level || !eachVisible || updates != std::int64_t(kVisible) * frames) {
        state.SkipWithError("the frames did not update exactly the entities in view");
        return;
    }
    const double median = Median(std::move(times));
    if (count == 1000)
        smallest[{fromFile, placement}] = median;
    const auto first = smallest.find({fromFile, placement});
    state.counters["entities"] = count;
    state.counters["from_file"] = fromFile ? 1 : 0;
    state.counters["placement"] = double(state.range(2));
    state.counters["outside_region"] = double(outside);
    state.counters["visible"] = kVisible;
    state.counters["frame_us"] = benchmark::Counter(double(frames) * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["median_frame_us"] = 1e6 * median;
    if (first != smallest.end() && first->second > 0.0)
        state.counters["growth"] = median / first->second;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        state.counters["load_average"] = load[0];
}
BENCHMARK(BM_EngineFrameWith100Visible)
    ->ArgNames({"entities", "from_file", "placement"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {int(Placement::kInside)}})
    ->ArgsProduct({{1000, 10000, 100000},
                   {1},
                   {int(Placement::kBeyond), int(Placement::kMovedBeyond), int(Placement::kNoSize)}})
    ->Unit(benchmark::kMicrosecond);

// Engine frames after a 100,000-entity level is unloaded, until every destroyed entity has been
// deleted: how many frames and how long that takes, the longest of those frames in wall time and
// in processor time, and how many went over 4 ms by each clock, with the machine's load average.
void BM_FramesAfterUnloading100k(benchmark::State& state)
{
    constexpr int kEntities = 100000;
    LevelWorld world;
    GAME::WorldFrustum view(world.region, LevelWorld::View());
    FrameStats frames;
    double drainSeconds = 0;
    for (auto _ : state) {
        world.engine.Update(&view, true);
        Objects().DestroyPendingObjects(UINT_MAX);
        const unsigned int objectsBefore = Objects().GetNumObjects();
        std::unique_ptr<GAME::Level> level = world.MakeLevel(kEntities);
        if (level == nullptr || level->GetNumEntities() != unsigned(kEntities)) {
            state.SkipWithError("the level did not get its entities (is the entity class linked in?)");
            return;
        }
        world.region->SetLevel(std::move(level));
        world.region->UnloadLevel(false);
        const auto start = Clock::now();
        while (Objects().GetNumDeletedObjects() > 0 && Seconds(start, Clock::now()) < 10.0)
            frames.Time([&] { world.engine.Update(&view, true); });
        const double elapsed = Seconds(start, Clock::now());
        if (Objects().GetNumDeletedObjects() != 0 || Objects().GetNumObjects() != objectsBefore) {
            state.SkipWithError("the destroyed entities were not all deleted within ten seconds");
            return;
        }
        drainSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    frames.Report(state);
    state.counters["drain_ms"] = 1e3 * drainSeconds / double(state.iterations());
}
BENCHMARK(BM_FramesAfterUnloading100k)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 100,000-entity level streamed out: each engine frame one incremental unload step (eight
// entities taken from the front of the tree) and the frame's deletions, until the level is
// unloaded and every destroyed entity deleted. The longest frame in wall time and in processor
// time shows whether freeing in the tree's order stalls the allocator in some frame.
void BM_StreamingUnloadOf100k(benchmark::State& state)
{
    constexpr int kEntities = 100000;
    LevelWorld world;
    GAME::WorldFrustum view(world.region, LevelWorld::View());
    FrameStats frames;
    for (auto _ : state) {
        world.engine.Update(&view, true);
        Objects().DestroyPendingObjects(UINT_MAX);
        const unsigned int objectsBefore = Objects().GetNumObjects();
        std::unique_ptr<GAME::Level> level = world.MakeLevel(kEntities);
        if (level == nullptr || level->GetNumEntities() != unsigned(kEntities)) {
            state.SkipWithError("the level did not get its entities (is the entity class linked in?)");
            return;
        }
        const auto start = Clock::now();
        bool unloaded = false;
        while ((!unloaded || Objects().GetNumDeletedObjects() > 0) && Seconds(start, Clock::now()) < 60.0) {
            frames.Time([&] {
                if (!unloaded)
                    unloaded = level->Unload(true);
                world.engine.Update(&view, true);
            });
        }
        const double elapsed = Seconds(start, Clock::now());
        level.reset();
        if (!unloaded || Objects().GetNumDeletedObjects() != 0 || Objects().GetNumObjects() != objectsBefore) {
            state.SkipWithError("the level did not stream out and its entities were not all deleted within a minute");
            return;
        }
        state.SetIterationTime(elapsed);
    }
    frames.Report(state);
}
BENCHMARK(BM_StreamingUnloadOf100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The heap a region's level holds once loaded from its file (loaded, post-loaded) with 100, 1,000
// and 10,000 entities, and what is left of it after the level is unloaded and its entities
// deleted.
void BM_LoadedLevelMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
    std::vector<WorldGenerator::Region> regions =
        WorldGenerator::TwoRegions("levels/memory", GAME::TestSupport::WorldRecords::kRock, count);
    std::string error;
    if (!WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/memory.wrl", regions, error)) {
        state.SkipWithError("the world could not be written");
        return;
    }
    data.StartEngine();
    engine.GetWorld()->Load("worlds/memory.wrl", false);
    GAME::Region* region = engine.GetWorld()->GetRegion(0);
    std::int64_t held = 0;
    std::int64_t left = 0;
    for (auto _ : state) {
        Objects().DestroyPendingObjects(UINT_MAX);
        const std::int64_t before = GAME::Bench::HeapInUse();
        region->LoadLevel(false);
        region->PostLoadLevel(false);
        const std::int64_t loaded = GAME::Bench::HeapInUse();
        GAME::Level* level = region->GetLevelPtr();
        if (level == nullptr || level->GetNumEntities() != unsigned(count)) {
            state.SkipWithError("the level did not load its entities (is the entity class linked in?)");
            break;
        }
        region->UnloadLevel(false);
        Objects().DestroyPendingObjects(UINT_MAX);
        held = loaded - before;
        left = GAME::Bench::HeapInUse() - before;
    }
    engine.GetWorld()->Unload();
    Objects().DestroyPendingObjects(UINT_MAX);
    engine.Shutdown();
    state.counters["entities"] = count;
    state.counters["level_bytes"] = double(held);
    state.counters["bytes_per_entity"] = double(held) / count;
    state.counters["left_after_unload"] = double(left);
}
BENCHMARK(BM_LoadedLevelMemory)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
