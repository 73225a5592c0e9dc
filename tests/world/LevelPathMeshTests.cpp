// Building a level's path mesh: the box around the level, welding and linking the collected
// faces, the faces and obstacle boxes entities give, the levels loaded for a build, and the
// drawing of what a build kept.
#include "core/math/Color.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/Terrain.h"
#include "terrain/grid/GridRegion.h"
#include "world/World.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/Level.h"
#include "world/regions/LevelPathMeshBuilder.h"
#include "world/regions/LevelPathMeshParts.h"
#include "world/regions/PathFaceLinker.h"
#include "world/regions/Region.h"
#include "world/regions/VertexWelder.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/DynamicVertices.h"
#include "support/CollisionMeshData.h"
#include "support/GridFixture.h"
#include "support/MathTestUtil.h"
#include "support/PathShapes.h"
#include "support/RunningEngine.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::CollisionMeshData;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;
using Tools::WorldGenerator;

// Sets only the three corners. Every other PathFace field keeps its default, which the linking
// tests rely on starting as no neighbour.
PathFace Face(const Vec3& a, const Vec3& b, const Vec3& c)
{
    PathFace face;
    face.corners[0] = a;
    face.corners[1] = b;
    face.corners[2] = c;
    return face;
}

// ---------------------------------------------------------------------------------------------
// The box

TEST(LevelPathMeshBox, TheBoxIsTheLevelsBoxWithItsMarginInWholeUnitsHeldInRange)
{
    // The clamp applied to the box's centre and extents.
    constexpr std::int32_t kMax = LevelPathMeshBuilder::kMaxCoordinate;
    const float huge = 1e30f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        ABBox level;
        IntVec3 offset;
        IntVec3 centre;
        IntVec3 extents;
    };
    // In the first case, 0.4 drops to 0 and the offset plus 8 on each axis gives (108, 8, 208),
    // while extents 10 and 2 grow by 8 to 18 and 10. In the second, -20.7 truncates to -20 and
    // then -12, and -8.5 to -8 and then 0. The third and fourth cases hit the clamp from
    // overflowing offsets and from huge or NaN inputs.
    const Case cases[] = {
        {ABBox(Vec3(0.4f, 0, 0), Vec3(10, 2, 10)), IntVec3(100, 0, 200), IntVec3(108, 8, 208), IntVec3(18, 10, 18)},
        // Truncation toward zero on both sides of it.
        {ABBox(Vec3(-20.7f, -8.5f, 0.99f), Vec3(0.49f, 0.5f, 0)), IntVec3(), IntVec3(-12, 0, 8), IntVec3(8, 9, 8)},
        {ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)), IntVec3(INT_MAX, INT_MIN, 0), IntVec3(kMax, -kMax, 8), IntVec3(9, 9, 9)},
        {ABBox(Vec3(huge, -huge, nan), Vec3(huge, -huge, nan)), IntVec3(), IntVec3(kMax, -kMax, 0), IntVec3(kMax, 0, 0)},
    };
    for (const Case& c : cases) {
        const IntABBox box = LevelPathMeshBuilder::ComputeBox(c.level, c.offset);
        EXPECT_EQ(box.center, c.centre) << c.level.center << " at " << c.offset.x;
        EXPECT_EQ(box.extents, c.extents) << c.level.extents;
    }
    // Cells are counted over x and z only: extents 18 give 36 * 36, whatever y is.
    EXPECT_EQ(LevelPathMeshBuilder::CountCells(IntABBox(IntVec3(), IntVec3(18, 10, 18))), 36 * 36);
    EXPECT_EQ(LevelPathMeshBuilder::CountCells(IntABBox(IntVec3(), IntVec3(kMax, 0, kMax))),
              std::int64_t{4} * kMax * kMax)
        << "counted in 64 bits";
}

// ---------------------------------------------------------------------------------------------
// Welding

TEST(VertexWelderTest, PointsStrictlyWithinTheRadiusOfAGroupsFirstPointBecomeTheirMean)
{
    // Welding is measured from a group's first point, with 0.01 as the radius. The diagonal 0.005
    // steps lie 0.00866 apart and weld; 0.006 steps lie 0.0104 apart and do not. The three points
    // near (2, 0, 2) average to (2.001, 0, 2.002).
    struct Case {
        const char* what;
        std::vector<Vec3> points;
        std::vector<Vec3> welded;
    };
    const Case cases[] = {
        {"0.0099 apart", {{0, 0, 0}, {0.0099f, 0, 0}}, {{0.00495f, 0, 0}, {0.00495f, 0, 0}}},
        {"exactly 0.01 apart", {{0, 0, 0}, {0.01f, 0, 0}}, {{0, 0, 0}, {0.01f, 0, 0}}},
        {"0.01 apart along y", {{0, 0, 0}, {0, 0.01f, 0}}, {{0, 0, 0}, {0, 0.01f, 0}}},
        // 0.008 and 0.016: the third is near the second but not the first, so starts its own.
        {"a chain", {{0, 0, 0}, {0.008f, 0, 0}, {0.016f, 0, 0}}, {{0.004f, 0, 0}, {0.004f, 0, 0}, {0.016f, 0, 0}}},
        {"across a cell border", {{0.998f, 3, 3}, {1.004f, 3, 3}}, {{1.001f, 3, 3}, {1.001f, 3, 3}}},
        {"across zero", {{-0.002f, -0.002f, -0.002f}, {0.002f, 0.002f, 0.002f}}, {{0, 0, 0}, {0, 0, 0}}},
        {"diagonal within", {{5, 5, 5}, {5.005f, 5.005f, 5.005f}}, {{5.0025f, 5.0025f, 5.0025f}, {5.0025f, 5.0025f, 5.0025f}}},
        {"diagonal outside", {{5, 5, 5}, {5.006f, 5.006f, 5.006f}}, {{5, 5, 5}, {5.006f, 5.006f, 5.006f}}},
        {"three on one spot with one apart",
         {{2, 0, 2}, {7, 0, 7}, {2.003f, 0, 2}, {2, 0, 2.006f}},
         {{2.001f, 0, 2.002f}, {7, 0, 7}, {2.001f, 0, 2.002f}, {2.001f, 0, 2.002f}}},
        {"far from the origin", {{-3e6f, 0, 3e6f}, {-3e6f, 0, 3e6f}}, {{-3e6f, 0, 3e6f}, {-3e6f, 0, 3e6f}}},
        {"nothing", {}, {}},
    };
    // One welder serves every case, so each Weld must start without the groups of the one before.
    VertexWelder welder;
    for (const Case& c : cases) {
        std::vector<Vec3> points = c.points;
        welder.Weld(points);
        ASSERT_EQ(points.size(), c.welded.size()) << c.what;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Each coordinate must match within 1e-6.
            EXPECT_NEAR(points[i].x, c.welded[i].x, 1e-6f) << c.what << " point " << i;
            EXPECT_NEAR(points[i].y, c.welded[i].y, 1e-6f) << c.what << " point " << i;
            EXPECT_NEAR(points[i].z, c.welded[i].z, 1e-6f) << c.what << " point " << i;
        }
    }
}

