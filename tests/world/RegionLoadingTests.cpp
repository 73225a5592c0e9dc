/*
 * Tests a region's level lifecycle in a five-region generated world whose levels each hold three
 * rocks and a chest. A background load runs on a thread and is then finished by
 * World::PostLoadPass, one stage per call. Unused levels unload after a count of UpdateUsage
 * calls, sooner after PrepareUnload. Saved state survives an unload with state, and the editor
 * keeps its own temporary level file. Further tests cover failed loads, entities entering or
 * moving between regions, and a world adopting a level built before its region. TearDown checks
 * that every created object was destroyed with its level.
 */
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/PathFinder.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/regions/RegionPaths.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;
using Tools::WorldGenerator;

// An engine whose editor mode a test can switch on. It is off by default.
class EditorEngine : public TestEngine {
public:
    bool editor = false;
    bool IsEditorMode() const override { return editor; }
};

// A world of generated regions (level files of rocks and chests) in the test folder.
class RegionLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/t", kRock, 3);
        // The chest is added before the extra regions copy region 0, so every level holds four
        // entities: three rocks and a chest.
        for (auto& region : regions)
            region.entities.push_back({kChest, {10, 1, 10}});
        for (int r = 2; r < 5; ++r) {
            WorldGenerator::Region extra = regions[0];
            extra.level = "levels/t/r" + std::to_string(r) + ".lvl";
            extra.offset = IntVec3(64 * r, 0, 0);
            extra.id = RegionId(0x2000u + r, 1, 2, 3);
            regions.push_back(extra);
        }
        std::string error;
        ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/t.wrl", regions, error)) << error;
        ASSERT_TRUE(world.Load("worlds/t.wrl", false));
        // Clears the log so Logged sees only messages from the test itself.
        engine.ClearMessages();
    }
    void TearDown() override
    {
        world.Unload();
        // UINT_MAX drains every pending destroy before the count of live objects is checked.
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), 0u) << "every entity went with its level";
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
        InstanceGroupManager::Destroy();
    }

    // Lists the level's entities, keeping only those made from the given record when one is given.
    static std::vector<WorldTestEntity*> Entities(Level* level, const char* record = nullptr)
    {
        std::vector<Entity*> all;
        level->GetAllEntities(all);
        std::vector<WorldTestEntity*> found;
        for (Entity* e : all)
            if (record == nullptr || std::string(e->GetObjectName()) == record)
                found.push_back(static_cast<WorldTestEntity*>(e));
        return found;
    }

    EditorEngine engine;
    WorldTestData data{engine};
    World& world = engine.MakeWorld();
};

TEST_F(RegionLoading, ABackgroundLoadRunsOnceAndIsFinishedOnTheMainThread)
{
    Region* region = world.GetRegion(1);
    region->BackgroundLoadLevel(false, false);
    // Had the second call loaded again, the level would hold 8 entities rather than 4.
    region->BackgroundLoadLevel(false, false); // ignored while the first runs (or done)
    region->WaitForLoadingToFinish();
    EXPECT_FALSE(region->IsLoading());
    EXPECT_TRUE(region->IsLoadingFinished());
    EXPECT_FALSE(region->IsLevelLoaded()) << "not finished yet";
    Level* level = region->GetLevelPtr();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 4u) << "one load, not two";
    EXPECT_FALSE(level->HasLoadedRenderData());

    int passes = 0;
    // Capped at 10 passes. Exactly 5 are needed before the level counts as loaded and the region
    // is listed as loaded.
    while (!region->IsLevelLoaded() && passes < 10) {
        world.PostLoadPass();
        ++passes;
    }
    EXPECT_EQ(passes, 5) << "one post-load stage a frame";
    EXPECT_EQ(world.GetLoadedRegions(), std::vector<Region*>{region});
    EXPECT_EQ(world.GetRegionById(region->GetId(), true), region);

    // Render data comes by a second load on the thread.
    region->BackgroundLoadLevel(true, false);
    region->WaitForLoadingToFinish();
    EXPECT_TRUE(level->HasLoadedRenderData());
    EXPECT_EQ(region->GetLevelPtr(), level);
    EXPECT_FALSE(engine.Logged("Forcing load"));
}

TEST_F(RegionLoading, UnusedLevelsUnloadAfterTheirRegionsFrameCount)
{
    struct Case {
        int index;
        int unloadsOnCall;
    } cases[] = {{0, 601}, {4, 606}};
    // Each region is loaded and then aged by UpdateUsage calls alone until its level goes. The
    // counts differ per region, and the unload saves the level's state.
    for (const Case& c : cases) {
        Region* region = world.GetRegion(c.index);
        ASSERT_TRUE(region->LoadLevel(false));
        int calls = 0;
        while (region->GetLevelPtr() != nullptr && calls < 1000) {
            region->UpdateUsage();
            ++calls;
        }
        EXPECT_EQ(calls, c.unloadsOnCall) << "region " << c.index;
        EXPECT_TRUE(region->HasSavedState());
    }
    Region* prepared = world.GetRegion(2);
    ASSERT_TRUE(prepared->LoadLevel(false));
    // After PrepareUnload the level goes much sooner: the expected count works out to 16 calls,
    // against 601 without it.
    prepared->PrepareUnload();
    int calls = 0;
    while (prepared->GetLevelPtr() != nullptr && calls < 100) {
        prepared->UpdateUsage();
        ++calls;
    }
    EXPECT_EQ(calls, ((2 * 7) % 23) + 2);
}

