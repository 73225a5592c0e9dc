/*
 * Tests how a Level keeps entities in its spatial tree, destroys them in bounded batches, keeps
 * its replication list in order, answers frustum queries, and runs staged PostLoad and Unload
 * passes. The LevelBehaviour fixture adds a test region to a fresh world and gives each level a 64
 * x 64 space. TearDown unloads the level before the world and flushes pending objects before the
 * object manager, id map and path finder singletons are destroyed, so counts such as deleted
 * objects start from zero in each test. The last test runs a level on a network client whose
 * controller reports a replication generation.
 */
#include "core/math/Frustum.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/pathing/PathFinder.h"
#include "net/NetworkControllerBase.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/LevelNetworkList.h"
#include "world/regions/Region.h"

#include "support/PathMeshFaces.h"
#include "support/PathWorld.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;

// Shorthand for the object manager singleton, which TearDown destroys after each test.
ObjectManager& Objects()
{
    return *ObjectManager::Get();
}

// The frustum of the box [x0, x1] x [-1000, 1000] x [z0, z1].
Frustum Around(float x0, float x1, float z0, float z1)
{
    // Each pair of planes bounds one axis, and the y pair sits at plus and minus 1000, so height
    // never keeps an entity out of the box.
    Frustum f;
    f.planes = {Plane({1, 0, 0}, -x0), Plane({-1, 0, 0}, x1), Plane({0, 0, 1}, -z0), Plane({0, 0, -1}, z1),
                Plane({0, 1, 0}, 1000), Plane({0, -1, 0}, 1000)};
    return f;
}

class LevelBehaviour : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with an empty tree over a 64 x 64 space, in a region placed at the
        // origin.
        region = TestSupport::AddTestRegion(engine.MakeWorld(), "levels/behaviour.lvl", IntVec3());
        level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64, 64));
    }
    void TearDown() override
    {
        // The check lets TearDown run even when SetUp stopped before the level was made.
        if (level != nullptr)
            level->Unload(false);
        level.reset();
        engine.GetWorld()->Unload();
        Objects().DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    // Placed entities are destroyed later by the level's unload, while entities a test never
    // places must be destroyed by the test itself.
    WorldTestEntity* Place(const char* record, const Vec3& at)
    {
        auto* entity = Objects().CreateObjectFromFile<WorldTestEntity>(record);
        level->AddEntity(entity, Coords::Translation(at));
        return entity;
    }

    // The engine is declared first so that it already exists when the test data that takes it is
    // built.
    TestEngine engine;
    WorldTestData data{engine};
    Region* region = nullptr;
    std::unique_ptr<Level> level;
};

TEST_F(LevelBehaviour, EntitiesAreAddedMovedAndRemovedThroughTheTree)
{
    WorldTestEntity* rock = Place(kRock, {10, 0, 10});
    EXPECT_EQ(rock->added, 1);
    EXPECT_TRUE(rock->IsInSpace());
    EXPECT_EQ(rock->GetRegion(), region);
    EXPECT_EQ(rock->GetRegionBoundingBox().center, Vec3(10, 0, 10));
    EXPECT_EQ(level->GetNumEntities(), 1u);

    level->MoveEntity(rock, Coords::Translation({-40, 0, 30}));
    EXPECT_EQ(rock->moved, 1);
    std::vector<Entity*> seen;
    // A 2-unit box around the new position (-40, 30) finds the rock only if MoveEntity refiled it
    // in the tree.
    const Frustum there = Around(-41, -39, 29, 31);
    level->GetEntitiesInFrustum(seen, &there, 1, false);
    EXPECT_EQ(seen, std::vector<Entity*>{rock});

    EXPECT_TRUE(level->HasEntity(*rock));
    // HasEntity matches on the record, so a fresh kRock that was never placed still counts while
    // kBig does not.
    WorldTestEntity* other = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);
    EXPECT_TRUE(level->HasEntity(*other)) << "the same record";
    WorldTestEntity* big = Objects().CreateObjectFromFile<WorldTestEntity>(kBig);
    EXPECT_FALSE(level->HasEntity(*big));
    Objects().DestroyObjectEx(other, __FILE__, __LINE__);
    Objects().DestroyObjectEx(big, __FILE__, __LINE__);

    level->RemoveEntity(rock);
    EXPECT_EQ(rock->removed, 1);
    EXPECT_FALSE(rock->IsInSpace());
    EXPECT_EQ(rock->GetRegion(), nullptr);
    EXPECT_EQ(level->GetNumEntities(), 0u);
    Objects().DestroyObjectEx(rock, __FILE__, __LINE__);
}