TEST(VertexWelderTest, EachPointNamesItsWeldedPointInOrderOfFirstMembers)
{
    // Groups are numbered in the order of their first members: (1, 1, 1) is 0, (4, 4, 4) is 1, (9,
    // 9, 9) is 2.
    std::vector<Vec3> points = {{1, 1, 1}, {4, 4, 4}, {1.001f, 1, 1}, {9, 9, 9}, {4, 4, 4.001f}};
    VertexWelder welder;
    welder.Weld(points);
    EXPECT_EQ(welder.GetIndices(), (std::vector<std::int32_t>{0, 1, 0, 2, 1}));
    EXPECT_EQ(welder.GetWeldedPoints().size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Linking

// Face 0 has its edge 1 from (1, 0, 0) to (1, 0, 1); face 1 has an edge 0 beside it at x = `x`,
// lifted by `lift`, running the same way or reversed.
std::vector<PathFace> TwoFaces(float x, float lift, bool reversed)
{
    // Face 0 keeps the shared edge as its edge 1 (corner 1 to corner 2). In face 1, the same edge
    // is edge 0, corners 0 and 1.
    std::vector<PathFace> faces;
    faces.push_back(Face({0, 0, 0}, {1, 0, 0}, {1, 0, 1}));
    if (reversed)
        faces.push_back(Face({x, lift, 1}, {x, lift, 0}, {2, lift, 0.5f}));
    else
        faces.push_back(Face({x, lift, 0}, {x, lift, 1}, {2, lift, 0.5f}));
    return faces;
}

TEST(PathFaceLinking, EdgesWithin15HundredthsInPlanLinkBothWaysEitherWayRound)
{
    struct Case {
        const char* what;
        float x;
        float lift;
        bool reversed;
        bool linked;
    };
    // 1.012 lies 0.012 from 1.0, inside 0.015, and links; 1.05 does not. Lifts of 0.1 and 0.2 are
    // ignored in the plan distance, and 0.3 is counted. 1.006 lies inside the welder's 0.01.
    const Case cases[] = {
        {"1.0 against 1.012, reversed (not welded, linked)", 1.012f, 0, true, true},
        {"1.0 against 1.012, same way round", 1.012f, 0, false, true},
        {"1.0 against 1.05", 1.05f, 0, true, false},
        {"0.1 higher: height ignored", 1.0f, 0.1f, true, true},
        {"0.2 higher: still ignored", 1.0f, 0.2f, true, true},
        {"0.3 higher: counted", 1.0f, 0.3f, true, false},
        {"within 0.01: welded and linked", 1.006f, 0, false, true},
    };
    for (const Case& c : cases) {
        std::vector<PathFace> faces = TwoFaces(c.x, c.lift, c.reversed);
        // Connect is given no second argument here, only the faces.
        LevelPathMeshBuilder::Connect(faces, nullptr);
        ASSERT_EQ(faces.size(), 2u);
        // Only the shared pair may link: face 0's edge 1 to face 1, and face 1's edge 0 to face 0.
        // Every other edge stays -1.
        const std::int32_t expected0[3] = {-1, c.linked ? 1 : -1, -1};
        const std::int32_t expected1[3] = {c.linked ? 0 : -1, -1, -1};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(faces[0].neighbours[k], expected0[k]) << c.what << ", face 0 edge " << k;
            EXPECT_EQ(faces[1].neighbours[k], expected1[k]) << c.what << ", face 1 edge " << k;
        }
    }
}

TEST(PathFaceLinking, RoundingAndKeysFollowTheRule)
{
    // Rounding truncates each coordinate to hundredths toward zero, so 1.019 gives 1.01 and -1.019
    // gives -1.01.
    EXPECT_EQ(PathFaceLinker::Round(Vec3(1.019f, -1.019f, 2.0f)), Vec3(1.01f, -1.01f, 2.0f));
    // ((2 + 1) * 1000 + 0 + 0) * 1000 + 1 + 0, the same either way round.
    EXPECT_EQ(PathFaceLinker::EdgeKey(Vec3(1, 0, 0), Vec3(2, 0, 1)), 3000001u);
    EXPECT_EQ(PathFaceLinker::EdgeKey(Vec3(2, 0, 1), Vec3(1, 0, 0)), 3000001u);
    // The same formula gives -1 * 1000 * 1000 = -1000000, which wraps in 32 bits to 2^32 -
    // 1000000.
    EXPECT_EQ(PathFaceLinker::EdgeKey(Vec3(-1, 0, 0), Vec3(0, 0, 0)), 0xFFFFFFFFu - 999999u) << "32-bit wrap";
    // 0.003 + 0.004 gives 0.007 with the 0.2 rise dropped; the 0.25 drop is added in whole, giving
    // 0.257.
    EXPECT_FLOAT_EQ(PathFaceLinker::PlanTolerantDistance(Vec3(0, 0, 0), Vec3(0.003f, 0.2f, 0.004f)), 0.007f);
    EXPECT_FLOAT_EQ(PathFaceLinker::PlanTolerantDistance(Vec3(0, 0, 0), Vec3(0.003f, -0.25f, 0.004f)), 0.257f);
}

// The rule itself, pair by pair within each key: what the linker must give on any input.
void LinkPairByPair(std::vector<PathFace>& faces)
{
    // A brute-force reference for the linker. Every edge is filed under its key in a std::map, and
    // every pair under one key is tried. A later matching pair overwrites an earlier link, so with
    // several matches the last pair in key and index order wins.
    struct Edge {
        std::uint32_t face, k;
        Vec3 start, end;
    };
    std::map<std::uint32_t, std::vector<Edge>> byKey;
    for (std::uint32_t f = 0; f < faces.size(); ++f) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            faces[f].neighbours[k] = -1;
            const Vec3 a = PathFaceLinker::Round(faces[f].corners[k]);
            const Vec3 b = PathFaceLinker::Round(faces[f].corners[(k + 1) % 3]);
            byKey[PathFaceLinker::EdgeKey(a, b)].push_back({f, k, a, b});
        }
    }
    // The same 0.015 limit as in the linking cases above.
    const auto near = [](const Vec3& p, const Vec3& q) { return PathFaceLinker::PlanTolerantDistance(p, q) < 0.015f; };
    for (auto& [key, edges] : byKey) {
        for (std::size_t i = 0; i < edges.size(); ++i) {
            for (std::size_t j = i + 1; j < edges.size(); ++j) {
                const Edge& a = edges[i];
                const Edge& b = edges[j];
                // The edges match running the same way or reversed.
                if ((near(a.start, b.start) && near(a.end, b.end)) || (near(a.start, b.end) && near(a.end, b.start))) {
                    faces[a.face].neighbours[a.k] = std::int32_t(b.face);
                    faces[b.face].neighbours[b.k] = std::int32_t(a.face);
                }
            }
        }
    }
}

