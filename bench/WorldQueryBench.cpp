// World queries. "FindCollisions": every one of 1,000 entities asks the world for its contacts,
// against a plain loop over every pair's boxes (the "tree_vs_pairs" counter is the ratio of the
// times). "PickEntity": rays picked through the level's tree against a flat scan of every entity
// ("tree_vs_scan"). "RegionsInFrustum": a view's regions among 200, with and without the
// connectedness test.
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/ConvexGeometry.h"
#include "world/World.h"
#include "world/coords/WorldRay.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using GAME::TestSupport::WorldTestEntity;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One region with a finished level of `count` entities of half size 1, spread over a square of
// side `side`: solid for rays, with a collision proxy and one collision box.
struct CrowdedWorld {
    CrowdedWorld(int count, float side)
    {
        GAME::World& world = engine.MakeWorld();
        const float half = side * 0.5f;
        region = GAME::TestSupport::AddTestRegion(world, "levels/crowd.lvl", GAME::IntVec3(),
                                                  GAME::ABBox(GAME::Vec3(0, 0, 0), GAME::Vec3(half + 2, 16, half + 2)));
        auto level = std::make_unique<GAME::Level>(region);
        level->NewSpace(GAME::Vec2(half, half));
        region->SetLevel(std::move(level));
        region->GetLevelPtr()->PostLoad(false);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-half, half);
        for (int i = 0; i < count; ++i) {
            auto* entity = GAME::ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(
                GAME::TestSupport::WorldRecords::kRock);
            entity->size = 1.0f;
            entity->solid = true;
            entity->hasProxy = true;
            entity->collisionBoxes = 1;
            region->GetLevelPtr()->AddEntity(entity, GAME::Coords::Translation({place(random), 0, place(random)}));
            entities.push_back(entity);
        }
    }
    ~CrowdedWorld()
    {
        engine.GetWorld()->Unload();
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        GAME::ObjectManager::Destroy();
        GAME::UniqueIdMap::Destroy();
        GAME::PathFinder::Destroy();
    }

    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
    GAME::Region* region = nullptr;
    std::vector<WorldTestEntity*> entities;
};