TEST_F(LevelBehaviour, BoundedDestructionTakesEightAtATimeAndEndsWithAnEmptyCall)
{
    for (int i = 0; i < 20; ++i)
        Place(kRock, {float(i), 0, 0});
    // With 20 entities and batches of 8, the counts go 20 → 12 → 4 → 0, each call returning false,
    // and only the fourth call, which finds nothing, returns true.
    const unsigned int expected[] = {12, 4, 0};
    for (unsigned int left : expected) {
        EXPECT_FALSE(level->DestroyAllEntities(8));
        EXPECT_EQ(level->GetNumEntities(), left);
    }
    EXPECT_TRUE(level->DestroyAllEntities(8));
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 20u) << "destroyed through the object manager";
    // A bound of -1 on an already empty level returns true at once.
    EXPECT_TRUE(level->DestroyAllEntities(-1));
}

// Batches take the entities in the tree's walk order, each once, and leave no node behind.
TEST_F(LevelBehaviour, DestructionBatchesTakeEntitiesInWalkOrder)
{
    // X runs from -50 to 48 in steps of 2 and z over seven rows, so the entities spread over
    // several tree nodes.
    for (int i = 0; i < 50; ++i)
        Place(kRock, {float(i * 2 - 50), 0, float(i % 7) * 9 - 30});
    std::vector<Entity*> order;
    level->GetAllEntities(order);
    ASSERT_EQ(order.size(), 50u);
    // After k calls the first min(8k, 50) entities of the walk are gone (8, 16, … 48, then 50), so
    // seven calls return false and an eighth, empty one ends the loop; each batch must take
    // exactly the next slice.
    for (std::size_t done = 0; !level->DestroyAllEntities(8);) {
        done = std::min<std::size_t>(done + 8, order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(static_cast<WorldTestEntity*>(order[i])->removed, i < done ? 1 : 0) << "entity " << i;
    }
    EXPECT_EQ(level->GetNumEntities(), 0u);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 50u);
    EXPECT_FALSE(level->GetSpace()->GetRoot().HasChildren()) << "no node outlives its entities";
}

// A whole unload takes every entity once, off the tree and the replication list, and leaves the
// replicated entities of other levels where they were, in their order.
TEST_F(LevelBehaviour, DestroyingEverythingTakesEachEntityOnceAndClearsItsReplication)
{
    std::vector<WorldTestEntity*> placed;
    // Every fifth entity is big, and they lie in five rows of 60 at z = -50, -30, -10, 10 and 30,
    // so entities of both sizes reach many nodes.
    for (int i = 0; i < 300; ++i)
        placed.push_back(Place(i % 5 == 0 ? kBig : kRock, {float(i % 60) * 2 - 60, 0, float(i / 60) * 20 - 50}));
    // These two are never placed, and they go into the list before and after the placed entries,
    // so the unload has to remove entries from the middle while keeping the rest.
    WorldTestEntity* outsideA = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);
    WorldTestEntity* outsideB = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);
    level->AddEntityToNetworkList(outsideA);
    // Every third placed entity is replicated, which makes 100 list entries among the placed ones.
    for (std::size_t i = 0; i < placed.size(); i += 3)
        level->AddEntityToNetworkList(placed[i]);
    level->AddEntityToNetworkList(outsideB);

    EXPECT_TRUE(level->DestroyAllEntities(-1));
    EXPECT_EQ(level->GetNumEntities(), 0u);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), placed.size());
    EXPECT_EQ(level->GetSpace()->GetFirstObject(), nullptr);
    EXPECT_FALSE(level->GetSpace()->GetRoot().HasChildren());
    for (const WorldTestEntity* entity : placed) {
        EXPECT_EQ(entity->removed, 1);
        EXPECT_FALSE(entity->IsInSpace());
        EXPECT_EQ(entity->GetRegion(), nullptr);
        EXPECT_TRUE(Objects().IsObjectOnDeletedList(entity));
        EXPECT_FALSE(level->IsInNetworkList(entity));
    }
    EXPECT_TRUE(level->IsInNetworkList(outsideA));
    EXPECT_TRUE(level->IsInNetworkList(outsideB));
    EXPECT_TRUE(level->DestroyAllEntities(-1)) << "nothing left: harmless";

    WorldTestEntity* after = Place(kRock, {1, 0, 1});
    EXPECT_EQ(level->GetNumEntities(), 1u) << "the emptied level takes entities again";
    EXPECT_TRUE(after->IsInSpace());
    // Both outside entities leave the list before they are destroyed, so the list never holds a
    // destroyed entity.
    level->RemoveEntityFromNetworkList(outsideA);
    level->RemoveEntityFromNetworkList(outsideB);
    Objects().DestroyObjectEx(outsideA, __FILE__, __LINE__);
    Objects().DestroyObjectEx(outsideB, __FILE__, __LINE__);
}