// Small triangles crowd few keys (many edges share one key), their corners jittered so that some
// edges match and some just miss, with duplicate faces so that later matches overwrite.
TEST(PathFaceLinking, CrowdedKeysGiveWhatThePairByPairRuleGives)
{
    // A fixed seed, so every run builds the same faces.
    std::mt19937 random(7);
    // Two corners jittered by up to 0.012 each can end up 0.024 apart, past 0.015. Some shared
    // edges therefore link and some do not.
    std::uniform_real_distribution<float> jitter(-0.012f, 0.012f);
    std::vector<PathFace> faces;
    // 40 by 40 squares of 0.05, each split into two triangles, which crowds many edges onto few
    // keys.
    const float cell = 0.05f;
    for (int z = 0; z < 40; ++z) {
        for (int x = 0; x < 40; ++x) {
            const float x0 = 3.0f + x * cell, z0 = 5.0f + z * cell;
            const auto corner = [&](float px, float pz) { return Vec3(px + jitter(random), 0.0f, pz + jitter(random)); };
            faces.push_back(Face(corner(x0, z0), corner(x0, z0 + cell), corner(x0 + cell, z0)));
            faces.push_back(Face(corner(x0 + cell, z0), corner(x0, z0 + cell), corner(x0 + cell, z0 + cell)));
            // The copy keeps the same corners, so both faces match the same edges and the
            // overwrite order matters.
            if ((x + z) % 7 == 0)
                faces.push_back(faces.back());
        }
    }
    std::vector<PathFace> expected = faces;
    LinkPairByPair(expected);
    // The linker must match the reference link for link, including which duplicate wins.
    PathFaceLinker().Link(faces);
    int linked = 0;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(faces[f].neighbours[k], expected[f].neighbours[k]) << "face " << f << " edge " << k;
            linked += faces[f].neighbours[k] >= 0;
        }
    }
    // The count is of linked edges, so passing needs more linked edges than half the face count.
    EXPECT_GT(linked, int(faces.size()) / 2) << "the case links many edges";
}

// ---------------------------------------------------------------------------------------------
// Levels in a world

// Two regions side by side (64 units each, their boxes touching), their levels in files; with
// ground, each level is a flat terrain of 64 cells at height 0.
class LevelPathMeshes : public ::testing::Test {
protected:
    // The world is unloaded first, while the object manager, id map, path finder and group manager
    // it uses still exist; they are then destroyed.
    void TearDown() override
    {
        world.Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
        InstanceGroupManager::Destroy();
    }

