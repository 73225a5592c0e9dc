// World queries, each against plain work in rounds that take turns (PairedRounds.h).
// "FindCollisions": every one of 1,000 entities asks the world for its contacts, against a plain
// loop over every pair's boxes (the "tree_vs_pairs" counter is the ratio of the times).
// "PickEntity": rays picked through the level's tree against a flat scan of every entity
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

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace {

using GAME::TestSupport::WorldTestEntity;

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

// The world and the plain loop take turns in rounds (PairedRounds.h) of every entity's query;
// after each round both must have found the same contacts, and some.
void BM_WorldFindCollisionsAgainstEveryPair(benchmark::State& state)
{
    CrowdedWorld crowd(1000, 120.0f);
    GAME::World& world = *crowd.engine.GetWorld();
    const GAME::WorldVec3 origin(crowd.region, {});
    std::int64_t found = 0;
    std::int64_t foundByPairs = -1;
    const auto tree = [&] {
        GAME::CollisionContact contacts[32];
        found = 0;
        return GAME::Bench::WallSeconds([&] {
            for (const WorldTestEntity* entity : crowd.entities)
                found += world.FindCollisions(entity, contacts, 32, origin, GAME::ENTITY_LIST_ALL,
                                              GAME::PHYSICS_SURFACE_OTHER);
        });
    };
    const auto pairs = [&] {
        GAME::CollisionContact contacts[32];
        foundByPairs = 0;
        return GAME::Bench::WallSeconds([&] {
            for (const WorldTestEntity* entity : crowd.entities) {
                GAME::OBBox proxy;
                entity->GetCollisionProxy(proxy);
                for (const WorldTestEntity* other : crowd.entities) {
                    if (other == entity || !entity->GetRegionBoundingBox().Intersects(other->GetRegionBoundingBox()))
                        continue;
                    foundByPairs += GAME::FindOBBoxCollisions(proxy, other->GetCollisionBox(0), contacts, 32);
                }
            }
        });
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the world and the loop found different contacts", tree, pairs,
        [&] { return found > 0 && found == foundByPairs; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "tree", "pairs");
    state.counters["tree_ms"] = 1e3 * result->aSeconds;
    state.counters["pairs_ms"] = 1e3 * result->bSeconds;
    state.counters["contacts"] = double(found);
    state.counters["pair_contacts"] = double(foundByPairs);
}
BENCHMARK(BM_WorldFindCollisionsAgainstEveryPair)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The world's pick and the flat scan take turns in rounds (PairedRounds.h) of every ray; a side
// gives its seconds a ray, and after each round both must have picked an entity at the same
// distance for every ray, and some ray must have picked one.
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
    std::vector<const GAME::Entity*> picked;
    std::vector<const GAME::Entity*> scanned;
    const auto tree = [&] {
        picked.clear();
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (const GAME::WorldRay& ray : rays)
                picked.push_back(world.PickEntity(ray));
        });
        return seconds / double(rays.size());
    };
    const auto scan = [&] {
        scanned.clear();
        const double seconds = GAME::Bench::WallSeconds([&] {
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
                scanned.push_back(nearest);
            }
        });
        return seconds / double(rays.size());
    };
    // Entities that overlap can tie for a ray: the two sides must pick at the same distance.
    const auto distances = [&](const std::vector<const GAME::Entity*>& picks) {
        std::vector<float> found;
        for (std::size_t i = 0; i < picks.size(); ++i) {
            GAME::Intersection hit;
            if (picks[i] != nullptr)
                picks[i]->GetIntersection(rays[i].GetRegionRay(), hit, GAME::PHYSICS_SURFACE_OTHER);
            found.push_back(hit.distance);
        }
        return found;
    };
    const auto samePicks = [&] {
        return picked.size() == rays.size() && distances(picked) == distances(scanned) &&
               std::count(picked.begin(), picked.end(), nullptr) < std::ptrdiff_t(rays.size());
    };
    picked.reserve(rays.size());
    scanned.reserve(rays.size());
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the world and the scan picked at different distances, or nothing", tree, scan, samePicks,
        GAME::Bench::PairedOptions{}, GAME::Bench::IterationTime{.times = double(rays.size())});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "tree", "scan");
    state.counters["tree_us_per_ray"] = 1e6 * result->aSeconds;
    state.counters["scan_us_per_ray"] = 1e6 * result->bSeconds;
    state.counters["picked"] = double(rays.size()) - double(std::count(picked.begin(), picked.end(), nullptr));
}
BENCHMARK(BM_PickEntityAgainstAFlatScan)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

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
// ("connected_vs_plain"), in rounds that take turns (PairedRounds.h) of kPasses queries. Both
// answers are checked against a walk of their own after every round.
void BM_RegionsInFrustum(benchmark::State& state)
{
    constexpr int kPasses = 100;
    GAME::TestSupport::TestEngine engine;
    RegionGrid world;
    GAME::Region* from = world.GetRegion(0);
    // Looking across the grid from one corner.
    const GAME::Coords eye({-0.7071f, 0, 0.7071f}, {0, 1, 0}, {0.7071f, 0, 0.7071f}, {10, 16, 10});
    const GAME::Frustum view = GAME::TestSupport::ViewFrustum(eye, 600.0f);
    std::vector<GAME::Region*> seen;
    world.GetRegionsInFrustum(seen, from, view, false);
    std::vector<GAME::Region*> expected;
    for (GAME::Region* region : seen)
        if (world.AreRegionsConnected(from, region, 8))
            expected.push_back(region);
    std::vector<GAME::Region*> plain;
    std::vector<GAME::Region*> connected;
    const auto query = [&](std::vector<GAME::Region*>& regions, bool connectedOnly) {
        return GAME::Bench::WallSeconds([&] {
                   for (int pass = 0; pass < kPasses; ++pass) {
                       regions.clear();
                       world.GetRegionsInFrustum(regions, from, view, connectedOnly);
                       benchmark::DoNotOptimize(regions.data());
                   }
               }) /
               kPasses;
    };
    const auto sameRegions = [&] { return !connected.empty() && connected == expected && plain == seen; };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the connected query did not give the regions within eight steps",
        [&] { return query(connected, true); }, [&] { return query(plain, false); }, sameRegions,
        GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "connected", "plain");
    state.counters["regions_seen"] = double(plain.size());
    state.counters["connected_seen"] = double(connected.size());
}
BENCHMARK(BM_RegionsInFrustum)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