// The replication list keeps the order entities came in through removals (which leave holes
// that are closed from time to time), refused doubles and removals of whole sorted batches.
TEST_F(LevelBehaviour, TheReplicationListKeepsItsOrder)
{
    std::vector<Entity*> entities;
    for (int i = 0; i < 200; ++i)
        entities.push_back(Objects().CreateObjectFromFile<WorldTestEntity>(kRock));
    // The list is tested on its own, with no level involved.
    LevelNetworkList list;
    for (Entity* entity : entities)
        EXPECT_TRUE(list.Add(entity));
    // A repeated add is refused and the size stays at 200.
    EXPECT_FALSE(list.Add(entities[7]));
    EXPECT_EQ(list.Size(), entities.size());

    std::vector<Entity*> expected;
    // Every fourth entity stays (50 entries), and each removed one must refuse a second removal.
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (i % 4 == 0) {
            expected.push_back(entities[i]);
            continue;
        }
        EXPECT_TRUE(list.Remove(entities[i]));
        EXPECT_FALSE(list.Remove(entities[i])) << "already out";
    }
    EXPECT_EQ(list.GetEntities(), expected);
    // A re-added entity goes to the end, not back into its old place.
    EXPECT_TRUE(list.Add(entities[1])) << "a removed entity comes back at the end";
    expected.push_back(entities[1]);
    EXPECT_EQ(list.GetEntities(), expected);
    for (std::size_t i = 0; i < entities.size(); ++i)
        EXPECT_EQ(list.Contains(entities[i]), i % 4 == 0 || i == 1) << "entity " << i;

    // The batch is sorted by pointer value to match RemoveSorted's input; entities[3] is already
    // out, so this also checks that absent entries are passed over, leaving 0, 40 and 1 to remove.
    std::vector<Entity*> batch{entities[0], entities[40], entities[1], entities[3]}; // entities[3] is out
    std::sort(batch.begin(), batch.end(), std::less<>());
    list.RemoveSorted(batch);
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [&](Entity* e) { return std::find(batch.begin(), batch.end(), e) != batch.end(); }),
                   expected.end());
    EXPECT_EQ(list.GetEntities(), expected);
    EXPECT_EQ(list.Size(), expected.size());
    // Everything but the front entry is removed one at a time, so the final batch meets a list
    // with a single entity in it.
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_TRUE(list.Remove(expected[i]));
    // A batch that takes everything left (and one that is out) empties the list for good.
    std::vector<Entity*> rest{expected.front(), entities[3]};
    std::sort(rest.begin(), rest.end(), std::less<>());
    list.RemoveSorted(rest);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(list.GetEntities().empty());
    // An emptied list takes new entries again.
    EXPECT_TRUE(list.Add(entities[3]));
    EXPECT_EQ(list.GetEntities(), std::vector<Entity*>{entities[3]});
    for (Entity* entity : entities)
        Objects().DestroyObjectEx(entity, __FILE__, __LINE__);
}

