#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "entities/PathFinder.h"
#include "terrain/Terrain.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"
#include "world/WorldIntersection.h"
#include "world/WorldRay.h"
#include "world/WorldVec3.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;

// Two regions side by side (offsets (100, 0, -50) and (160, 0, -50)), loaded, each with a level;
// the first has a real 65 by 65 terrain whose height is 0.1 x + 2.
class TerrainLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        World& world = engine.MakeWorld();
        region = TestSupport::AddTestRegion(world, "levels/terrain.lvl", IntVec3(100, 0, -50));
        neighbour = TestSupport::AddTestRegion(world, "levels/next.lvl", IntVec3(160, 0, -50));
        for (Region* r : {region, neighbour}) {
            auto level = std::make_unique<Level>(r);
            level->NewSpace(Vec2(64, 64));
            if (r == region) {
                auto ground = std::make_unique<Terrain>(r);
                ground->New(64, 64);
                for (unsigned z = 0; z <= 64; ++z) {
                    for (unsigned x = 0; x <= 64; ++x)
                        ground->SetBaseHeight(x, z, 0.1f * float(x) + 2.0f);
                }
                ground->AddDirtyRect(DirtyRect(0, 0, 65, 65));
                ground->Update(nullptr, 0, 0);
                terrain = ground.get();
                level->SetTerrain(std::move(ground));
            }
            level->PostLoad(false);
            r->SetLevel(std::move(level));
            world.SetRegionLoaded(r, true);
        }
    }
    void TearDown() override
    {
        engine.GetWorld()->Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    TestEngine engine;
    WorldTestData data{engine};
    Region* region = nullptr;
    Region* neighbour = nullptr;
    Terrain* terrain = nullptr;
};

TEST_F(TerrainLevel, GroundHeightAndRaysComeFromTheTerrain)
{
    const Level* level = region->GetLevelPtr();
    ASSERT_EQ(level->GetTerrain(), terrain);
    EXPECT_NEAR(level->GetGroundHeight(10.5f, 20), 3.05f, 1e-5f);
    EXPECT_NEAR(level->GetGroundHeight(-10, 20), 2.0f, 1e-5f) << "held to the grid";

    Intersection hit;
    level->GetIntersection(Ray(Vec3(30, 40, 30), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER, true);
    EXPECT_NEAR(hit.distance, 35.0f, 1e-4f);

    // The world finds the same ground from a point of the neighbouring region.
    WorldIntersection found;
    engine.GetWorld()->GetIntersection(WorldRay(WorldVec3(neighbour, Vec3(-30, 40, 30)), Vec3(0, -1, 0)), found,
                                       PHYSICS_SURFACE_OTHER, true);
    EXPECT_NEAR(found.distance, 35.0f, 1e-4f);

    // A hidden cell lets the ray through.
    terrain->SetInvisible(30, 30, true);
    level->GetIntersection(Ray(Vec3(30.5f, 40, 30.5f), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER, true);
    EXPECT_EQ(hit.distance, Infinity);
}

TEST_F(TerrainLevel, EntityBoxesAreMovedIntoTheTerrainsRegion)
{
    // A body of the neighbouring region, 2 units past the shared border: in the terrain's region
    // it stands at x = 62, where the ground is at 8.2.
    auto* body = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kRock);
    body->size = 1.0f;
    body->hasProxy = true;
    body->collisionBoxes = 1;
    neighbour->GetLevelPtr()->AddEntity(body, Coords::Translation(Vec3(2, 8.2f, 10)));

    CollisionContact contacts[32];
    const int count = terrain->FindCollisions(body, contacts, 32, region, PHYSICS_SURFACE_OTHER);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_GE(contacts[i].position.x, 61.0f - 1e-3f);
        EXPECT_LE(contacts[i].position.x, 63.0f + 1e-3f);
        EXPECT_NEAR(contacts[i].position.y, 0.1f * contacts[i].position.x + 2.0f, 1e-3f);
    }
    EXPECT_EQ(terrain->FindCollisions(body, contacts, 3, region, PHYSICS_SURFACE_OTHER), 3) << "stops at max";
    EXPECT_EQ(terrain->FindCollisions(body, contacts, 32, neighbour, PHYSICS_SURFACE_OTHER), 0)
        << "seen from its own region the body is far from this ground";
}

} // namespace
} // namespace GAME
