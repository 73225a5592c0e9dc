// What a built grid answers: rays and box contacts against its cells' collision shapes (checked
// against a search of every placed triangle), whether a point lies inside a piece's solid, the
// meshes in a view, and the scene adding.
#include "terrain/grid/GridRegion.h"

#include "core/math/Geometry.h"
#include "core/objects/ObjectManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "world/regions/Region.h"

#include "support/GridFixture.h"
#include "support/GridPieces.h"
#include "support/MathTestUtil.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace GAME {
namespace {

using TestSupport::GridMeshPath;

std::vector<std::pair<std::string, std::string>> Data()
{
    TestSupport::GridRecord blocks = {{"wallPieceMidI", {GridMeshPath("block")}},
                                      {"wallPieceBaseI", {GridMeshPath("block")}}};
    return TestSupport::GridData({{"records/underground/crypt/crypt.dbr", blocks}});
}

class PlainRenderer : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}
};

class GridQueries : public ::testing::Test {
protected:
    GridQueries()
    {
        grid.Resize(3, 1, 3);
        // Turn some cells, so that the frames matter.
        grid.SetCellFeature(0, 0, 0, 0, 0);
        grid.SetCellFloor(1, 0, 1, 1);
    }
    ~GridQueries() override { ObjectManager::Get()->DestroyPendingObjects(UINT_MAX); }

    // The nearest hit over every triangle of every cell, placed in the region.
    float BruteForceRay(const Ray& ray) const
    {
        float best = Infinity;
        for (int x = 0; x < 3; ++x)
            for (int z = 0; z < 3; ++z) {
                const GraphicsMeshInstance& instance = *grid.GetBuiltCell(x, 0, z).meshInstance;
                const PhysicsMesh& shape = *instance.GetMesh()->GetPhysicsMesh();
                const Coords& frame = instance.GetObjectToRegionCoords();
                for (int f = 0; f < shape.GetNumFaces(); ++f) {
                    const PhysicsMesh::Face& face = shape.GetFace(f);
                    Vec3 point;
                    const float t = IntersectRayTriangle(ray.origin, ray.direction,
                                                         frame.TransformPoint(shape.GetVertex(int(face.vertices[0]))),
                                                         frame.TransformPoint(shape.GetVertex(int(face.vertices[1]))),
                                                         frame.TransformPoint(shape.GetVertex(int(face.vertices[2]))),
                                                         point);
                    best = std::min(best, t);
                }
            }
        return best;
    }

    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
    GridRegion grid{&region};
};

TEST_F(GridQueries, RaysFindTheNearestCellTriangle)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-2.0f, 26.0f);
    int hits = 0;
    for (int n = 0; n < 200; ++n) {
        const Vec3 from(across(random), 12.0f, across(random));
        const Vec3 to(across(random), -6.0f, across(random));
        const Ray ray(from, to - from);
        Intersection hit;
        hit.point = Vec3(-7, -7, -7);
        grid.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
        const float expected = BruteForceRay(ray);
        if (expected == Infinity) {
            EXPECT_EQ(hit.distance, Infinity) << n;
            EXPECT_EQ(hit.point, Vec3(-7, -7, -7)) << "a miss leaves the point";
            continue;
        }
        ++hits;
        ASSERT_NEAR(hit.distance, expected, 1e-4f) << n;
        EXPECT_LT((hit.point - ray.GetPoint(expected)).Length(), 1e-3f) << n;
    }
    EXPECT_GT(hits, 20) << "the rays meet the cells often enough to mean something";
}