// Frustum walks give what a plain loop over every entity gives, on many random views of a level
// of entities of every size, some as large as the level and some points.
TEST_F(LevelBehaviour, FrustumWalksFindWhatAPlainLoopFinds)
{
    // The fixed seed makes any failing view repeat on every run.
    std::mt19937 random(6610);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto across = [&](float half) { return (unit(random) * 2.0f - 1.0f) * half; };
    std::vector<WorldTestEntity*> entities;
    for (int i = 0; i < 10000; ++i) {
        auto* entity = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);
        const float r = unit(random);
        // About 5% of the entities are points of size 0, 85% are 0.1 to 2.1, and 10% are 5 to 65,
        // which is near the level's own scale.
        entity->size = r < 0.05f ? 0.0f : (r < 0.9f ? 0.1f + 2.0f * unit(random) : 5.0f + 60.0f * unit(random));
        ASSERT_TRUE(level->AddEntity(entity, Coords::Translation({across(70), across(10), across(70)})));
        entities.push_back(entity);
    }
    std::vector<Entity*> found;
    for (int view = 0; view < 1000; ++view) {
        const Vec3 eye(across(80), 2.0f + 20.0f * unit(random), across(80));
        // The small x offset keeps the direction from ever being exactly straight down, which
        // would be parallel to the up vector given to LookAt.
        const Vec3 direction = Vec3(across(1), -unit(random), across(1)) + Vec3(0.01f, 0, 0);
        const Frustum frustum =
            TestSupport::ViewFrustum(Coords::LookAt(eye, eye + direction, {0, 1, 0}), 5.0f + 150.0f * unit(random));
        // Odd views ask for the exact test, and the plain loop below then applies
        // IntersectsFrustumExact too.
        const bool exact = view % 2 == 1;
        found.clear();
        level->GetEntitiesInFrustum(found, &frustum, 1, exact, nullptr);
        std::set<Entity*> expected;
        for (WorldTestEntity* entity : entities) {
            const ABBox& box = entity->GetRegionBoundingBox();
            if (box.IntersectsFrustum(frustum) && (!exact || box.IntersectsFrustumExact(frustum)))
                expected.insert(entity);
        }
        // The sizes are compared before the sets because a set would hide an entity that the walk
        // returned twice.
        ASSERT_EQ(found.size(), expected.size()) << "view " << view;
        ASSERT_EQ(std::set<Entity*>(found.begin(), found.end()), expected) << "view " << view;
    }
}

TEST_F(LevelBehaviour, StagedPassesTakeOneStageACallUnlessAskedForAll)
{
    for (int i = 0; i < 20; ++i)
        Place(kRock, {float(i), 0, 0});
    TestSupport::PathMeshFaces floor;
    floor.AddGrid(0, 0, 4, 4, [](float, float) { return 0.0f; });
    floor.Connect();
    ASSERT_TRUE(level->GetPathMesh().BuildFromFaces(TestSupport::PathWorld::MeshBox(IntVec3()), {region},
                                                    floor.Faces(), {}));

    // Calls are counted from 1, so with 20 entities the incremental post-load takes five calls in
    // all.
    int calls = 1;
    while (!level->PostLoad(true))
        ++calls;
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(level->GetPostLoadCalled());
    EXPECT_TRUE(PathFinder::Get()->HasMesh(&level->GetPathMesh()));
    std::vector<Entity*> entities;
    level->GetAllEntities(entities);
    // The first count comes from the AddEntity in Place and the second from the post-load.
    EXPECT_EQ(static_cast<WorldTestEntity*>(entities[0])->added, 2) << "added once more by the post-load";
    EXPECT_TRUE(level->PostLoad(false)) << "done: nothing more";

    calls = 1;
    while (!level->Unload(true))
        ++calls;
    EXPECT_EQ(calls, 6) << "three bounded destructions, the empty one, the mesh, the tree";
    EXPECT_FALSE(level->IsLoaded());
    EXPECT_FALSE(PathFinder::Get()->HasMesh(&level->GetPathMesh()));
    EXPECT_FALSE(level->GetPathMesh().HasMesh());
    EXPECT_TRUE(level->Unload(true)) << "an unloaded level is done at once";

    // A second level on the same region shows that Unload(false) runs every stage, tree included,
    // in one call.
    auto other = std::make_unique<Level>(region);
    other->NewSpace(Vec2(10, 10));
    for (int i = 0; i < 20; ++i)
        other->AddEntity(Objects().CreateObjectFromFile<WorldTestEntity>(kRock), Coords());
    EXPECT_TRUE(other->Unload(false)) << "all stages in one call";
    EXPECT_FALSE(other->IsLoaded());
}

