/*
 * Tests RegionLoader and ForegroundRegionLoader on a four-region generated world. A loader starts
 * its regions' background loads on its first Update. It reports its levels loaded once
 * World::PostLoadPass has finished them. It reports done only after the resource loader has passed
 * a marker queued for every region. Gated test resources hold the resource loader's thread, so the
 * tests can check that done waits for resources queued ahead of the markers. Further tests cover
 * loaded levels staying in use, regions that leave the world, the foreground loader, and a loader
 * built from a frustum.
 */
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/resources/ResourceLoader.h"
#include "entities/pathing/PathFinder.h"
#include "world/World.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/loading/ForegroundRegionLoader.h"
#include "world/loading/RegionLoader.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/TestResource.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::TestResource;
using TestSupport::TestResourceManager;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;
using Tools::WorldGenerator;

// A world file of four generated regions in a row (offsets 0, 64, 128, 192), each a level of
// three rocks, and a resource loader with test resources that can be held at a gate while loading.
class RegionLoaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/l", kRock, 3);
        for (int r = 2; r < 4; ++r) {
            // Each extra region copies region 0's records but gets its own level path, an offset
            // of 64 * r and a distinct id.
            WorldGenerator::Region extra = regions[0];
            extra.level = "levels/l/r" + std::to_string(r) + ".lvl";
            extra.offset = IntVec3(64 * r, 0, 0);
            extra.id = RegionId(0x3000u + r, 1, 2, 3);
            regions.push_back(extra);
        }
        std::string error;
        ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/l.wrl", regions, error)) << error;
        ASSERT_TRUE(world.Load("worlds/l.wrl", false));
        // Two resource files that the test manager can hold at a gate while they load.
        data.folder.Write("loading.res", "gate;loading");
        data.folder.Write("waiting.res", "gate;waiting");
    }
    void TearDown() override
    {
        // Gates are opened before the thread stops, so a held load can finish. The world is
        // unloaded before the singletons are destroyed, because its levels' objects depend on
        // them.
        manager.OpenAllGates();
        resources.StopThread();
        world.Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
        InstanceGroupManager::Destroy();
    }

    // One frame of the host: the world finishes loaded levels, then the loader looks.
    void Frame(RegionLoader& loader)
    {
        // PostLoadPass runs before the loader's Update, so levels finished in this frame already
        // count.
        world.PostLoadPass();
        loader.Update();
    }
    // Frames until the loader's levels are loaded (their loads are waited for).
    void FramesUntilLoaded(RegionLoader& loader, const std::vector<Region*>& regions)
    {
        // Capped at 20 frames. Waiting for each region's thread first lets every frame advance a
        // post-load stage rather than wait on the load itself.
        for (int frame = 0; frame < 20 && !loader.GetAreLevelsLoaded(); ++frame) {
            for (Region* region : regions)
                region->WaitForLoadingToFinish();
            Frame(loader);
        }
    }

    static std::vector<WorldTestEntity*> Entities(Region* region)
    {
        std::vector<Entity*> all;
        region->GetLevelPtr()->GetAllEntities(all);
        std::vector<WorldTestEntity*> found;
        for (Entity* e : all)
            found.push_back(static_cast<WorldTestEntity*>(e));
        return found;
    }

    TestEngine engine;
    WorldTestData data{engine};
    World& world = engine.MakeWorld();
    ResourceLoader resources;
    TestResourceManager manager{&resources};
};

TEST_F(RegionLoaders, AnEmptyLoaderIsDoneAfterItsFirstUpdate)
{
    RegionLoader loader(&resources, {}, false);
    // Not done before the first Update, even with no regions at all.
    EXPECT_FALSE(loader.GetIsDone());
    loader.Update();
    EXPECT_TRUE(loader.GetIsDone());
    EXPECT_TRUE(loader.GetAreLevelsLoaded());
}

TEST_F(RegionLoaders, DoneOnlyOnceTheResourceLoaderHasPassedEveryRegionsMarker)
{
    Region* first = world.GetRegion(0);
    Region* second = world.GetRegion(2);
    // One resource held while it loads, another waiting behind it in the high queue.
    resources.EnqueueResource(manager.LoadResource("loading.res"), RESOURCE_PRIORITY_HIGH, false);
    resources.StartThread();
    // The first resource is held at its gate, so the second one below waits behind it in the high
    // queue, and so do the markers the loader adds later.
    ASSERT_TRUE(manager.WaitUntilAtGate("loading.res"));
    const TestResource* waiting = manager.LoadResource("waiting.res");
    resources.EnqueueResource(waiting, RESOURCE_PRIORITY_HIGH, false);

    RegionLoader loader(&resources, {first, second}, false);
    loader.Update();
    // The thread may already have finished the load by now, so either state counts as started.
    EXPECT_TRUE(first->IsLoading() || first->IsLoadingFinished()) << "the first update starts the loads";
    EXPECT_EQ(world.GetRegion(1)->GetLevelPtr(), nullptr) << "only the loader's regions";
    FramesUntilLoaded(loader, {first, second});
    ASSERT_TRUE(loader.GetAreLevelsLoaded());
    for (Region* region : {first, second}) {
        for (const WorldTestEntity* entity : Entities(region))
            EXPECT_GE(entity->preloads, 1) << "a forced pre-load before the marker";
    }

    // The markers were taken while the second resource waited.
    for (int frame = 0; frame < 5; ++frame) {
        // The gates are still closed, so the markers queued behind the waiting resource are not
        // passed and the loader stays not done.
        Frame(loader);
        EXPECT_FALSE(loader.GetIsDone()) << frame;
    }
    manager.OpenAllGates();
    // Up to 1000 frames of 2 ms each give the thread time to clear the queue once the gates open.
    for (int frame = 0; frame < 1000 && !loader.GetIsDone(); ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Frame(loader);
    }
    EXPECT_TRUE(loader.GetIsDone());
    EXPECT_TRUE(waiting->GetIsLoaded());
}