// The grid asks only the cells its tree puts along the ray, nearest first: its answer must be
// the one a try of every cell in the grid's order gives (floor, then X, then Z; of equal
// distances the first cell's hit), on a grid of several floors whose blocks overlap their
// neighbours, before and after it is turned, resized and edited.
TEST_F(GridQueries, RaysAnswerAsATryOfEveryCellInTheGridsOrder)
{
    GridRegion tall(&region);
    tall.Resize(4, 3, 5);
    const auto everyCell = [&](const Ray& ray) {
        Intersection best;
        for (int y = 0; y < tall.GetYNumCells(); ++y)
            for (int x = 0; x < tall.GetXNumCells(); ++x)
                for (int z = 0; z < tall.GetZNumCells(); ++z) {
                    Intersection found;
                    tall.GetBuiltCell(x, y, z).GetIntersection(ray, found, PHYSICS_SURFACE_OTHER);
                    if (found.distance < best.distance)
                        best = found;
                }
        if (best.distance < Infinity)
            best.point = ray.origin + ray.direction * best.distance;
        return best;
    };
    std::mt19937 random(23);
    const auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        const Vec3 spacing = tall.GetCellSpacing();
        const float width = float(tall.GetXNumCells()) * spacing.x;
        const float depth = float(tall.GetZNumCells()) * spacing.z;
        const float top = float(tall.GetYNumCells()) * spacing.y + 6.0f;
        std::uniform_real_distribution<float> across(-0.2f, 1.2f);
        int hits = 0;
        for (int n = 0; n < 300; ++n) {
            Vec3 from(across(random) * width, top, across(random) * depth);
            Vec3 to(across(random) * width, -6.0f, across(random) * depth);
            if (n % 3 == 0) {
                // Straight down through the corners the cells share.
                from = Vec3(float(n % 5) * spacing.x, top, float(n % 7) * spacing.z);
                to = from - Vec3(0, top + 6.0f, 0);
            } else if (n % 3 == 1) {
                // Level rays across the floors.
                from.y = to.y = (0.2f + 0.9f * across(random)) * float(tall.GetYNumCells()) * spacing.y;
            }
            const Ray ray(from, to - from);
            Intersection hit;
            hit.point = Vec3(-7, -7, -7);
            tall.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
            const Intersection expected = everyCell(ray);
            ASSERT_EQ(hit.distance, expected.distance) << n;
            if (expected.distance == Infinity) {
                EXPECT_EQ(hit.point, Vec3(-7, -7, -7)) << n;
                continue;
            }
            ++hits;
            EXPECT_EQ(hit.point, expected.point) << n;
            EXPECT_EQ(hit.surface, expected.surface) << n;
        }
        EXPECT_GT(hits, 60) << "the rays meet the cells often enough to mean something";
    };
    check("as built");
    tall.Rotate();
    check("turned");
    tall.Resize(6, 2, 3);
    tall.SetCellFeature(2, 1, 1, 1, 1);
    tall.SetLatticeValue(4, 0, 2, 1);
    check("resized and edited");
}

TEST_F(GridQueries, BoxContactsLieInTheBoxAndRespectTheCapacity)
{
    const OBBox box(Vec3(4, 4, 4), Coords::Translation(Vec3(12, 0, 12)) * Coords::Rotation(Vec3(0, 1, 0), 0.4f));
    CollisionContact contacts[64];
    const int count = grid.FindCollisions(box, contacts, 64, PHYSICS_SURFACE_OTHER);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const Vec3 local = box.coords.Inverse().TransformPoint(contacts[i].position);
        EXPECT_LE(std::fabs(local.x), box.extents.x + 0.01f) << i;
        EXPECT_LE(std::fabs(local.y), box.extents.y + 0.01f) << i;
        EXPECT_LE(std::fabs(local.z), box.extents.z + 0.01f) << i;
        EXPECT_NEAR(contacts[i].normal.Length(), 1.0f, 1e-3f) << i;
        EXPECT_EQ(contacts[i].entity, nullptr);
    }
    EXPECT_EQ(grid.FindCollisions(box, contacts, 0, PHYSICS_SURFACE_OTHER), 0);
    EXPECT_EQ(grid.FindCollisions(box, contacts, 1, PHYSICS_SURFACE_OTHER), 1);
    const OBBox away(Vec3(1, 1, 1), Coords::Translation(Vec3(60, 0, 60)));
    EXPECT_EQ(grid.FindCollisions(away, contacts, 64, PHYSICS_SURFACE_OTHER), 0);

    std::vector<CollisionBox> boxes{CollisionBox(box, 100.0f)};
    grid.FindCollisions(boxes, ABBox::FromOBBox(box), PHYSICS_SURFACE_OTHER);
    EXPECT_GT(boxes[0].numContacts, 0u);
}