    // Writes the two-region world into the test data folder and loads it. With ground, each region
    // gets a flat 64-cell terrain of grass.
    void Load(bool ground)
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/p", kRock, 0);
        if (ground) {
            for (auto& region : regions)
                region.ground = WorldGenerator::EditableTerrain(64, 0.0f, {{kGrassType, {}}});
        }
        std::string error;
        ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/p.wrl", regions, error)) << error;
        ASSERT_TRUE(world.Load("worlds/p.wrl", false));
    }

    // Creates a rock of the given size at the point in that level; unlike other helpers,
    // AddEntity's result is not checked.
    WorldTestEntity* Place(Level& level, const Vec3& at, float size = 0.5f)
    {
        auto* entity = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kRock);
        entity->size = size;
        level.AddEntity(entity, Coords::Translation(at));
        return entity;
    }

    // A level counts as registered when the path finder holds its path mesh.
    static bool Registered(Level& level) { return PathFinder::Get()->HasMesh(&level.GetPathMesh()); }

    static std::unique_ptr<Path> Find(int shape, const WorldVec3& from, const WorldVec3& to)
    {
        return std::unique_ptr<Path>(
            PathFinder::Get()->FindPath(shape, from, to, Vec3(1, 0, 0), 1.0f, 0.5f, 0.5f, 2.0f, 1000000));
    }

    // The members are built in this order: data needs the engine, and the world is made by the
    // engine.
    TestEngine engine;
    WorldTestData data{engine};
    World& world = engine.MakeWorld();
};

TEST_F(LevelPathMeshes, NothingWalkableRegistersNothingAndUnloadsOnlyTheLevelsItLoaded)
{
    Load(false);
    Region* own = world.GetRegion(0);
    Region* other = world.GetRegion(1);
    Level* level = own->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    // Region 1's level is not loaded when the test starts.
    ASSERT_EQ(other->GetLevelPtr(), nullptr);

    // With no ground and nothing walkable, the build still returns true.
    EXPECT_TRUE(level->CreatePathMesh());
    EXPECT_FALSE(level->GetPathMesh().HasMesh());
    EXPECT_FALSE(Registered(*level));
    EXPECT_TRUE(level->GetPathMeshParts().faces.empty());
    EXPECT_EQ(other->GetLevelPtr(), nullptr) << "the neighbour loaded for the build went again";
    EXPECT_EQ(own->GetLevelPtr(), level) << "the level itself stays";

    // A neighbour that was there before stays.
    ASSERT_NE(other->GuaranteedGetLevel(false), nullptr);
    // A second build with the neighbour already loaded.
    EXPECT_TRUE(level->CreatePathMesh());
    EXPECT_NE(other->GetLevelPtr(), nullptr);
}