TEST_F(RegionLoaders, AfterDoneTheLevelsStayInUse)
{
    Region* kept = world.GetRegion(0);
    Region* other = world.GetRegion(1);
    // This level is loaded directly, not by the loader, so nothing keeps it in use.
    ASSERT_NE(other->GuaranteedGetLevel(false), nullptr);
    RegionLoader loader(&resources, {kept}, false);
    FramesUntilLoaded(loader, {kept});
    Frame(loader);
    ASSERT_TRUE(loader.GetIsDone());

    const std::vector<WorldFrustum> noViews;
    // Each frame the loader keeps kept's count of frames not updated at 0. Over 700 frames the
    // unused other level is unloaded.
    for (int frame = 0; frame < 700; ++frame) {
        world.Update(noViews);
        Frame(loader);
        ASSERT_EQ(kept->GetFramesNotUpdated(), 0u) << frame;
    }
    EXPECT_NE(kept->GetLevelPtr(), nullptr);
    EXPECT_EQ(other->GetLevelPtr(), nullptr) << "a level nobody uses is unloaded meanwhile";
}

TEST_F(RegionLoaders, ALoaderOutlivesTheWorldsRegions)
{
    std::vector<Region*> regions = {world.GetRegion(0), world.GetRegion(1), world.GetRegion(3)};
    RegionLoader loader(&resources, regions, true);
    loader.Update();
    world.Unload();
    // The regions pointed to by the loader have left the world. This Update logs that, drops all
    // three, and finishes at once.
    loader.Update();
    EXPECT_TRUE(engine.Logged("has left the world"));
    EXPECT_EQ(loader.GetNumRegions(), 0);
    EXPECT_TRUE(loader.GetIsDone());

    // A world loaded again brings regions of the same ids, which a new loader follows.
    ASSERT_TRUE(world.Load("worlds/l.wrl", false));
    // The loader is built for region 3 of one load of the world and then outlives it. It still
    // follows the region with the same id in the world loaded next.
    RegionLoader again(&resources, {world.GetRegion(3)}, false);
    world.Unload();
    ASSERT_TRUE(world.Load("worlds/l.wrl", false));
    FramesUntilLoaded(again, {world.GetRegion(3)});
    EXPECT_TRUE(again.GetAreLevelsLoaded());
    EXPECT_EQ(again.GetNumRegions(), 1);
    EXPECT_NE(world.GetRegion(3)->GetLevelPtr(), nullptr);
}

TEST_F(RegionLoaders, AForegroundLoaderLoadsOnTheMainThreadAtOnce)
{
    Region* region = world.GetRegion(1);
    ForegroundRegionLoader loader(&resources, {region}, false);
    // The foreground loader loads the level inside its first Update, with no frames or thread
    // waits needed.
    loader.Update();
    EXPECT_TRUE(region->IsLevelLoaded());
    EXPECT_TRUE(loader.GetAreLevelsLoaded());
    loader.Update();
    EXPECT_TRUE(loader.GetIsDone()) << "nothing waits in the resource loader";
}

TEST_F(RegionLoaders, AFrustumLoaderTakesTheRegionsItsWidenedFrustumSees)
{
    // Looking along +x from inside region 0, 10 units deep: regions 0 and 1 (within 55 more).
    const Coords view(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(20, 5, 32));
    // The frustum starts at x = 20 in region 0 and is 10 deep, and widening adds 55, reaching x =
    // 85. That is inside region 1 (64 to 128) but short of region 2 at 128, so two regions are
    // taken.
    RegionLoader loader(WorldFrustum(world.GetRegion(0), TestSupport::ViewFrustum(view, 10)), false);
    EXPECT_EQ(loader.GetNumRegions(), 2);
    EXPECT_EQ(loader.GetFrustum().GetRegion(), world.GetRegion(0));
    FramesUntilLoaded(loader, {world.GetRegion(0), world.GetRegion(1)});
    EXPECT_TRUE(loader.GetAreLevelsLoaded());
    EXPECT_EQ(world.GetRegion(3)->GetLevelPtr(), nullptr);
}

} // namespace
} // namespace GAME
