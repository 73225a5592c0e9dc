#include "core/objects/ObjectManager.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <climits>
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

// A view walks back and forth along a chain of regions joined by doorways for two thousand frames,
// with an entity in tow, while levels stream in on their threads and out again (unused regions
// are made to unload soon, often), fog of war is uncovered and saved on its threads, and the main
// thread asks the world about regions, points and fog. Run under ThreadSanitizer as well: no race,
// no lost or leaked entity.
TEST(WorldStress, ViewsWalkAcrossStreamingRegionsForThousandsOfFrames)
{
    TestEngine engine;
    WorldTestData data(engine);
    engine.SetSavePath(data.folder.File("save/")); // the regions' fog of war is saved there
    std::vector<WorldGenerator::Region> regions = WorldGenerator::Row("levels/x", kRock, 25, kRegions, 1000, 0x3000u);
    for (WorldGenerator::Region& region : regions)
        region.entities.push_back({kChest, {20, 1, 20}});
    World* const loaded = TestSupport::LoadJoinedRow(data, engine, "worlds/x.wrl", regions);
    ASSERT_NE(loaded, nullptr);
    World& world = *loaded;

    Region* first = world.GetRegion(0);
    first->BackgroundLoadLevel(true, true);
    first->WaitForLoadingToFinish();
    WorldCoords camera(WorldVec3(first, {32, 1, 32}), {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    auto* follower = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kStays);
    ASSERT_TRUE(world.AddEntity(follower, WorldCoords(first, Coords::Translation({31, 1, 32.5f})), true));

    TestSupport::RowWalk walk(kRegions);
    int framesWithLoads = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        const WorldFrustum view(camera.GetRegion(), TestSupport::ViewFrustum(camera.GetRegionCoords(), 60.0f));
        engine.Update(&view, true);
        for (int r = 0; r < kRegions; ++r)
            if (world.GetRegion(r)->IsLoading()) {
                ++framesWithLoads;
                break;
            }

        // Walk, turning round at the ends of the chain.
        walk.Step(world, camera, follower);

        world.AddFOWVisibility(camera.GetOrigin(), 0);
        // The fog grid covers [0, 64) of a region: a point on the far face lies outside it.
        if (camera.GetOrigin().GetRegionPosition().x < 64.0f) {
            EXPECT_FALSE(world.IsInFog(camera.GetOrigin())) << "frame " << frame;
        }
        EXPECT_EQ(world.GetRegionById(camera.GetRegion()->GetId(), true), camera.GetRegion());
        if (frame % 40 == 0)
            world.UnloadExtraRegions();
        // Now and then a level behind the walk goes at once (the walk's own level holds the
        // entity in tow, which an unload would take with it).
        const int doomed = (frame / 250) % kRegions;
        if (frame % 250 == 0 && doomed != camera.GetRegion()->GetRegionIndex() &&
            doomed != follower->GetRegion()->GetRegionIndex())
            world.UnloadLevel(doomed, frame % 500 == 0);
    }
    EXPECT_GE(walk.GetTurns(), 2) << "the walk crossed the chain both ways";
    int unloads = 0;
    for (const auto& message : engine.Messages())
        unloads += message.text.rfind("Unloading level", 0) == 0 ? 1 : 0;
    EXPECT_GE(unloads, 20) << "levels went out again and again";
    EXPECT_GT(framesWithLoads, 0) << "and came in on their threads while frames ran";
    EXPECT_EQ(follower->GetRegion(), camera.GetRegion()) << "the entity in tow came along";
    EXPECT_FALSE(ObjectManager::Get()->IsObjectOnDeletedList(follower));

    world.Unload();
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), 0u) << "every entity went with its level";
    engine.Shutdown();
}

// Every region of a map world loads at once on its own thread, reading its level from the one map
// file, while the main thread finishes, queries, uses and unloads them; fifteen rounds.
TEST(WorldStress, ManyRegionsLoadFromOneMapFileAtOnce)
{
    TestEngine engine;
    WorldTestData data(engine);
    engine.SetSavePath(data.folder.File("save/")); // the regions' fog of war is saved there
    const std::vector<WorldGenerator::Region> regions = WorldGenerator::Row("levels/m", kChest, 40, 8, 64, 0x4000u);
    data.folder.Write("worlds/m.map", WorldGenerator::MapFile(regions, {1, 1, 1}));
    World& world = engine.MakeWorld();
    ASSERT_TRUE(world.Load("worlds/m.map", true));

    for (int round = 0; round < 15; ++round) {
        for (int r = 0; r < world.GetNumRegions(); ++r)
            world.GetRegion(r)->BackgroundLoadLevel(round % 2 == 0, r % 3 == 0);
        for (int pass = 0; pass < 8; ++pass) {
            world.PostLoadPass();
            for (int r = 0; r < world.GetNumRegions(); ++r) {
                Region* region = world.GetRegion(r);
                world.AddFOWVisibility(WorldVec3(region, {10, 1, 10}), 0);
                EXPECT_EQ(world.GetRegionById(region->GetId(), true), region);
                if (Level* level = region->GetLevel(true)) {
                    EXPECT_LE(level->GetNumEntities(), 40u);
                }
            }
        }
        for (int r = 0; r < world.GetNumRegions(); ++r) {
            Region* region = world.GetRegion(r);
            region->WaitForLoadingToFinish(); // a render-data load may still run on a level already there
            ASSERT_NE(region->GuaranteedGetLevel(false), nullptr);
            EXPECT_EQ(region->GetLevelPtr()->GetNumEntities(), 40u) << "round " << round;
            region->PostLoadLevel(false);
            EXPECT_TRUE(region->IsLevelLoaded());
            if ((r + round) % 2 == 0)
                region->UnloadLevel(round % 3 != 0);
        }
        EXPECT_LE(world.GetLoadedRegions().size(), 8u);
    }
    world.Unload();
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), 0u);
    ObjectManager::Destroy();
}

} // namespace
} // namespace GAME