TEST_F(RegionLoading, StateOutlivesAnUnloadAndAnUnloadWithoutStateBringsBackTheFile)
{
    Region* region = world.GetRegion(0);
    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(Entities(level, kChest).size(), 1u);
    WorldTestEntity* chest = Entities(level, kChest)[0];
    chest->health = 5;
    // The chest's state changes in health and position, so the reload can show which copy is used.
    world.SetCoords(chest, WorldCoords(region, Coords::Translation({40, 1, 40})));
    WorldTestEntity* rock = Entities(level, kRock)[0];
    // The rock is removed from the world before it is destroyed.
    world.RemoveEntity(rock); // a rock taken away stays away only if it kept state; rocks do not
    ObjectManager::Get()->DestroyObjectEx(rock, __FILE__, __LINE__);

    region->UnloadLevel(true);
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    EXPECT_TRUE(region->HasSavedState());
    EXPECT_TRUE(engine.Logged("Saved level state levels/t/a.lvl"));

    // Loading again takes the saved state and uses it up. The saved chest replaces the file's
    // chest, while the rocks, which keep no state, all come back from the file.
    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(region->HasSavedState()) << "the kept state is used up";
    const auto chests = Entities(level, kChest);
    ASSERT_EQ(chests.size(), 1u) << "the file's chest is replaced by the saved one";
    EXPECT_EQ(chests[0]->health, 5);
    EXPECT_EQ(chests[0]->GetCoords().GetOrigin().GetRegionPosition(), Vec3(40, 1, 40));
    EXPECT_EQ(Entities(level, kRock).size(), 3u) << "rocks come from the file";

    // Unloading without state and loading again gives the file's level, chest included: the used
    // state no longer drops the file's copies.
    region->UnloadLevel(false);
    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    const auto fresh = Entities(level, kChest);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->health, 100);
    EXPECT_EQ(fresh[0]->GetCoords().GetOrigin().GetRegionPosition(), Vec3(10, 1, 10));
}

TEST_F(RegionLoading, TheEditorKeepsAnUnloadedLevelInItsPrivateTemporaryFile)
{
    engine.editor = true;
    Region* region = world.GetRegion(1);
    Level* level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    WorldTestEntity* rock = Entities(level, kRock)[0];
    world.SetCoords(rock, WorldCoords(region, Coords::Translation({50, 2, 50})));
    // In editor mode the unload writes the level to a temporary path of the region's own, and the
    // level file is left alone.
    region->UnloadLevel(true);
    const std::string path = RegionPaths::GetTemporaryLevelPath(region, region->GetName());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(TestSupport::TempFolder::Read(data.folder.File("levels/t/b.lvl")),
              WorldGenerator::LevelFile([] {
                  std::vector<WorldGenerator::Entity> entities =
                      WorldGenerator::TwoRegions("levels/t", kRock, 3)[1].entities;
                  entities.push_back({kChest, {10, 1, 10}});
                  return entities;
              }()))
        << "the level file itself is untouched";

    level = region->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    const auto rocks = Entities(level, kRock);
    EXPECT_TRUE(std::any_of(rocks.begin(), rocks.end(), [](WorldTestEntity* e) {
        return e->GetCoords().GetOrigin().GetRegionPosition() == Vec3(50, 2, 50);
    })) << "the edit came back from the temporary file";
    // The temporary file has the moved rock and the other three entities, four in all, with
    // nothing duplicated from the level file.
    EXPECT_EQ(Entities(level).size(), 4u);
}