TEST_F(LevelBehaviour, ALevelUnloadedAndLoadedAgainRunsItsPostLoadAgain)
{
    Place(kRock, {5, 0, 5});
    // Saving before the unload keeps a buffer that holds the one rock.
    BinaryWriter file;
    ASSERT_TRUE(level->SaveToBuffer(file));
    ASSERT_TRUE(level->PostLoad(false));
    ASSERT_TRUE(level->Unload(false));
    EXPECT_FALSE(level->GetPostLoadCalled());

    for (const bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        ASSERT_TRUE(level->Load(file.GetBuffer(), file.GetSize(), false));
        EXPECT_FALSE(level->GetPostLoadCalled());
        int calls = 1;
        while (!level->PostLoad(incremental))
            ++calls;
        // A non-incremental post-load finishes in its first call.
        EXPECT_EQ(calls, incremental ? 5 : 1) << "every stage, from the first";
        std::vector<Entity*> entities;
        level->GetAllEntities(entities);
        ASSERT_EQ(entities.size(), 1u);
        EXPECT_EQ(static_cast<WorldTestEntity*>(entities[0])->added, 1) << "the reloaded rock joins the level";
        ASSERT_TRUE(level->Unload(false));
    }
}

TEST_F(LevelBehaviour, PreLoadingReachesEachEntityOnceInTenCalls)
{
    std::vector<WorldTestEntity*> inside;
    for (int i = 0; i < 25; ++i)
        inside.push_back(Place(kRock, {float(i), 0, 5}));
    WorldTestEntity* outside = Place(kRock, {60, 0, 60});
    // The 25 rocks at x 0 to 24 and z 5 lie inside the box x -1 to 30, z 0 to 10, while (60, 60)
    // lies outside it.
    const Frustum view = Around(-1, 30, 0, 10);
    // Ten unforced calls split the preloading among them, and in total each inside entity is
    // reached once.
    for (int call = 0; call < 10; ++call)
        level->PreLoad(&view, 1, false);
    for (WorldTestEntity* e : inside) {
        EXPECT_EQ(e->preloads, 1);
        EXPECT_TRUE(e->InRenderPreLoadFrustum());
    }
    EXPECT_EQ(outside->preloads, 0);
    level->PreLoad(&view, 1, true);
    for (WorldTestEntity* e : inside)
        EXPECT_EQ(e->preloads, 2) << "forced: everyone at once";
}

TEST_F(LevelBehaviour, UpdatesReachEntitiesNearTheViewAndRefileOnesThatGrew)
{
    WorldTestEntity* near = Place(kRock, {10, 0, 10});
    WorldTestEntity* justOutside = Place(kRock, {30, 0, 10}); // within the 15-unit widening
    WorldTestEntity* far = Place(kRock, {60, 0, 60});
    const Frustum view = Around(0, 20, 0, 20);
    // An elapsed time of 0 updates nobody, near entities included.
    level->Update(&view, 1, 0);
    EXPECT_EQ(near->updates, 0) << "no time passed";
    level->Update(&view, 1, 16);
    EXPECT_EQ(near->updates, 1);
    EXPECT_EQ(near->initialUpdates, 1);
    EXPECT_EQ(justOutside->updates, 1);
    EXPECT_EQ(far->updates, 0);

    // An entity whose box grew by more than a unit is filed again, so queries still find it.
    near->growth = 30.0f;
    level->Update(&view, 1, 16);
    std::vector<Entity*> found;
    // The corner is beyond the rock's first box, so the query only finds it if the update filed
    // the grown box again.
    const Frustum corner = Around(35, 38, 35, 38);
    level->GetEntitiesInFrustum(found, &corner, 1, false);
    EXPECT_NE(std::find(found.begin(), found.end(), near), found.end());
}

