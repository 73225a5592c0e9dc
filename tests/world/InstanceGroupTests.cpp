// Instance groups on a running editor engine: which entities a group type takes, member order,
// child links, picking by the centre, members that move between regions or are destroyed, the
// groups a world unload leaves (none), and what Render hands the primitive drawer.
#include "world/groups/InstanceGroupManager.h"

#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldRay.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/MemoryFile.h"
#include "support/RunningEngine.h"
#include "support/TestEngine.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::RunningEngine;
using TestSupport::WorldTestChest;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;
using Tools::ShaderFileWriter;
using Tools::WorldGenerator;

// An editor engine with two regions side by side (a at the origin, b 64 units along x), both
// levels loaded, and the group types "spawn" (any test entity) and "chests" (chests only).
class GroupsInTheEditor : public ::testing::Test {
protected:
    // The engine starts on in-memory files: the test database and the basic and overlay shaders
    // written for every generation. The Render test below needs the overlay shader to exist.
    GroupsInTheEditor()
        : running({{"database.arz", WorldTestData::BuildDatabase()},
                   {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                   {"Shaders/Overlay.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())}})
    {
        std::string error;
        // A two-region world is generated into the data folder; if writing fails, the reason comes
        // back in error.
        const bool written = WorldGenerator::WriteWorld(running.Folder().File("data"), "worlds/g.wrl",
                                                        WorldGenerator::TwoRegions("levels/g", kRock, 0), error);
        EXPECT_TRUE(written) << error;
        EXPECT_TRUE(World().Load("worlds/g.wrl", false));
        // Regions 0 and 1 are the two the generator wrote. Cases reach them only through a and b,
        // which are fetched again after every case.
        a = World().GetRegion(0);
        b = World().GetRegion(1);
        // Both levels must be loaded before entities can be placed in either region.
        EXPECT_TRUE(a->LoadLevel(false));
        EXPECT_TRUE(b->LoadLevel(false));
        // Types are registered in this order, so "spawn" has key index 0 and "chests" 1; the type
        // list, GetKeyIndex and the type a new group takes all depend on it.
        groups.AddGroupAffiliation("spawn", &WorldTestEntity::classInfo);
        groups.AddGroupAffiliation("chests", &WorldTestChest::classInfo);
    }

    // The method named World hides the type World inside the class, so the return type is written
    // with its namespace.
    GAME::World& World() { return *running.Engine().GetWorld(); }

    // The entity is returned even when adding it to the world fails; that failure shows only as a
    // non-fatal expectation.
    WorldTestEntity* Place(Region* region, const char* record, const Vec3& at)
    {
        auto* entity = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(record);
        EXPECT_TRUE(World().AddEntity(entity, WorldCoords(region, Coords::Translation(at)), true));
        return entity;
    }
    // New groups go to the end of the manager's list, so after DeleteAllGroups a case's groups are
    // numbered in the order it makes them. DeleteGroup(1) and the picking results count on that.
    InstanceGroup* Group(const char* name, const char* type)
    {
        InstanceGroup* group = groups.CreateNewGroup();
        group->SetType(type);
        group->SetName(name);
        return group;
    }
    // The entity leaves the world before the object manager destroys it; the destroyed-member case
    // checks that afterwards no group lists its id.
    void Destroy(Entity* entity)
    {
        World().RemoveEntity(entity);
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    }

    // Members are built in declaration order, so the running engine exists before the group
    // manager's instance is fetched for groups.
    RunningEngine running;
    InstanceGroupManager& groups = *InstanceGroupManager::Get();
    // Set in the constructor and fetched again after every case, since a case may reload the world
    // or unload a level.
    Region* a = nullptr;
    Region* b = nullptr;
};

// Each case runs its check; then every group is deleted and the world and both levels are brought
// back, so no case sees another's groups or entities.
TEST_F(GroupsInTheEditor, GroupBehaviourTable)
{
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"group types take their classes and the classes derived from them",
         [&] {
             // Each row places one entity at (10, 0, 10) into a fresh group. The count is 1 when
             // the group's type accepts the record's class and 0 otherwise; "none" is not a
             // registered type, so it takes nothing.
             struct Row {
                 const char* type;
                 const char* record;
                 bool taken;
             } rows[] = {{"spawn", kRock, true},    {"spawn", kChest, true},  {"chests", kChest, true},
                         {"chests", kRock, false},  {"none", kRock, false}};
             for (const Row& row : rows) {
                 InstanceGroup* group = Group("filter", row.type);
                 group->AddEntity(Place(a, row.record, {10, 0, 10}));
                 EXPECT_EQ(group->GetNumID(), row.taken ? 1 : 0) << row.type << " " << row.record;
             }
             std::vector<std::string> types;
             groups.GetGroupTypes(types);
             EXPECT_EQ(types, (std::vector<std::string>{"spawn", "chests"})) << "in the order named";
             // GetKeyIndex gives a type's position in the list, and -1 for a name never
             // registered.
             EXPECT_EQ(groups.GetKeyIndex("chests"), 1);
             EXPECT_EQ(groups.GetKeyIndex("none"), -1);
             EXPECT_EQ(groups.CreateNewGroup()->GetType(), "spawn") << "a new group takes the first type";
         }},
        {"adding a member twice keeps one",
         [&] {
             InstanceGroup* group = Group("twice", "spawn");
             WorldTestEntity* rock = Place(a, kRock, {5, 0, 5});
             group->AddEntity(rock);
             // The second add of the same entity is ignored, so one id stays, at index 0.
             group->AddEntity(rock);
             EXPECT_EQ(group->GetNumID(), 1);
             EXPECT_EQ(group->GetID(0), rock->GetUniqueID());
         }},
        {"members move up and down but not past the ends",
         [&] {
             InstanceGroup* group = Group("order", "spawn");
             WorldTestEntity* first = Place(a, kRock, {1, 0, 1});
             // The second member lives in b, so moving it shows that its region data travels with
             // its id.
             WorldTestEntity* second = Place(b, kRock, {2, 0, 2});
             group->AddEntity(first);
             group->AddEntity(second);
             // With two members, index 0 cannot go up, index 1 (the last) cannot go down, and 7 is
             // out of range; each call returns false and leaves the order as it was.
             EXPECT_FALSE(group->MoveEntityUp(0));
             EXPECT_FALSE(group->MoveEntityDown(1));
             EXPECT_FALSE(group->MoveEntityDown(7));
             EXPECT_EQ(group->GetID(0), first->GetUniqueID()) << "nothing changed";
             EXPECT_TRUE(group->MoveEntityUp(1));
             EXPECT_EQ(group->GetID(0), second->GetUniqueID());
             EXPECT_EQ(group->GetEntityData(0).regionId, b->GetId()) << "the data moves with the id";
             // An index past the members gives the default id, not an error.
             EXPECT_TRUE(group->GetID(5) == UniqueId()) << "a checked index";
         }},
        {"deleting a child group drops the link to it",
         [&] {
             InstanceGroup* parent = Group("parent", "spawn");
             InstanceGroup* child = Group("child", "spawn");
             // Adding the same child twice keeps one link.
             parent->AddChild(child);
             parent->AddChild(child);
             ASSERT_EQ(parent->GetNumChildren(), 1u);
             // Index 1 is the child, made second; deleting it also drops the parent's link.
             // Deleting index 5 when one group is left changes nothing.
             groups.DeleteGroup(1);
             EXPECT_EQ(parent->GetNumChildren(), 0u);
             groups.DeleteGroup(5); // out of range: nothing
             EXPECT_EQ(groups.GetNumGroups(), 1);
         }},
        {"picking takes the first group in list order whose centre sphere the ray meets",
         [&] {
             // Both centres lie on the ray along +x at z = 10 in a; the farther one comes first.
             InstanceGroup* far = Group("far", "spawn");
             far->AddEntity(Place(a, kRock, {40, 0, 10}));
             InstanceGroup* near = Group("near", "spawn");
             near->AddEntity(Place(a, kRock, {20, 0, 10}));
             const WorldRay along(WorldVec3(a, {0, 0, 10}), Vec3(1, 0, 0));
             // The first ray passes both centres and list order wins, so the far group, index 0,
             // is picked even though it lies farther along the ray.
             EXPECT_EQ(groups.WorldGroupSelection(along), 0);
             // From b, 64 units along x: the ray is taken into the centre's region.
             const WorldRay fromB(WorldVec3(b, {-34, 0.4f, 10}), Vec3(-1, 0, 0));
             // Worked: (-34, 0.4, 10) in b is (30, 0.4, 10) in a. Pointing along -x, the ray
             // passes 0.4 from the near centre at x 20 and never reaches the far one at x 40,
             // which lies behind its start.
             EXPECT_EQ(groups.WorldGroupSelection(fromB), 1) << "0.4 off the near centre, the far one behind it";
             const WorldRay beside(WorldVec3(a, {0, 0.6f, 10}), Vec3(1, 0, 0));
             // Since 0.4 is met and 0.6 missed, the centre sphere's radius lies between the two.
             EXPECT_EQ(groups.WorldGroupSelection(beside), -1) << "0.6 off both";
             // A ray whose point has no region meets nothing and gives -1.
             EXPECT_EQ(groups.WorldGroupSelection(WorldRay(WorldVec3(), Vec3(1, 0, 0))), -1) << "a ray from nowhere";
         }},
        {"a moved member's data follows it into another region",
         [&] {
             InstanceGroup* group = Group("travellers", "spawn");
             // The rock starts at x 60 in a and moves to (3, 0, 30) in b, world x 67 with b 64
             // units along, so SetCoords takes it across the border.
             WorldTestEntity* rock = Place(a, kRock, {60, 0, 30});
             group->AddEntity(rock);
             World().SetCoords(rock, WorldCoords(b, Coords::Translation({3, 0, 30})));
             ASSERT_EQ(rock->GetRegion(), b);
             // The lookup by id shows the member data kept in step with the move: b's id and the
             // position within b.
             const InstanceGroup::EntityData* data = groups.GetEntityData(rock->GetUniqueID());
             ASSERT_NE(data, nullptr);
             EXPECT_EQ(data->regionId, b->GetId());
             EXPECT_EQ(data->position, Vec3(3, 0, 30));
         }},
        {"a destroyed member leaves every group, one that goes with its level stays",
         [&] {
             InstanceGroup* first = Group("first", "spawn");
             InstanceGroup* second = Group("second", "spawn");
             // Both entities are in both groups, so the check covers every group holding the
             // destroyed one, not just the first.
             WorldTestEntity* doomed = Place(a, kRock, {7, 0, 7});
             WorldTestEntity* kept = Place(a, kRock, {9, 0, 9});
             for (InstanceGroup* group : {first, second}) {
                 group->AddEntity(doomed);
                 group->AddEntity(kept);
             }
             const UniqueId doomedId = doomed->GetUniqueID();
             const UniqueId keptId = kept->GetUniqueID();
             Destroy(doomed);
             for (InstanceGroup* group : {first, second}) {
                 EXPECT_FALSE(group->ListContains(doomedId)) << group->GetName();
                 EXPECT_TRUE(group->ListContains(keptId)) << group->GetName();
             }
             // Unloading a's level with true, then flushing pending destructions, does not drop
             // kept from the group, and its recorded region stays a.
             a->UnloadLevel(true);
             ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
             EXPECT_TRUE(first->ListContains(keptId)) << "its level brings it back";
             EXPECT_EQ(first->GetEntityData(keptId)->regionId, a->GetId());
         }},
        {"after unloading, a world without groups of its own has none",
         [&] {
             // A group made before loading is gone after the world loads again, and one made after
             // is gone after Unload; this world brings no groups with it.
             Group("left over", "spawn");
             ASSERT_TRUE(World().Load("worlds/g.wrl", false));
             EXPECT_EQ(groups.GetNumGroups(), 0);
             Group("left over", "spawn");
             World().Unload();
             EXPECT_EQ(groups.GetNumGroups(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
        groups.DeleteAllGroups();
        // Only the unload case leaves fewer than two regions; then the world is loaded again
        // before the regions are fetched and their levels loaded anew.
        if (World().GetNumRegions() < 2) {
            ASSERT_TRUE(World().Load("worlds/g.wrl", false));
        }
        a = World().GetRegion(0);
        b = World().GetRegion(1);
        ASSERT_TRUE(a->LoadLevel(false));
        ASSERT_TRUE(b->LoadLevel(false));
    }
}

// Render: a box round each live member and a line from it to the centre (lines), the disc at the
// centre, then an arrow to the child (shaft, outline, head, outline), in the selection's colour.
TEST_F(GroupsInTheEditor, RenderHandsTheDrawerBoxesLinesTheCentreAndArrows)
{
    InstanceGroup* group = Group("drawn", "spawn");
    group->AddEntity(Place(a, kRock, {10, 0, 10}));
    group->AddEntity(Place(b, kRock, {4, 0, 10})); // 68 along x, seen from a
    InstanceGroup* child = Group("child", "spawn");
    child->AddEntity(Place(a, kRock, {30, 0, 40}));
    group->AddChild(child);
    // Worked: the members sit at x 10 in a and at x 68 seen from a, so the centre lies midway at x
    // 39, reported in region a.
    EXPECT_EQ(group->GetCenter().GetRegion(), a);
    EXPECT_EQ(group->GetCenter().GetRegionPosition(), Vec3(39, 0, 10));

    // The overlay shader is made available before drawing, and the recorded calls are cleared so
    // only Render's draws are counted.
    GraphicsShader2* overlay = running.Graphics().GetOverlayShader();
    ASSERT_NE(overlay, nullptr);
    overlay->EnsureAvailable();
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    running.Control().ClearCalls();
    {
        // The drawer lives in its own scope, so it is gone before the recorded calls are read.
        GraphicsPrimitiveDrawer drawer(canvas);
        // Rendering from region a with the selection flag set; the colour check below expects the
        // selected red.
        group->Render(a, drawer, true);
    }
    struct Draw {
        RenderPrimitiveType type;
        int vertices;
        int primitives;
    };
    // Worked for the first batch: two member boxes of 12 edges each make 2 × 24 vertices, and one
    // line from each member to the centre adds 2 × 2, giving 52 vertices and 26 lines.
    const Draw expected[] = {{RENDER_PRIMITIVE_LINE_LIST, 2 * 24 + 2 * 2, 26},
                             {RENDER_PRIMITIVE_TRIANGLE_LIST, 23 * 3 + 3, 24},
                             {RENDER_PRIMITIVE_LINE_LIST, 6, 3},
                             {RENDER_PRIMITIVE_TRIANGLE_LIST, 3, 1},
                             {RENDER_PRIMITIVE_LINE_LIST, 6, 3}};
    // Each recorded DrawDynamic call carries the primitive type, the vertex count and the
    // primitive count as its arguments 1, 2 and 3.
    const std::vector<SoftRenderCall> draws = running.Control().GetCalls("DrawDynamic");
    ASSERT_EQ(draws.size(), std::size(expected));
    for (std::size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].Int(1), expected[i].type) << i;
        EXPECT_EQ(draws[i].Int(2), expected[i].vertices) << i;
        EXPECT_EQ(draws[i].Int(3), expected[i].primitives) << i;
    }
    // The last batch, the arrow head's outline, ends at the child's centre in the selected red.
    RenderDynamicVertexBuffer* buffer = canvas.GetDynamicVertexBuffer();
    const auto* vertices = static_cast<const GraphicsPrimitiveDrawer::Vertex*>(
        buffer->Lock(6 * sizeof(GraphicsPrimitiveDrawer::Vertex)));
    ASSERT_NE(vertices, nullptr);
    // The child's only member is at (30, 0, 40), so its centre is there too.
    EXPECT_EQ(vertices[0].position[0], 30.0f);
    EXPECT_EQ(vertices[0].position[2], 40.0f);
    // Worked: 0.85 × 255 = 216.75, stored as 217 in channel 2, which holds red in this vertex
    // layout; green is 0.
    EXPECT_EQ(vertices[0].colour[2], 217) << "0.85 red";
    EXPECT_EQ(vertices[0].colour[1], 0);
    buffer->Unlock();

    // The members' places were recorded again as they were drawn.
    EXPECT_EQ(group->GetEntityData(1).regionId, b->GetId());
    EXPECT_EQ(group->GetEntityData(1).position, Vec3(4, 0, 10));
}

// The editor's loading threads report the entities they place while the main thread edits the
// groups: a level of members loads on its thread again and again while the main thread makes,
// deletes and walks groups under the group-list lock.
class GroupsWhileLoading : public ::testing::Test {
protected:
    class EditorEngine : public TestSupport::TestEngine {
    public:
        // An engine that reports editor mode, the mode in which the loading thread hands placed
        // entities to the groups.
        bool IsEditorMode() const override { return true; }
    };

    // The members written into region 0's level and listed in the one saved group.
    static constexpr int kMembers = 60;

    void SetUp() override
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/l", kRock, 0);
        // Region 0 gets 60 rocks at (i, 0, 5) with ids built from i + 1, the same ids the group
        // payload lists below.
        for (int i = 0; i < kMembers; ++i)
            regions[0].entities.push_back({kRock, Vec3(float(i), 0, 5), UniqueId(i + 1, 0, 0, 7)});
        std::string error;
        ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/l.wrl", regions, error)) << error;
        ASSERT_TRUE(world.Load("worlds/l.wrl", false));

        // One group of every member, last seen nowhere.
        ChunkedBinaryWriter payload(64);
        // The group payload is written by hand: three leading words, the group's name and type,
        // its member count, then for each member an id, an empty region id and a zero position,
        // and finally a fresh id and a zero word.
        payload.WriteUInt32(0);
        payload.WriteUInt32(1);
        payload.WriteUInt32(2);
        payload.WriteString("members");
        payload.WriteString("spawn");
        payload.WriteUInt32(kMembers);
        for (int i = 0; i < kMembers; ++i) {
            payload.WriteUniqueId(UniqueId(i + 1, 0, 0, 7));
            RegionId().Write(payload);
            payload.WriteVec3(Vec3());
        }
        payload.WriteUniqueId(UniqueId::Generate());
        payload.WriteUInt32(0);
        // The payload goes through a file in memory and comes back as bytes for the reader; Load
        // must accept it before the test runs.
        TestSupport::MemoryFile bytes;
        ASSERT_TRUE(payload.WriteToFile(bytes));
        BinaryReader reader(bytes.bytes.data(), bytes.bytes.size());
        ASSERT_TRUE(InstanceGroupManager::Get()->Load(reader, false));
    }
    void TearDown() override
    {
        // The world is unloaded and pending objects destroyed before the singletons go; the group
        // manager is destroyed last.
        world.Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
        InstanceGroupManager::Destroy();
    }

    // Declaration order builds the engine first, then the test data and the world that take it.
    EditorEngine engine;
    WorldTestData data{engine};
    GAME::World& world = engine.MakeWorld();
};

TEST_F(GroupsWhileLoading, TheLoadingThreadUpdatesMembersWhileTheMainThreadEditsGroups)
{
    InstanceGroupManager& groups = *InstanceGroupManager::Get();
    Region* region = world.GetRegion(0);
    // Four rounds load and unload the same level, so the members are reported again each time.
    for (int round = 0; round < 4; ++round) {
        // The level loads on a background thread while the loop below runs on this one.
        region->BackgroundLoadLevel(false, false);
        int walked = 0;
        // The loop keeps editing until the load ends, and runs at least 20 times, so the main
        // thread's edits overlap the load even when it is quick.
        while (region->IsLoading() || walked < 20) {
            // A scratch group is made outside the lock and the newest group is deleted afterwards,
            // so each pass leaves the list as it found it.
            InstanceGroup* scratch = groups.CreateNewGroup();
            scratch->SetName("scratch");
            // The walk over every group and member reads entity data only between LockGroupList
            // and UnlockGroupList.
            groups.LockGroupList();
            for (int g = 0; g < groups.GetNumGroups(); ++g) {
                const InstanceGroup* group = groups.GetGroup(g);
                for (int i = 0; i < group->GetNumID(); ++i)
                    static_cast<void>(group->GetEntityData(i).position.x);
            }
            groups.UnlockGroupList();
            groups.DeleteGroup(groups.GetNumGroups() - 1);
            ++walked;
        }
        // After the wait, the level holds all 60 members.
        region->WaitForLoadingToFinish();
        ASSERT_NE(region->GetLevelPtr(), nullptr);
        EXPECT_EQ(region->GetLevelPtr()->GetNumEntities(), std::size_t(kMembers));

        // Only the loaded group is left, since every scratch group was deleted.
        ASSERT_EQ(groups.GetNumGroups(), 1);
        const InstanceGroup* members = groups.GetGroup(0);
        ASSERT_EQ(members->GetNumID(), kMembers);
        // The loading thread replaced each member's empty region and zero position with region 0
        // and (i, 0, 5).
        for (int i = 0; i < kMembers; ++i) {
            EXPECT_EQ(members->GetEntityData(i).regionId, region->GetId()) << i;
            EXPECT_EQ(members->GetEntityData(i).position, Vec3(float(i), 0, 5)) << i;
        }
        // Unloading with false and flushing pending objects leaves all 60 ids listed.
        region->UnloadLevel(false);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        EXPECT_EQ(members->GetNumID(), kMembers) << "members that go with their level stay";
    }
}

} // namespace
} // namespace GAME