TEST_F(RegionLoading, AFailedLoadLeavesNoLevelAndSaysSo)
{
    // A missing level file, and one cut short inside its entity chunk.
    std::filesystem::remove(data.folder.File("levels/t/r3.lvl"));
    const std::string whole = TestSupport::TempFolder::Read(data.folder.File("levels/t/r2.lvl"));
    // Keeping only the first 40 bytes cuts the file inside its entity chunk.
    data.folder.Write("levels/t/r2.lvl", whole.substr(0, 40));
    // Baseline object count, so a failed load can be shown to leave no entity behind.
    const unsigned int objects = ObjectManager::Get()->GetNumObjects();
    for (const int index : {3, 2}) {
        Region* region = world.GetRegion(index);
        const std::string name = region->GetName();
        // Both failure paths run for each region: the threaded load, then GuaranteedGetLevel, and
        // each logs its own message.
        region->BackgroundLoadLevel(true, false);
        region->WaitForLoadingToFinish();
        EXPECT_EQ(region->GetLevelPtr(), nullptr) << name;
        EXPECT_FALSE(region->IsLoading()) << name;
        EXPECT_TRUE(engine.Logged("Couldn't load " + name)) << name;
        EXPECT_EQ(region->GuaranteedGetLevel(false), nullptr) << name;
        EXPECT_TRUE(engine.Logged("Internal Load Level failed on " + name + ".")) << name;
        EXPECT_FALSE(region->IsLevelLoaded()) << name;
        EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), objects) << name << ": no entity made";
    }
    EXPECT_TRUE(engine.Logged("Level chunk 5 (entities) of ")) << "the cut names its chunk";
    // A region whose level file does not exist is refused with -1 and not added.
    EXPECT_EQ(world.AddRegion("levels/t/none.lvl", IntVec3()), -1);
    EXPECT_EQ(world.GetNumRegions(), 5);
}

TEST_F(RegionLoading, EntitiesEnterRegionsOnlyWhereTheyMayAndCarryTheirReplication)
{
    Region* a = world.GetRegion(0);
    Region* b = world.GetRegion(1);
    Level* levelA = a->GuaranteedGetLevel(false);
    ASSERT_NE(levelA, nullptr);

    auto* newcomer = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kRock);
    // Coordinates naming region b are refused by region a, and the entity stays without a region.
    EXPECT_FALSE(a->AddEntity(newcomer, WorldCoords(b, Coords()), false)) << "coordinates of another region";
    EXPECT_EQ(newcomer->GetRegion(), nullptr);
    EXPECT_TRUE(world.AddEntity(newcomer, WorldCoords(a, Coords::Translation({3, 0, 3})), true));
    // An entity that already has a region cannot be added again.
    EXPECT_FALSE(world.AddEntity(newcomer, WorldCoords(a, Coords()), true)) << "already placed";
    levelA->AddEntityToNetworkList(newcomer);

    // Moving into the unloaded b: a plain entity is destroyed, one that stays loads b first.
    auto* stays = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kStays);
    ASSERT_TRUE(world.AddEntity(stays, WorldCoords(a, Coords::Translation({4, 0, 4})), true));
    // b is not loaded, so moving a plain rock into it logs the attempt, queues the rock for
    // deletion and removes it from a's network list.
    world.SetCoords(newcomer, WorldCoords(b, Coords::Translation({1, 0, 1})));
    EXPECT_TRUE(engine.Logged("Entity 'records/test/rock.dbr' tried to move into an unloaded level."));
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(newcomer));
    EXPECT_FALSE(levelA->IsInNetworkList(newcomer));

    levelA->AddEntityToNetworkList(stays);
    // The kStays entity makes b load on the main thread at once, then moves into it, keeping its
    // place in the network list.
    world.SetCoords(stays, WorldCoords(b, Coords::Translation({2, 0, 2})));
    EXPECT_TRUE(b->IsLevelLoaded()) << "loaded on the main thread for it";
    EXPECT_EQ(stays->GetRegion(), b);
    EXPECT_TRUE(b->GetLevelPtr()->IsInNetworkList(stays)) << "replication carries over";
    EXPECT_FALSE(levelA->IsInNetworkList(stays));

    // An entity that asks to be deleted is destroyed when its level is not loaded.
    Region* far = world.GetRegion(4);
    auto* late = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kRock);
    // far is not loaded, so the add fails, the rock is queued for deletion and far stays unloaded.
    EXPECT_FALSE(far->AddEntity(late, WorldCoords(far, Coords()), false));
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(late));
    EXPECT_FALSE(far->IsLevelLoaded());
}

TEST_F(RegionLoading, AWorldTakesALevelMadeBeforeItsRegion)
{
    // The level starts without a region. It gets a 20 by 20 space and a rock, and is post-loaded
    // before any region exists.
    auto level = std::make_unique<Level>(nullptr);
    level->NewSpace(Vec2(20, 20));
    auto* rock = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kRock);
    level->AddEntity(rock, Coords::Translation({3, 0, 4}));
    level->PostLoad(false);
    // The world wraps the level in a new region at the given offset. The level and the rock point
    // at that region, the rock keeps its position, and the region counts as loaded and is last in
    // the loaded list.
    const int index = world.AddRegion(std::move(level), IntVec3(5000, 0, 0));
    Region* region = world.GetRegion(index);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetName(), "Unnamed");
    EXPECT_EQ(region->GetLevelPtr()->GetRegion(), region);
    EXPECT_EQ(rock->GetRegion(), region);
    EXPECT_EQ(rock->GetCoords().GetOrigin().GetRegionPosition(), Vec3(3, 0, 4));
    EXPECT_TRUE(region->IsLevelLoaded());
    EXPECT_EQ(world.GetLoadedRegions().back(), region);
}

} // namespace
} // namespace GAME