TEST_F(LevelBehaviour, PlayerRecordsAreLoggedWhenAddedToTheNetworkList)
{
    // The player is never placed; adding it twice logs the add and then a warning, while the
    // rock's add logs nothing.
    auto* player = Objects().CreateObjectFromFile<WorldTestEntity>(kMalePlayer);
    WorldTestEntity* rock = Place(kRock, {1, 0, 1});
    engine.ClearMessages();
    level->AddEntityToNetworkList(player);
    level->AddEntityToNetworkList(player);
    level->AddEntityToNetworkList(rock);
    const auto messages = engine.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].text.find("added to NetworkUpdateList."), std::string::npos);
    EXPECT_NE(messages[1].text.find("added to NetworkUpdateList more than once!."), std::string::npos);
    EXPECT_EQ(messages[1].priority, LOG_WARNING);
    EXPECT_TRUE(level->IsInNetworkList(player));
    level->RemoveEntityFromNetworkList(player);
    EXPECT_FALSE(level->IsInNetworkList(player));
    EXPECT_TRUE(level->IsInNetworkList(rock));

    // The unplaced player is left alone by the level's destruction, so the test destroys it
    // itself.
    level->DestroyAllEntities(-1);
    EXPECT_FALSE(level->IsInNetworkList(rock)) << "a destroyed entity leaves the list";
    Objects().DestroyObjectEx(player, __FILE__, __LINE__);
}

TEST_F(LevelBehaviour, WithoutGroundTheBoxIsTheTreesOrTheDefault)
{
    Level empty(region);
    // A level with no space gives the fixed default box and counts as neither loaded nor
    // underground.
    EXPECT_EQ(empty.GetBoundingBox(), ABBox(Vec3(), Vec3(100, 100, 100)));
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_FALSE(empty.IsUnderground());
    const ABBox box = level->GetBoundingBox();
    // The box of a level with a space follows the tree, so its x extent is the 64 set in SetUp
    // times the tree's looseness.
    EXPECT_FLOAT_EQ(box.extents.x, 64 * SpaceNode<Entity>::kLooseness);
}

// A client updates what it owns, only activates what the server spawns, and deactivates
// replicated entities that left its view when the replication changed.
class GenerationController : public NetworkControllerBase {
public:
    void ProcessPacket(NetPacket*) override {}
    void HostDisconnected(int) override {}
    void AddEntity(int, Entity*) override {}
    void RemoveEntities(int, const std::vector<Entity*>&) override {}
    // The level reads this value, and changing it is how the test signals a replication change;
    // every other override does nothing.
    unsigned int GetReplicationGeneration() const override { return generation; }
    unsigned int generation = 0;
};

TEST(LevelOnAClient, ServerSpawnedEntitiesAreActivatedAndReplicationChangesDeactivate)
{
    TestEngine engine;
    WorldTestData data(engine);
    data.StartEngine();
    GenerationController controller;
    // The controller is set before the engine becomes a client, and it stays on the stack for as
    // long as the level runs.
    engine.SetNetworkController(&controller);
    engine.SetAsNetworkClient();
    Region* region = TestSupport::AddTestRegion(engine.MakeWorld(), "levels/client.lvl", IntVec3());
    Level level(region);
    level.NewSpace(Vec2(64, 64));
    auto place = [&](const char* record, const Vec3& at) {
        auto* e = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(record);
        level.AddEntity(e, Coords::Translation(at));
        return e;
    };
    WorldTestEntity* own = place(kRock, {5, 0, 5});
    WorldTestEntity* spawnedInView = place(kMonster, {6, 0, 6});
    WorldTestEntity* replicatedAway = place(kMonster, {60, 0, 60});
    // Only the monsters are replicated; the rock stays out of the network list.
    level.AddEntityToNetworkList(spawnedInView);
    level.AddEntityToNetworkList(replicatedAway);
    const Frustum view = Around(0, 10, 0, 10);

    level.Update(&view, 1, 16);
    EXPECT_EQ(own->updates, 1);
    EXPECT_EQ(spawnedInView->updates, 1) << "through the network list, not the gather";
    EXPECT_EQ(replicatedAway->updates, 1) << "active replicated entities update wherever they are";

    // After the generation changes, the monster inside the view stays active while the one away
    // from it is deactivated.
    controller.generation = 1;
    level.Update(&view, 1, 16);
    EXPECT_TRUE(spawnedInView->IsActivated());
    EXPECT_FALSE(replicatedAway->IsActivated());
    level.Update(&view, 1, 16);
    EXPECT_EQ(replicatedAway->updates, 2) << "inactive: no more updates";
    // The monster in view updated once per frame, three frames in all.
    EXPECT_EQ(spawnedInView->updates, 3);

    // The level is unloaded and the controller detached before the engine shuts down, since the
    // controller goes out of scope with the test.
    level.Unload(false);
    engine.SetNetworkController(nullptr);
    engine.SetAsNetworkStub();
    engine.Shutdown();
}

} // namespace
} // namespace GAME