TEST_F(LevelPathMeshes, WalkableEntityFacesAndGroundedBlockersMakeTheMesh)
{
    Load(true);
    Region* own = world.GetRegion(0);
    Level* level = own->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);

    // A floor of 3 x 3 unit squares at height 0.5 standing on the terrain, the squares of its
    // last column not walkable.
    CollisionMeshData floorData = CollisionMeshData::HeightGrid(3, 1.0f, Vec3(-1.5f, 0.0f, -1.5f), [](float, float) {
        return 0.0f;
    });
    // Two faces per square, so f / 2 is the square and (f / 2) % 3 == 2 its third column, given
    // surface 0. The other faces get 6. That leaves 12 of the 18 faces.
    for (std::size_t f = 0; f < floorData.faces.size(); ++f)
        floorData.faces[f].surface = (f / 2) % 3 == 2 ? 0u : 6u;
    PhysicsMesh floorMesh;
    const std::string bytes = floorData.Serialize(1);
    ASSERT_TRUE(floorMesh.Initialize(bytes.data(), int(bytes.size())));
    // The slab stands at height 0.5, and the floor's mesh spans -1.5 to 1.5 around it.
    WorldTestEntity* slab = Place(*level, {20.0f, 0.5f, 20.0f}, 1.5f);
    slab->mesh = &floorMesh;

    // Blockers: static and blocking, standing on the ground (by their collision box, or by
    // their proxy when they have no boxes), or floating; and some that do not count.
    WorldTestEntity* grounded = Place(*level, {30.0f, 0.5f, 30.0f});
    // A static, blocking rock with one collision box, standing on the ground.
    grounded->isStatic = grounded->occludesPathing = true;
    grounded->collisionBoxes = 1;
    // A blocking rock at height 0.9 with a proxy and no collision boxes.
    WorldTestEntity* byProxy = Place(*level, {36.0f, 0.9f, 30.0f});
    byProxy->isStatic = byProxy->occludesPathing = true;
    byProxy->hasProxy = true;
    // Blocking, but at height 6, far above the ground.
    WorldTestEntity* floating = Place(*level, {40.0f, 6.0f, 30.0f});
    floating->isStatic = floating->occludesPathing = true;
    floating->collisionBoxes = 1;
    // Blocking, but not static.
    WorldTestEntity* moving = Place(*level, {44.0f, 0.5f, 30.0f});
    moving->occludesPathing = true;
    moving->collisionBoxes = 1;
    // Static and blocking, but with neither a collision box nor a proxy.
    WorldTestEntity* noBox = Place(*level, {48.0f, 0.5f, 30.0f});
    noBox->isStatic = noBox->occludesPathing = true;

    ASSERT_TRUE(level->CreatePathMesh());
    const LevelPathMeshParts& parts = level->GetPathMeshParts();
    // Region 0 at the world origin; its level box gives the mesh box's minimum corner.
    const IntABBox box = LevelPathMeshBuilder::ComputeBox(level->GetBoundingBox(), IntVec3());
    EXPECT_EQ(parts.box, box);
    // The minimum corner is centre minus extents. Face corners and obstacle origins are stored
    // relative to it, so adding it gives region coordinates.
    const Vec3 minimum(float(box.center.x - box.extents.x), float(box.center.y - box.extents.y),
                       float(box.center.z - box.extents.z));

    std::vector<PathFace> entityFaces;
    std::copy_if(parts.faces.begin(), parts.faces.end(), std::back_inserter(entityFaces),
                 [](const PathFace& face) { return face.gridFace; });
    ASSERT_EQ(entityFaces.size(), 12u) << "the walkable two thirds of 18 faces";
    for (const PathFace& face : entityFaces) {
        EXPECT_EQ(face.section, 0);
        for (const Vec3& corner : face.corners) {
            const Vec3 region = corner + minimum;
            EXPECT_NEAR(region.y, 0.5f, 1e-4f);
            // The slab at x = 20 spans 18.5 to 21.5. Without the third column x stops at 20.5,
            // while z keeps all three rows, 18.5 to 21.5.
            EXPECT_TRUE(region.x >= 18.5f - 1e-4f && region.x <= 20.5f + 1e-4f) << region;
            EXPECT_TRUE(region.z >= 18.5f - 1e-4f && region.z <= 21.5f + 1e-4f) << region;
        }
    }
    int inner = 0;
    for (const PathFace& face : entityFaces)
        inner += int(std::count_if(std::begin(face.neighbours), std::end(face.neighbours), [](int n) { return n >= 0; }));
    // Two columns by three rows of walkable squares share 3 + 4 = 7 edges, each counted from both
    // faces.
    EXPECT_GE(inner, 2 * 7) << "the walkable squares are linked to each other";

    ASSERT_EQ(parts.obstacles.size(), 2u) << "the grounded blocker and the one standing by its proxy";
    // The obstacles come in the order the blockers were placed, and each origin sits on its rock's
    // position.
    EXPECT_NEAR((parts.obstacles[0].coords.origin + minimum - Vec3(30.0f, 0.5f, 30.0f)).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((parts.obstacles[1].coords.origin + minimum - Vec3(36.0f, 0.9f, 30.0f)).Length(), 0.0f, 1e-4f);
    // Half sides of 0.5, the default rock size.
    EXPECT_EQ(parts.obstacles[0].extents, Vec3(0.5f, 0.5f, 0.5f));

    EXPECT_TRUE(level->GetPathMesh().HasMesh());
    EXPECT_TRUE(Registered(*level));
    EXPECT_EQ(level->GetPathMesh().GetBox(), box);
    EXPECT_EQ(world.GetRegion(1)->GetLevelPtr(), nullptr) << "the neighbour loaded for the build went again";

    // A rebuild replaces the mesh and registers the new one.
    ASSERT_TRUE(level->CreatePathMesh());
    // The rebuilt mesh is registered too, and the obstacles are not collected twice.
    EXPECT_TRUE(Registered(*level));
    EXPECT_EQ(level->GetPathMeshParts().obstacles.size(), 2u);
}

TEST_F(LevelPathMeshes, AnAreaPastTheCellLimitBuildsNothingAndSaysSo)
{
    Load(false);
    Level* level = world.GetRegion(0)->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    // A 5000 by 5000 space, far more cells than the builder allows.
    level->NewSpace(Vec2(5000.0f, 5000.0f));
    EXPECT_FALSE(level->CreatePathMesh());
    EXPECT_TRUE(engine.Logged("over the limit"));
    EXPECT_EQ(world.GetRegion(1)->GetLevelPtr(), nullptr) << "nothing was loaded for it";
}

// Region a at the world origin holds a 10 x 10 block of impassable cells at (50..60, 40..50);
// region b (64 along x) a static crate standing at its (8, 1, 20), world (71..73, 19..21). The
// mesh of a's level reaches 16 units into b.
class LevelPathMeshPaths : public LevelPathMeshes {
protected:
    using OwnedPath = std::unique_ptr<Path>;

    // Given as min x, min z, max x, max z; Square turns them into four corners at y = 0.
    static constexpr float kBlock[4] = {50, 40, 60, 50};
    // b begins at x = 64, so a crate of size 1 at its x = 8 spans world x 71 to 73, and z 19 to 21
    // around z = 20.
    static constexpr float kCrate[4] = {71, 19, 73, 21};

    void SetUp() override
    {
        Load(true);
        a = world.GetRegion(0);
        b = world.GetRegion(1);
        Level* level = a->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        Terrain* terrain = level->GetEditableTerrain();
        ASSERT_NE(terrain, nullptr);
        // A passability of 2 marks a cell impassable: cells 50 to 59 by 40 to 49, whose edges span
        // 50 to 60 and 40 to 50.
        for (int z = 40; z < 50; ++z)
            for (int x = 50; x < 60; ++x)
                terrain->SetPassable(x, z, 2);
        Level* other = b->GuaranteedGetLevel(false);
        ASSERT_NE(other, nullptr);
        WorldTestEntity* crate = Place(*other, {8, 1, 20}, 1.0f);
        crate->isStatic = crate->occludesPathing = true;
        crate->collisionBoxes = 1;
    }

    // Adds the holding region's offset to a region position, giving world coordinates.
    static Vec3 InWorld(const WorldVec3& p)
    {
        const IntVec3& o = p.GetRegion()->GetOffsetFromWorld();
        return p.GetRegionPosition() + Vec3(float(o.x), float(o.y), float(o.z));
    }

