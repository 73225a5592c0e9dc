#include "core/objects/ObjectManager.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldIntersection.h"
#include "world/coords/WorldRay.h"
#include "world/loading/RegionLoader.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;
using Tools::WorldGenerator;

constexpr int kRegions = 5;

// Every entity a query hands back is placed in a region of the world.
void ExpectPlaced(const std::vector<Entity*>& entities, int frame)
{
    for (const Entity* entity : entities)
        ASSERT_NE(entity->GetRegion(), nullptr) << "frame " << frame;
}

// A view walks back and forth along a row of touching regions joined by doorways while their
// levels stream in on their threads (a region loader going ahead of it) and out again, and every
// frame the main thread asks the world rays, picks, entity and collision queries that reach into
// the regions around it. Run under ThreadSanitizer as well: no race, and the answers stay sane.
TEST(WorldQueryStress, QueriesRunWhileViewsWalkAcrossStreamingRegions)
{
    TestEngine engine;
    WorldTestData data(engine);
    engine.SetSavePath(data.folder.File("save/"));
    std::vector<WorldGenerator::Region> regions = WorldGenerator::Row("levels/q", kRock, 30, kRegions, 64, 0x5000u);
    for (WorldGenerator::Region& region : regions)
        region.entities.push_back({kCrate, {32, 1, 34}});
    World* const loaded = TestSupport::LoadJoinedRow(data, engine, "worlds/q.wrl", regions);
    ASSERT_NE(loaded, nullptr);
    World& world = *loaded;

    Region* first = world.GetRegion(0);
    ASSERT_NE(first->GuaranteedGetLevel(false), nullptr);
    WorldCoords camera(WorldVec3(first, {32, 1, 32}), {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    auto* walker = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kStays);
    walker->hasProxy = true;
    walker->collisionBoxes = 1;
    ASSERT_TRUE(world.AddEntity(walker, WorldCoords(first, Coords::Translation({31, 1, 33})), true));

    std::unique_ptr<RegionLoader> ahead;
    TestSupport::RowWalk walk(kRegions);
    int picks = 0;
    int contacts = 0;
    int loadsAhead = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        const WorldFrustum view(camera.GetRegion(), TestSupport::ViewFrustum(camera.GetRegionCoords(), 60.0f));
        engine.Update(&view, true);

        // A loader goes ahead to the next region now and then.
        const int at = camera.GetRegion()->GetRegionIndex();
        if (ahead == nullptr && frame % 100 == 0) {
            Region* next = world.GetRegion(walk.GetDirection() > 0 ? at + 1 : at - 1);
            if (next != nullptr)
                ahead = std::make_unique<RegionLoader>(engine.GetResourceLoader(), std::vector<Region*>{next}, true);
        }
        if (ahead != nullptr) {
            ahead->Update();
            if (ahead->GetIsDone()) {
                ++loadsAhead;
                ahead.reset();
            }
        }

        const WorldVec3 eye = camera.GetOrigin();
        const Vec3 forward = camera.GetRegionCoords().zAxis;
        WorldIntersection hit;
        world.GetIntersection(WorldRay(eye, forward), hit, PHYSICS_SURFACE_OTHER, false);
        if (hit.distance < Infinity) {
            ASSERT_NE(hit.point.GetRegion(), nullptr);
        }
        if (Entity* picked = world.PickEntity(WorldRay(eye, forward))) {
            ASSERT_NE(picked->GetRegion(), nullptr);
            ++picks;
        }
        std::vector<Entity*> found;
        world.PickEntities(WorldRay(eye, forward), found);
        world.GetEntitiesInSphere(found, eye.GetRegion(), Sphere(eye.GetRegionPosition(), 40.0f), false,
                                  ENTITY_LIST_ALL);
        world.GetEntitiesInBox(found, ABBox(eye.GetRegionPosition(), Vec3(40, 10, 40)), eye.GetRegion(), false,
                               ENTITY_LIST_INITIALIZED);
        world.GetEntitiesInCone(found, eye, forward, 0.8f, 50.0f, false, ENTITY_LIST_ALL);
        world.GetEntitiesInFrustum(found, view, false, ENTITY_LIST_ALL, false);
        ExpectPlaced(found, frame);

        CollisionContact gathered[16];
        const int count = world.FindCollisions(walker, gathered, 16, eye, ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
        ASSERT_LE(count, 16);
        contacts += count;
        std::vector<CollisionBox> boxes = {CollisionBox(OBBox(Vec3(1, 1, 1), Coords::Translation(Vec3(2, 0, 0))), 1.0f)};
        world.FindCollisions(walker, boxes, eye, ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
        EXPECT_GE(world.GetDistance(eye, walker->GetCoords().GetOrigin()), 0.0f);
        world.GetNearestFloorHeight(eye);
        world.PickRegion(WorldRay(eye, Vec3(0, -1, 0)));

        // Walk, turning round at the ends of the row; the walker comes along.
        walk.Step(world, camera, walker);
        if (frame % 40 == 0)
            world.UnloadExtraRegions();
    }
    EXPECT_GE(walk.GetTurns(), 2);
    EXPECT_GT(picks, 0);
    EXPECT_GT(contacts, 0) << "the walker brushed past the crates";
    EXPECT_GT(loadsAhead, 0);

    ahead.reset();
    world.Unload();
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), 0u);
    engine.Shutdown();
}

} // namespace
} // namespace GAME