TEST_F(GridQueries, AnEmptyGridAnswersNothing)
{
    GridRegion empty(&region);
    std::vector<const GraphicsMeshInstance*> meshes;
    empty.GetCellMeshesInBox(ABBox(Vec3(), Vec3(1000, 1000, 1000)), meshes);
    EXPECT_TRUE(meshes.empty());
    CollisionContact contacts[4];
    EXPECT_EQ(empty.FindCollisions(OBBox(Vec3(100, 100, 100), Coords()), contacts, 4, PHYSICS_SURFACE_OTHER), 0);
    Intersection hit;
    hit.point = Vec3(3, 3, 3);
    empty.GetIntersection(Ray(Vec3(0, 10, 0), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(hit.distance, Infinity);
    EXPECT_EQ(hit.point, Vec3(3, 3, 3));
    EXPECT_EQ(empty.GetGroundHeight(1, 1), 0.0f);
}

// A box of a piece over the cell's plan from x0 to x1 and z0 to z1 (the cell's middle at 0), from
// `bottom` up to `top`, its walls facing out.
TestSupport::GridSlab Box(float x0, float x1, float top, float z0 = -4.0f, float z1 = 4.0f, float bottom = 0.0f)
{
    TestSupport::GridSlab box = TestSupport::GridSlab::Over(x0, z0, x1, z1, top);
    box.bottom = bottom;
    box.sides = true;
    return box;
}

// A point lies inside a piece's solid where, going up from it and along x and z both ways, it
// comes to a place where it has left more of the piece's solids than it has entered: inside a
// block, inside the block part of a piece (turned with its cell), inside a block made of boxes
// side by side, overlapping or one inside another (sharing its side or not), inside a block under
// a ceiling, on the side two blocks share; not over or beside a block, under a plane, in a room
// (its walls facing in, or solid walls under a roof), nor in an empty cell.
TEST(GridEnclosure, APointIsInsideOnlyWhereItLeavesMoreOfThePiecesSolidsThanItEnters)
{
    using TestSupport::GridPieceFeature;
    using TestSupport::GridPieceShape;
    GridPieceShape nested = TestSupport::GridBlock(2.0f);
    nested.push_back(Box(1.0f, 2.0f, 1.5f, -0.5f, 0.5f, 0.5f));
    GridPieceShape sharingASide = TestSupport::GridBlock(2.0f);
    sharingASide.push_back(Box(2.0f, 4.0f, 1.5f, -1.0f, 1.0f));
    GridPieceShape underACeiling = TestSupport::GridBlock(2.0f);
    underACeiling.push_back(TestSupport::GridSlab::Whole(7.9f));
    underACeiling.back().inward = true;
    // Walls round a room 2 x 2 under a roof at 3, each wall two boxes whose inner sides meet.
    GridPieceShape pocket = TestSupport::GridFloor(3.0f);
    for (const float out : {2.0f, 3.0f}) {
        pocket.push_back(Box(1.0f, out, 2.5f));
        pocket.push_back(Box(-out, -1.0f, 2.5f));
        pocket.push_back(Box(-1.0f, 1.0f, 2.5f, 1.0f, out));
        pocket.push_back(Box(-1.0f, 1.0f, 2.5f, -out, -1.0f));
    }
    GridPieceShape room = {Box(-2.0f, 2.0f, 2.5f, -2.0f, 2.0f)};
    room.back().inward = true;
    TestSupport::RunningEngine running(TestSupport::GridPieceData({
        TestSupport::GridBlock(2.0f),
        TestSupport::GridFloor(3.0f),
        {Box(0.0f, 4.0f, 4.0f)},
        {Box(-4.0f, 0.7f, 2.0f), Box(0.7f, 4.0f, 2.0f)},
        {Box(-4.0f, 1.0f, 2.0f), Box(0.9f, 4.0f, 2.0f)},
        nested,
        sharingASide,
        underACeiling,
        pocket,
        room,
    }));
    Region region(ABBox(Vec3(), Vec3(100, 100, 100)));
    GridRegion grid(&region);
    // Cells 8 wide. Along x at z 0: a block, a plane at 3, the piece with a block over its +x half,
    // the same turned a quarter, nothing, two boxes meeting 0.7 past the middle, two overlapping
    // by 0.1 there, a block with a small box inside it. At z 1: a block with a box inside it that
    // shares its +x side, a block under a ceiling, the room under a roof, the room facing in, and
    // two blocks side by side.
    ASSERT_TRUE(grid.Resize(8, 1, 2));
    for (const auto& [x, z, piece, turn] : std::vector<std::tuple<int, int, int, int>>{
             {0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 2, 1}, {5, 0, 3, 0}, {6, 0, 4, 0}, {7, 0, 5, 0},
             {0, 1, 6, 0}, {1, 1, 7, 0}, {2, 1, 8, 0}, {3, 1, 9, 0}, {4, 1, 0, 0}, {5, 1, 0, 0}})
        grid.SetCellFeature(x, 0, z, GridPieceFeature(piece), static_cast<signed char>(turn));
    grid.SetCellFeature(4, 0, 0, 0, 0);
    grid.SetCellFeature(6, 0, 1, 0, 0);
    grid.SetCellFeature(7, 0, 1, 0, 0);
    // Where the turned piece's block lies: along its frame's +x from the cell's middle.
    const Vec3 turnedMiddle(28.0f, 1.0f, 4.0f);
    const Vec3 solidSide =
        grid.GetBuiltCell(3, 0, 0).meshInstance->GetObjectToRegionCoords().TransformVector(Vec3(2.0f, 0.0f, 0.0f));
    ASSERT_NEAR(solidSide.y, 0.0f, 1e-5f);
    const std::vector<std::tuple<std::string, Vec3, bool>> cases = {
        {"in the block's middle", Vec3(4.0f, 0.5f, 4.0f), true},
        {"in the block near a corner", Vec3(0.2f, 1.9f, 7.8f), true},
        {"over the block", Vec3(4.0f, 2.5f, 4.0f), false},
        {"under the plane", Vec3(12.0f, 0.5f, 4.0f), false},
        {"over the plane", Vec3(12.0f, 3.5f, 4.0f), false},
        {"in the half block", Vec3(22.0f, 1.0f, 4.0f), true},
        {"beside the half block", Vec3(18.0f, 1.0f, 4.0f), false},
        {"over the half block", Vec3(22.0f, 4.5f, 4.0f), false},
        {"in the turned half block", turnedMiddle + solidSide, true},
        {"beside the turned half block", turnedMiddle - solidSide, false},
        {"in the empty cell", Vec3(36.0f, 1.0f, 4.0f), false},
        {"in the first of two boxes side by side", Vec3(44.0f, 0.5f, 4.0f), true},
        {"in the second of two boxes side by side", Vec3(45.5f, 0.5f, 4.0f), true},
        {"over two boxes side by side", Vec3(44.0f, 2.5f, 4.0f), false},
        {"in one of two overlapping boxes", Vec3(52.0f, 0.5f, 4.0f), true},
        {"in both of two overlapping boxes", Vec3(52.95f, 0.5f, 4.0f), true},
        {"in a block beside a box inside it", Vec3(60.0f, 1.0f, 4.0f), true},
        {"in a box inside a block", Vec3(61.5f, 1.0f, 4.0f), true},
        {"in a block beside a box inside it that shares its side", Vec3(4.0f, 1.0f, 12.0f), true},
        {"in a box inside a block that shares its side", Vec3(7.0f, 1.0f, 12.0f), true},
        {"in a block under a ceiling", Vec3(12.0f, 1.0f, 12.0f), true},
        {"under a ceiling over a block", Vec3(12.0f, 5.0f, 12.0f), false},
        {"in a room of solid walls under a roof", Vec3(20.0f, 1.0f, 12.0f), false},
        {"in a wall of that room", Vec3(22.5f, 1.0f, 12.0f), true},
        {"in a room whose walls face in", Vec3(28.0f, 1.0f, 12.0f), false},
        {"on the side two blocks share", Vec3(40.0f, 1.0f, 12.0f), true},
        {"outside the grid", Vec3(70.0f, 1.0f, 4.0f), false},
    };
    for (const auto& [name, point, inside] : cases)
        EXPECT_EQ(grid.Encloses(point), inside) << name << " at " << point;
}

TEST_F(GridQueries, CellsJoinTheSceneOnlyWhenGridMeshesAreDrawn)
{
    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(12, 40, -10), Vec3(12, 0, 12), Vec3(0, 1, 0)));
    camera.SetFarPlane(500.0f);
    const Viewport viewport(0, 0, 64, 48);
    const Frustum view = camera.GetFrustum(viewport);
    PlainRenderer renderer;
    renderer.SetViewer(&region, camera, viewport, view);
    renderer.AddRegionToScene(&region);
    const std::size_t regionOwn = renderer.GetNumRenderables();
    renderer.EnableGridTiles(false);
    grid.AddToScene(renderer, view, nullptr);
    EXPECT_EQ(renderer.GetNumRenderables(), regionOwn);
    renderer.EnableGridTiles(true);
    grid.AddToScene(renderer, view, nullptr);
    EXPECT_EQ(renderer.GetNumRenderables(), regionOwn + 9u);

    std::vector<GraphicsMeshInstance*> seen;
    const Frustum frusta[2] = {view, view};
    grid.GetMeshesInFrustum(seen, frusta, 2);
    EXPECT_EQ(seen.size(), 9u) << "each instance once";
    seen.clear();
    grid.GetMeshesInFrustum(seen, frusta, 0);
    EXPECT_TRUE(seen.empty());
}

} // namespace
} // namespace GAME