    static std::vector<Vec3> Square(const float (&s)[4])
    {
        return {{s[0], 0, s[3]}, {s[2], 0, s[3]}, {s[2], 0, s[1]}, {s[0], 0, s[1]}};
    }

    // The point of the world in the region that holds it.
    WorldVec3 At(const Vec3& p) const { return p.x < 64.0f ? WorldVec3(a, p) : WorldVec3(b, p - Vec3(64, 0, 0)); }

    // For each shape: the path from s to g (world coordinates) goes round the obstacle grown by
    // the shape within 1%, and the shape placed every centimetre of it covers neither the block
    // nor the crate. Returns the lengths.
    std::vector<float> CheckPaths(const Vec3& s, const Vec3& g, const float (&obstacle)[4])
    {
        std::vector<float> lengths;
        // Checks each of shapes 0, 1 and 2.
        for (int shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE(shape);
            const OwnedPath path = Find(shape, At(s), At(g));
            // A missing path is recorded as a failure with length 0, so lengths keeps one entry
            // per shape.
            if (path == nullptr) {
                ADD_FAILURE() << "no path";
                lengths.push_back(0);
                continue;
            }
            // The shortest way round the obstacle grown by the shape; the path must match its
            // length within 1%.
            const double tangent = TestSupport::AroundConvex(
                s, g, TestSupport::GrownSquare(shape, obstacle[0], obstacle[1], obstacle[2], obstacle[3]));
            EXPECT_NEAR(path->GetLength(), tangent, tangent * 0.01);
            lengths.push_back(path->GetLength());
            int placed = 0;
            // Places the shape at every 0.01 step of the path. An overlap with the block or the
            // crate fails at once.
            const WorldVec3 last = TestSupport::WalkPath(*path, 0.01f, [&](const WorldVec3& at) {
                const Vec3 p = InWorld(at);
                ++placed;
                const std::vector<Vec3> body = TestSupport::Octagon(shape, p.x, p.z);
                ASSERT_FALSE(TestSupport::Overlaps(body, Square(kBlock), 0.01f)) << p;
                ASSERT_FALSE(TestSupport::Overlaps(body, Square(kCrate), 0.01f)) << p;
            });
            // A path of length L walked in steps of 0.01 gives about 100 * L placements; at least
            // 99% of that is required.
            EXPECT_GT(placed, 0.99 * tangent * 100);
            // The walk must end within 0.02 of the goal.
            EXPECT_LT((InWorld(last) - g).Length(), 0.02f);
        }
        return lengths;
    }

    // Set in SetUp: region a at the origin and region b beside it.
    Region* a = nullptr;
    Region* b = nullptr;
};

TEST_F(LevelPathMeshPaths, PathsGoRoundTheBlockAndTheCrateAndComeBackFromTheLevelFile)
{
    Level* level = a->GetLevelPtr();
    ASSERT_TRUE(level->CreatePathMesh());
    EXPECT_TRUE(Registered(*level));
    EXPECT_FALSE(Registered(*b->GetLevelPtr())) << "one mesh, a's";
    // The block is terrain cells, not an entity, so the crate in b is the only obstacle.
    ASSERT_EQ(level->GetPathMeshParts().obstacles.size(), 1u) << "the crate";
    const std::vector<PathFace>& faces = level->GetPathMeshParts().faces;
    EXPECT_TRUE(std::any_of(faces.begin(), faces.end(), [](const PathFace& f) { return f.section == 1; }))
        << "b's terrain is in the mesh";

    // Round the block in a, round the crate in b's part of the mesh.
    const Vec3 blockFrom(45, 0, 45), blockTo(62, 0, 45);
    // A straight line from x = 66 to 78 at z = 20 would cross the crate.
    const Vec3 crateFrom(66, 0, 20), crateTo(78, 0, 20);
    const std::vector<float> roundBlock = CheckPaths(blockFrom, blockTo, kBlock);
    const std::vector<float> roundCrate = CheckPaths(crateFrom, crateTo, kCrate);

    // The mesh goes into the level file (chunk 10) and comes back with the level.
    ASSERT_TRUE(level->Save(a->GetName().c_str(), false));
    a->UnloadLevel(false);
    level = a->GuaranteedGetLevel(false);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->GetPathMesh().HasMesh());
    EXPECT_TRUE(Registered(*level));
    EXPECT_EQ(CheckPaths(blockFrom, blockTo, kBlock), roundBlock);
    EXPECT_EQ(CheckPaths(crateFrom, crateTo, kCrate), roundCrate);
}

// Across the seam the two regions' terrain faces share their seam corners (b's lattice points on
// the seam cut a's side too), so they are linked and paths cross.
TEST_F(LevelPathMeshPaths, PathsCrossTheSeamBetweenTheRegions)
{
    ASSERT_TRUE(a->GetLevelPtr()->CreatePathMesh());
    // From 45 in a to 70 in b, and from 60 in a to 77 in b, round the block and the crate.
    CheckPaths(Vec3(45, 0, 45), Vec3(70, 0, 45), kBlock);
    CheckPaths(Vec3(60, 0, 20), Vec3(77, 0, 20), kCrate);
}