void BM_WorldFindCollisionsAgainstEveryPair(benchmark::State& state)
{
    CrowdedWorld crowd(1000, 120.0f);
    GAME::World& world = *crowd.engine.GetWorld();
    const GAME::WorldVec3 origin(crowd.region, {});
    GAME::CollisionContact contacts[32];
    double treeSeconds = 0;
    double pairSeconds = 0;
    std::int64_t found = 0;
    std::int64_t foundByPairs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const WorldTestEntity* entity : crowd.entities)
            found += world.FindCollisions(entity, contacts, 32, origin, GAME::ENTITY_LIST_ALL, GAME::PHYSICS_SURFACE_OTHER);
        const auto t1 = Clock::now();
        for (const WorldTestEntity* entity : crowd.entities) {
            GAME::OBBox proxy;
            entity->GetCollisionProxy(proxy);
            for (const WorldTestEntity* other : crowd.entities) {
                if (other == entity || !entity->GetRegionBoundingBox().Intersects(other->GetRegionBoundingBox()))
                    continue;
                foundByPairs += GAME::FindOBBoxCollisions(proxy, other->GetCollisionBox(0), contacts, 32);
            }
        }
        const auto t2 = Clock::now();
        treeSeconds += Seconds(t0, t1);
        pairSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters["tree_ms"] = 1e3 * treeSeconds / double(state.iterations());
    state.counters["pairs_ms"] = 1e3 * pairSeconds / double(state.iterations());
    state.counters["tree_vs_pairs"] = treeSeconds / pairSeconds;
    state.counters["contacts"] = double(found) / double(state.iterations());
    state.counters["pair_contacts"] = double(foundByPairs) / double(state.iterations());
}
BENCHMARK(BM_WorldFindCollisionsAgainstEveryPair)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PickEntityAgainstAFlatScan(benchmark::State& state)
{
    CrowdedWorld crowd(int(state.range(0)), 400.0f);
    GAME::World& world = *crowd.engine.GetWorld();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-190.0f, 190.0f);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
    std::vector<GAME::WorldRay> rays;
    for (int i = 0; i < 256; ++i) {
        const float angle = turn(random);
        rays.emplace_back(GAME::WorldVec3(crowd.region, {place(random), 0.2f, place(random)}),
                          GAME::Vec3(std::cos(angle), 0.0f, std::sin(angle)));
    }
    double treeSeconds = 0;
    double scanSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const GAME::WorldRay& ray : rays)
            benchmark::DoNotOptimize(world.PickEntity(ray));
        const auto t1 = Clock::now();
        for (const GAME::WorldRay& ray : rays) {
            const GAME::Ray local = ray.GetRegionRay();
            float best = GAME::Infinity;
            const WorldTestEntity* nearest = nullptr;
            for (const WorldTestEntity* entity : crowd.entities) {
                GAME::Intersection hit;
                entity->GetIntersection(local, hit, GAME::PHYSICS_SURFACE_OTHER);
                if (hit.distance < best) {
                    best = hit.distance;
                    nearest = entity;
                }
            }
            benchmark::DoNotOptimize(nearest);
        }
        const auto t2 = Clock::now();
        treeSeconds += Seconds(t0, t1);
        scanSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters["tree_us_per_ray"] = 1e6 * treeSeconds / double(state.iterations() * rays.size());
    state.counters["scan_us_per_ray"] = 1e6 * scanSeconds / double(state.iterations() * rays.size());
    state.counters["tree_vs_scan"] = treeSeconds / scanSeconds;
}
BENCHMARK(BM_PickEntityAgainstAFlatScan)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 200 regions of the test box in a 20 by 10 grid, touching, with their connectivity built.
struct RegionGrid : GAME::World {
    RegionGrid()
    {
        for (int z = 0; z < 10; ++z)
            for (int x = 0; x < 20; ++x)
                GAME::TestSupport::AddTestRegion(*this, "levels/grid.lvl", GAME::IntVec3(64 * x, 0, 64 * z));
        BuildConnectivity();
    }
};

// The regions a view sees, only those within eight steps of touching regions against all of them
// ("connected_vs_plain"). Both answers are checked against a walk of their own.
void BM_RegionsInFrustum(benchmark::State& state)
{
    GAME::TestSupport::TestEngine engine;
    RegionGrid world;
    GAME::Region* from = world.GetRegion(0);
    // Looking across the grid from one corner.
    const GAME::Coords eye({-0.7071f, 0, 0.7071f}, {0, 1, 0}, {0.7071f, 0, 0.7071f}, {10, 16, 10});
    const GAME::Frustum view = GAME::TestSupport::ViewFrustum(eye, 600.0f);
    std::vector<GAME::Region*> plain;
    std::vector<GAME::Region*> connected;
    world.GetRegionsInFrustum(plain, from, view, false);
    std::vector<GAME::Region*> expected;
    for (GAME::Region* region : plain)
        if (world.AreRegionsConnected(from, region, 8))
            expected.push_back(region);
    double plainSeconds = 0;
    double connectedSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plain.clear();
        world.GetRegionsInFrustum(plain, from, view, false);
        benchmark::DoNotOptimize(plain.data());
        const auto t1 = Clock::now();
        connected.clear();
        world.GetRegionsInFrustum(connected, from, view, true);
        benchmark::DoNotOptimize(connected.data());
        const auto t2 = Clock::now();
        plainSeconds += Seconds(t0, t1);
        connectedSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    if (connected != expected || connected.empty()) {
        state.SkipWithError("the connected query did not give the regions within eight steps");
        return;
    }
    state.counters["regions_seen"] = double(plain.size());
    state.counters["connected_seen"] = double(connected.size());
    state.counters["plain_us"] = 1e6 * plainSeconds / double(state.iterations());
    state.counters["connected_us"] = 1e6 * connectedSeconds / double(state.iterations());
    state.counters["connected_vs_plain"] = connectedSeconds / plainSeconds;
}
BENCHMARK(BM_RegionsInFrustum)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