// Four terrain regions in a row, each level file holding its path mesh. While the last three
// load on their own threads, the first builds its mesh on this one (waiting for its neighbour's
// load under way); every mesh is registered afterwards.
TEST_F(LevelPathMeshes, ABuildRunsWhileOtherLevelsLoadOnTheirThreads)
{
    std::vector<WorldGenerator::Region> regions = WorldGenerator::Row("levels/row", kRock, 2, 4, 64, 0x5600u);
    for (auto& region : regions)
        region.ground = WorldGenerator::EditableTerrain(64, 0.0f, {{kGrassType, {}}});
    std::string error;
    ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/row.wrl", regions, error)) << error;
    ASSERT_TRUE(world.Load("worlds/row.wrl", false));
    // Regions 1 to 3 each build a mesh and save it, so their files hold it when they are reloaded
    // below.
    for (int r = 1; r < 4; ++r) {
        Region* region = world.GetRegion(r);
        Level* level = region->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        ASSERT_TRUE(level->CreatePathMesh());
        ASSERT_TRUE(level->Save(region->GetName().c_str(), false));
    }

    Region* first = world.GetRegion(0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // All three levels are unloaded before any background load starts, so each round loads
        // them anew.
        for (int r = 1; r < 4; ++r)
            world.GetRegion(r)->UnloadLevel(false);
        for (int r = 1; r < 4; ++r)
            world.GetRegion(r)->BackgroundLoadLevel(false, false);
        // The first level is loaded and built on this thread while the others are still loading.
        Level* level = first->GuaranteedGetLevel(false);
        ASSERT_NE(level, nullptr);
        EXPECT_TRUE(level->CreatePathMesh());
        EXPECT_TRUE(Registered(*level));
        for (int r = 1; r < 4; ++r) {
            Region* region = world.GetRegion(r);
            // Each region's loading is awaited and its post-load run before its mesh is expected
            // to be registered.
            region->WaitForLoadingToFinish();
            region->PostLoadLevel(false);
            ASSERT_NE(region->GetLevelPtr(), nullptr) << r;
            EXPECT_TRUE(Registered(*region->GetLevelPtr())) << r;
        }
        // Paths inside the first region, where the mesh was just built, and inside the last
        // region, whose mesh came from its file.
        EXPECT_NE(Find(0, WorldVec3(first, {10, 0, 10}), WorldVec3(first, {50, 0, 50})), nullptr);
        EXPECT_NE(Find(0, WorldVec3(world.GetRegion(3), {10, 0, 10}), WorldVec3(world.GetRegion(3), {50, 0, 50})),
                  nullptr);
    }
}

// An indoor level: a grid of 3 x 1 x 3 cells of 8 units, each with a floor piece whose walkable
// collision shape covers the cell in 2 x 2 squares. Its region stands alone at (100, 0, 200).
class GridLevelPaths : public ::testing::Test {
protected:
    // The floor piece's mesh file; Data() writes it with a walkable collision shape.
    static constexpr const char* kFloorMesh = "meshes/test/floor.msh";

    static std::vector<std::pair<std::string, std::string>> Data()
    {
        TestSupport::GridRecord system = {{"feature", {kFloorMesh}}};
        auto data = TestSupport::GridData({{"records/underground/crypt/crypt.dbr", system}},
                                          {{"cellSpacingX", 8.0f}, {"cellSpacingY", 8.0f}, {"cellSpacingZ", 8.0f}});
        // Two by two squares of 4 units from (-4, 0, -4) cover one 8-unit cell. Their 8 triangles
        // over 9 cells give the 72 faces checked below.
        CollisionMeshData floor =
            CollisionMeshData::HeightGrid(2, 4.0f, Vec3(-4, 0, -4), [](float, float) { return 0.0f; });
        // Surface 1 on every face, so the whole floor is walkable.
        for (PhysicsMesh::Face& face : floor.faces)
            face.surface = 1;
        TestSupport::MeshFileBuilder mesh = TestSupport::MakeSquareMesh();
        mesh.physics = floor.Serialize(1);
        data.emplace_back(kFloorMesh, mesh.Build());
        return data;
    }

    // The region goes before pending objects and the path finder are destroyed.
    ~GridLevelPaths() override
    {
        region.reset();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        PathFinder::Destroy();
    }

    TestSupport::RunningEngine running{Data()};
    // The box centred on (12, 4, 12) with half sides (12, 4, 12) spans 0 to 24 by 0 to 8: three by
    // one by three cells of 8.
    std::unique_ptr<Region> region = std::make_unique<Region>(ABBox(Vec3(12, 4, 12), Vec3(12, 4, 12)));
};

TEST_F(GridLevelPaths, PathsCrossTheFloorPieces)
{
    region->SetOffsetFromWorld(IntVec3(100, 0, 200));
    Level* level = region->GetLevelPtr();
    ASSERT_NE(level, nullptr);
    auto grid = std::make_unique<GridRegion>(region.get());
    grid->Resize(3, 1, 3);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x)
            grid->SetCellFeature(x, 0, z, 1, 0);
    level->SetGridRegion(std::move(grid));

    ASSERT_TRUE(level->CreatePathMesh());
    ASSERT_TRUE(PathFinder::Get()->HasMesh(&level->GetPathMesh()));
    EXPECT_EQ(level->GetPathMeshParts().faces.size(), 9u * 8u);
    // The straight distance is sqrt(20 * 20 + 19 * 19), about 27.6.
    const Vec3 from(2, 0, 2), to(22, 0, 21);
    for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(shape);
        const std::unique_ptr<Path> path(PathFinder::Get()->FindPath(
            shape, WorldVec3(region.get(), from), WorldVec3(region.get(), to), Vec3(1, 0, 0), 1.0f, 0.5f, 0.5f, 2.0f,
            1000000));
        ASSERT_NE(path, nullptr);
        EXPECT_NEAR(path->GetLength(), (to - from).Length(), (to - from).Length() * 0.01f) << "straight over 5 pieces";
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

class PathMeshDrawing : public ::testing::Test {
protected:
    using Drawer = GraphicsPrimitiveDrawer;

    // A 64 by 64 canvas, with the basic shader made available before any drawing.
    PathMeshDrawing()
        : running({{"Shaders/Basic.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}},
                  TestSupport::RunningEngine::Setup::Sized(64, 64))
    {
        running.Graphics().GetBasicShader()->EnsureAvailable();
    }

    template <class F>
    void Draw(F draw)
    {
        // Clears the recorded calls, so only this drawing's calls are counted.
        running.Control().ClearCalls();
        Drawer drawer(*running.Graphics().GetCanvas());
        drawer.SetShader(running.Graphics().GetBasicShader());
        draw(drawer);
    }

    // Reads back the vertices that the tests below take as the latest batch drawn.
    std::vector<Drawer::Vertex> Vertices(unsigned int count)
    {
        return TestSupport::ReadDynamicVertices<Drawer::Vertex>(*running.Graphics().GetCanvas(), count);
    }

    static std::array<std::uint8_t, 4> ColourOf(const Drawer::Vertex& v)
    {
        return {v.colour[0], v.colour[1], v.colour[2], v.colour[3]};
    }
    static Vec3 PositionOf(const Drawer::Vertex& v) { return Vec3(v.position[0], v.position[1], v.position[2]); }

    TestSupport::RunningEngine running;
};

TEST_F(PathMeshDrawing, LinkedEdgesBlueBordersWhiteInTheRegionsFrame)
{
    LevelPathMeshParts parts;
    // Box minimum (90, -10, 190); the region lies at (100, 0, 200): faces move by (-10, -10, -10).
    parts.box = IntABBox(IntVec3(108, 8, 208), IntVec3(18, 18, 18));
    parts.faces = {Face({0, 0, 0}, {1, 0, 0}, {1, 0, 1}), Face({1, 0, 1}, {1, 0, 0}, {2, 0, 1})};
    parts.faces[0].neighbours[1] = 1;
    parts.faces[1].neighbours[0] = 0;
    const Coords lift = Coords::Translation(Vec3(0, 5, 0));
    Draw([&](Drawer& drawer) { parts.Render(drawer, lift, IntVec3(100, 0, 200)); });

    const auto draws = running.Control().GetCalls("DrawDynamic");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_LINE_LIST);
    // Two faces, three lines each, two vertices per line.
    ASSERT_EQ(draws[0].Int(2), 12) << "three lines a face";
    const std::vector<Drawer::Vertex> v = Vertices(12);
    const auto blue = Drawer::EncodeColor(Color(0, 0, 1, 1));
    const auto white = Drawer::EncodeColor(Color(1, 1, 1, 1));
    for (int line = 0; line < 6; ++line) {
        const bool linked = line == 1 || line == 3;
        EXPECT_EQ(ColourOf(v[line * 2]), linked ? blue : white) << "line " << line;
        EXPECT_EQ(ColourOf(v[line * 2 + 1]), linked ? blue : white) << "line " << line;
    }
    // (0, 0, 0) moved by (-10, -10, -10) and lifted by 5 gives (-10, -5, -10).
    EXPECT_EQ(PositionOf(v[0]), Vec3(-10, -5, -10));
    EXPECT_EQ(PositionOf(v[1]), Vec3(-9, -5, -10));
    // The last vertex closes face 1's edge 2 at its corner 0, (1, 0, 1), which lands at (-9, -5,
    // -9).
    EXPECT_EQ(PositionOf(v[11]), Vec3(-9, -5, -9));
}

TEST_F(PathMeshDrawing, LongMeshesAreDrawnInBatchesAndObstaclesSolidThenWired)
{
    LevelPathMeshParts parts;
    // 400 faces give 1200 lines, 2400 vertices.
    for (int i = 0; i < 400; ++i)
        parts.faces.push_back(Face({float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 0, 1}));
    parts.obstacles.push_back(OBBox::FromABBox(ABBox(Vec3(3, 1, 3), Vec3(1, 1, 1))));
    Draw([&](Drawer& drawer) { parts.Render(drawer, Coords(), IntVec3()); });

    const auto draws = running.Control().GetCalls("DrawDynamic");
    // 2400 line vertices: a flush after every 151 faces (906 vertices), the rest when the solid
    // box's triangles come; the wired box's lines last.
    std::vector<int> lines, triangles;
    for (const auto& draw : draws)
        (draw.Int(1) == RENDER_PRIMITIVE_LINE_LIST ? lines : triangles).push_back(draw.Int(2));
    ASSERT_GE(lines.size(), 3u);
    // 906 vertices is 151 faces times 6.
    EXPECT_EQ(lines[0], 906);
    EXPECT_EQ(lines[1], 906);
    int total = 0;
    for (int n : lines)
        total += n;
    // The box adds 12 edges of 2 vertices each.
    EXPECT_EQ(total, 2400 + 24) << "every face edge and the twelve box edges";
    ASSERT_EQ(triangles.size(), 1u);
    // 12 triangles of 3 vertices make the solid box.
    EXPECT_EQ(triangles[0], 36);
    // The wired box was last: yellow, opaque.
    const std::vector<Drawer::Vertex> wired = Vertices(2);
    // The first vertex read back carries the wired box's colour, opaque yellow.
    EXPECT_EQ(ColourOf(wired[0]), Drawer::EncodeColor(Color(1, 1, 0, 1)));
}

} // namespace
} // namespace GAME
