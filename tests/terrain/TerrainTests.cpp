/*
 * Tests Terrain's grid queries and edits: slope and passability, bilinear heights and normals,
 * layer opacity, and rays and box collisions that skip invisible cells. It also covers height
 * edits reaching the bounding tree after Update, empty and one-row grids, and the pool of grass
 * buffers. Most tests use EditableTerrain, whose SetUp calls New(16, 16) for a 17 by 17 sample
 * grid. Shape and SetCorners write sample heights directly. Down starts a ray at height 50
 * pointing straight down, so a hit distance is 50 minus the ground height there. The geometry
 * tests create a RunningEngine first because the terrain then allocates device buffers.
 */
#include "terrain/Terrain.h"

#include "terrain/TerrainBlock.h"
#include "terrain/TerrainType.h"

#include "support/RunningEngine.h"
#include "support/TerrainFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;

// A terrain of 17 by 17 samples (16 by 16 cells), flat at 0 unless a test shapes it.
class EditableTerrain : public TestSupport::TerrainFixture {
protected:
    void SetUp() override { terrain.New(16, 16); }

    // Sets every sample's height from a function of (x, z).
    template <class F>
    void Shape(F height)
    {
        // GetNumYSamples counts samples along z, so both loops cover all 17 samples each way.
        for (unsigned z = 0; z < terrain.GetNumYSamples(); ++z) {
            for (unsigned x = 0; x < terrain.GetNumXSamples(); ++x)
                terrain.SetBaseHeight(x, z, height(float(x), float(z)));
        }
    }
    // Writes the four samples of cell (x, z): a at the low corner, b one step along +x, c one step
    // along +z and d on the diagonal.
    void SetCorners(int x, int z, float a, float b, float c, float d)
    {
        terrain.SetBaseHeight(x, z, a);
        terrain.SetBaseHeight(x + 1, z, b);
        terrain.SetBaseHeight(x, z + 1, c);
        terrain.SetBaseHeight(x + 1, z + 1, d);
    }
    // Starting at height 50 puts the origin above every height these tests shape, so the ray
    // always starts above the ground.
    static Ray Down(float x, float z) { return Ray(Vec3(x, 50.0f, z), Vec3(0.0f, -1.0f, 0.0f)); }

};

TEST_F(EditableTerrain, SlopeAndPassability)
{
    const struct {
        float corners[4];
        bool steep;
    } slopes[] = {
        {{0, 0, 0, 1}, true},     // the high corner lies 0.75 from the mean
        {{0, 0, 0, 0.4f}, false}, // 0.3 at most
        {{0, 0, 0.5f, 0.5f}, false},
        {{0, 0, 0, 0.81f}, true}, // 0.6075: just over
        {{5, 5, 5, 5}, false},
    };
    // Each row overwrites all four corners of the same cell, so no reset is needed between rows.
    // The flat rows stay below the threshold: corners (0, 0, 0.5, 0.5) have mean 0.25, and no
    // corner lies more than 0.25 from it.
    for (const auto& s : slopes) {
        SetCorners(3, 4, s.corners[0], s.corners[1], s.corners[2], s.corners[3]);
        EXPECT_EQ(terrain.SlopeImpassable(3, 4), s.steep) << s.corners[3];
    }

    // A steep visible cell, a steep invisible cell and a flat one that was marked impassable.
    SetCorners(3, 4, 0, 0, 0, 1);
    SetCorners(8, 8, 0, 0, 0, 1);
    terrain.SetInvisible(8, 8, true);
    terrain.SetPassable(12, 12, 2);
    // PathingFirstPass recomputes impassability from slope and visibility. The manual mark on flat
    // cell (12, 12) does not survive it. Raised sample (4, 5) is also a corner of cell (4, 4),
    // which turns steep too, while cell (2, 4) touches no raised sample.
    terrain.PathingFirstPass();
    EXPECT_TRUE(terrain.IsImpassable(3, 4));
    EXPECT_FALSE(terrain.IsImpassable(8, 8)) << "an invisible cell is passable whatever its slope";
    EXPECT_FALSE(terrain.IsImpassable(12, 12));
    EXPECT_TRUE(terrain.IsImpassable(4, 4)) << "its neighbour shares the raised corner";
    EXPECT_FALSE(terrain.IsImpassable(2, 4));
}

TEST_F(EditableTerrain, SetPassable)
{
    const struct {
        int x, z, value;
        bool impassableAfter;
    } steps[] = {
        {5, 5, 2, true}, {5, 5, 0, true}, {5, 5, 1, false}, {5, 5, 0, false}, {5, 5, 7, true}, {5, 5, -1, true},
        {5, 5, 1, false},
        // Outside the cell grid: ignored, and always impassable.
        {16, 0, 1, true}, {0, 16, 1, true}, {-1, 3, 1, true}, {3, -1, 1, true},
    };
    // The table's order matters because each step starts from the last. A value of 1 clears the
    // flag, 0 leaves it as it was (impassable after 2, passable after 1), and 2, 7 or -1 set it.
    for (const auto& s : steps) {
        terrain.SetPassable(s.x, s.z, s.value);
        EXPECT_EQ(terrain.IsImpassable(s.x, s.z), s.impassableAfter) << s.x << "," << s.z << " := " << s.value;
    }
    EXPECT_FALSE(terrain.IsImpassable(4, 5)) << "a neighbour stays as it was";
}

TEST_F(EditableTerrain, BilinearHeightsAreHeldToTheGrid)
{
    // A linear shape, so bilinear interpolation inside the grid reproduces it exactly: (1.5, 2.25)
    // gives 1.5 + 22.5 = 24.
    Shape([](float x, float z) { return x + 10.0f * z; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, z, height;
    } cases[] = {
        {1.5f, 2.25f, 24.0f},   {0, 0, 0},           {16, 16, 176},        {16, 3.5f, 51},
        {-3, 7.5f, 75},         {100, 7.5f, 91},     {7.5f, -2, 7.5f},     {7.5f, 1e9f, 167.5f},
        {nan, 2, 20},           {2, nan, 2},         {15.75f, 0, 15.75f},
    };
    // Coordinates are held to 0..16, and NaN acts as 0. So (-3, 7.5) reads 0 + 75, (7.5, 1e9)
    // reads 7.5 + 160 and (NaN, 2) reads 0 + 20.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(terrain.GetHeightInterpolated(c.x, c.z), c.height) << c.x << "," << c.z;
}

TEST_F(EditableTerrain, Normals)
{
    // Flat: straight up everywhere.
    for (unsigned x : {0u, 5u, 16u})
        EXPECT_EQ(terrain.GetFastNormal(x, 7), Vec3(0, 1, 0));
    EXPECT_EQ(terrain.GetNormalInterpolated(-4, 40), Vec3(0, 1, 0));

    // Rising by 1 per sample along +x.
    Shape([](float x, float) { return x; });
    // With height rising 1 per sample along x, an inner sample's normal points along (-2, 2, 0)
    // made unit, about (-0.707, 0.707, 0).
    const Vec3 inside = Vec3(-2, 2, 0).Unit();
    for (unsigned x = 1; x < 16; ++x) {
        EXPECT_NEAR(terrain.GetFastNormal(x, 3).x, inside.x, 1e-6f) << x;
        EXPECT_NEAR(terrain.GetFastNormal(x, 3).y, inside.y, 1e-6f) << x;
    }
    // Both border columns report no x tilt, unlike the inner columns.
    EXPECT_EQ(terrain.GetFastNormal(0, 3).x, 0.0f) << "border column";
    EXPECT_EQ(terrain.GetFastNormal(16, 3).x, 0.0f) << "border column";

    // Interpolated normals blend the sample normals and hold out-of-grid points to the edge.
    const Vec3 between = terrain.GetNormalInterpolated(0.5f, 3.0f);
    EXPECT_NEAR(between.Length(), 1.0f, 1e-5f);
    EXPECT_LT(between.x, 0.0f);
    EXPECT_GT(between.x, inside.x);
    const auto expectNear = [](const Vec3& a, const Vec3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-6f);
        EXPECT_NEAR(a.y, b.y, 1e-6f);
        EXPECT_NEAR(a.z, b.z, 1e-6f);
    };
    expectNear(terrain.GetNormalInterpolated(-5, -5), terrain.GetFastNormal(0, 0));
    expectNear(terrain.GetNormalInterpolated(1e6f, 3), terrain.GetFastNormal(16, 3));
    expectNear(terrain.GetNormalInterpolated(7, 1e6f), terrain.GetFastNormal(7, 16));
    // A NaN coordinate is held to column 0, as the height query does.
    expectNear(terrain.GetNormalInterpolated(std::numeric_limits<float>::quiet_NaN(), 3), terrain.GetFastNormal(0, 3));
}

TEST_F(EditableTerrain, LayerOpacityIsInterpolatedAndHeldToTheCells)
{
    // Layer 0 reads fully opaque and ignores painting, as checked next; only later layers hold
    // painted values.
    ASSERT_TRUE(terrain.InternalAddLayer(kGrassType, nullptr));
    ASSERT_TRUE(terrain.InternalAddLayer(kDirtType, nullptr));
    EXPECT_EQ(terrain.GetLayerOpacity(0, 3, 3), 255u) << "the first layer is opaque";
    EXPECT_EQ(terrain.GetLayerOpacity(1, 3, 3), 0u) << "later layers start clear";
    terrain.SetLayerOpacity(0, 3, 3, 9);
    EXPECT_EQ(terrain.GetLayerOpacity(0, 3, 3), 255u) << "the bottom layer is not painted";

    terrain.SetLayerOpacity(1, 0, 0, 200);
    terrain.SetLayerOpacity(1, 1, 0, 100);
    terrain.SetLayerOpacity(1, 15, 15, 77);
    const struct {
        float x, z;
        unsigned int opacity;
    } cases[] = {
        {0, 0, 200},     {0.5f, 0, 150},   {-0.5f, -0.5f, 200}, {-100, 0, 200}, {1000, 1000, 77},
        {15, 15, 77},    {15.9f, 15, 77},  {40, -3, 0},         {7, 7, 0},
    };
    // Opacity is per cell, so positions are held to cells 0..15. (0.5, 0) averages cells (0, 0)
    // and (1, 0) to (200 + 100) / 2 = 150. (15.9, 15) stays 77 because there is no cell 16 to
    // blend toward, and (40, -3) is held to cell (15, 0), which is unpainted.
    for (const auto& c : cases)
        EXPECT_EQ(terrain.GetLayerOpacityInterpolated(1, c.x, c.z), c.opacity) << c.x << "," << c.z;
    EXPECT_EQ(terrain.GetLayerOpacityInterpolated(5, 1, 1), 0u) << "no such layer";
}

TEST_F(EditableTerrain, RaysNeverHitInvisibleCells)
{
    Shape([](float x, float z) { return 0.25f * x + 0.5f * z; });
    Intersection hit;
    int hitX = -1, hitZ = -1;
    // The ranges are inclusive cell indices. The ray at (3.25, 4.5) lies in cell (3, 4) and meets
    // the plane at 50 - (0.8125 + 2.25) = 46.9375.
    terrain.GetIntersection(Down(3.25f, 4.5f), 0, 0, 15, 15, hit, hitX, hitZ);
    EXPECT_NEAR(hit.distance, 50.0f - (0.25f * 3.25f + 0.5f * 4.5f), 1e-4f);
    EXPECT_EQ(hitX, 3);
    EXPECT_EQ(hitZ, 4);

    // Inclusive ranges: a range of just that cell hits it, one that stops short does not.
    terrain.GetIntersection(Down(3.25f, 4.5f), 3, 4, 3, 4, hit, hitX, hitZ);
    EXPECT_LT(hit.distance, Infinity);
    // Columns 0..2 stop one short of column 3, where the ray falls.
    terrain.GetIntersection(Down(3.25f, 4.5f), 0, 0, 2, 15, hit, hitX, hitZ);
    EXPECT_EQ(hit.distance, Infinity);
    terrain.GetIntersection(Down(3.25f, 4.5f), 0, 5, 15, 4, hit, hitX, hitZ);
    EXPECT_EQ(hit.distance, Infinity) << "z0 > z1";
    terrain.GetIntersection(Down(3.25f, 4.5f), -100, -100, 100, 100, hit, hitX, hitZ);
    EXPECT_LT(hit.distance, Infinity) << "ranges past the grid are held to it";

    // Sample (3, 4) hides cell (3, 4): the ray falls through, also through the tree.
    terrain.SetInvisible(3, 4, true);
    terrain.GetIntersection(Down(3.25f, 4.5f), 0, 0, 15, 15, hit, hitX, hitZ);
    EXPECT_EQ(hit.distance, Infinity);
    // This overload takes no cell range and searches through the terrain's tree, which must also
    // skip the hidden cell.
    terrain.GetIntersection(Down(3.25f, 4.5f), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(hit.distance, Infinity);
    // Cell (2, 4) shares an edge with the hidden cell but stays visible itself.
    terrain.GetIntersection(Down(2.5f, 4.5f), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_NEAR(hit.distance, 50.0f - (0.25f * 2.5f + 0.5f * 4.5f), 1e-4f) << "the neighbour still hits";
    EXPECT_NEAR(hit.point.x, 2.5f, 1e-4f);
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_OTHER) << "no layer type";
}

TEST_F(EditableTerrain, BoxesNeverTouchInvisibleCellsAndStopAtMax)
{
    // A box sunk 0.25 into flat ground over cells 3..4 by 3..4.
    const OBBox box(Vec3(0.9f, 0.5f, 0.9f), Coords::Translation(Vec3(4, 0.25f, 4)));
    CollisionContact contacts[64];
    // The box spans x and z from 3.1 to 4.9 and its bottom sits at 0.25 - 0.5 = -0.25, so each
    // contact is 0.25 deep.
    const int all = terrain.FindCollisions(box, 0, 0, 15, 15, contacts, 64, PHYSICS_SURFACE_OTHER);
    ASSERT_GT(all, 8);
    ASSERT_LT(all, 64);
    for (int i = 0; i < all; ++i) {
        EXPECT_NEAR(contacts[i].depth, 0.25f, 1e-5f);
        EXPECT_EQ(contacts[i].entity, nullptr);
    }
    for (int max : {0, 1, 5, all}) {
        CollisionContact few[64];
        // A sentinel just past the last slot the call may fill. Since all is below 64, index max
        // always stays inside the array.
        few[max].depth = -7.0f;
        EXPECT_EQ(terrain.FindCollisions(box, 0, 0, 15, 15, few, max, PHYSICS_SURFACE_OTHER), max);
        EXPECT_EQ(few[max].depth, -7.0f) << "nothing written past max";
    }
    EXPECT_EQ(terrain.FindCollisions(box, 0, 9, 15, 8, contacts, 64, PHYSICS_SURFACE_OTHER), 0) << "z0 > z1";
    // Without a range the tree search must find the same contacts as the full 0..15 range.
    EXPECT_EQ(terrain.FindCollisions(box, contacts, 64, PHYSICS_SURFACE_OTHER), all) << "through the tree";

    for (int z = 0; z < 16; ++z) {
        for (int x = 0; x < 16; ++x)
            terrain.SetInvisible(x, z, true);
    }
    EXPECT_EQ(terrain.FindCollisions(box, 0, 0, 15, 15, contacts, 64, PHYSICS_SURFACE_OTHER), 0);
    CollisionBox batch(box, 1.0f);
    // This overload adds its contacts to the CollisionBox's own count instead of an array. With
    // every cell hidden it records none.
    terrain.FindCollisions(batch, 0, 0, 15, 15, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(batch.numContacts, 0u);
    terrain.SetInvisible(4, 4, false);
    terrain.FindCollisions(batch, 0, 0, 15, 15, PHYSICS_SURFACE_OTHER);
    EXPECT_GT(batch.numContacts, 0u) << "the one visible cell";
}

TEST_F(EditableTerrain, HeightEditsReachTheTreeOnTheNextUpdate)
{
    // GetHeight sees the edit at once. The ray tree only sees it after AddDirtyRect marks the
    // sample and Update rebuilds.
    terrain.SetBaseHeight(12, 12, 8.0f);
    EXPECT_EQ(terrain.GetHeight(12, 12), 8.0f);
    Intersection hit;
    terrain.AddDirtyRect(DirtyRect(12, 12, 1, 1));
    terrain.Update(nullptr, 0, 16);
    terrain.GetIntersection(Down(12, 12), hit, PHYSICS_SURFACE_OTHER);
    // Sample (12, 12) now stands at 8, so the ray from 50 hits at 50 - 8 = 42.
    EXPECT_NEAR(hit.distance, 42.0f, 1e-4f);
    const TerrainBlock* block = terrain.GetBlock(1, 1);
    ASSERT_NE(block, nullptr);
    // Block (1, 1) covers sample (12, 12), so the top of its bounding box rose to the new height
    // of 8.
    EXPECT_EQ(block->GetBoundingBox().center.y + block->GetBoundingBox().extents.y, 8.0f);

    // The offset record: the final height leans toward the tile height by the tile weight.
    Terrain::Offset& offset = terrain.GetOffset()[5 * 17 + 5];
    offset.tileHeight = 4.0f;
    offset.tileWeight = 0.25f;
    terrain.SetBaseHeight(5, 5, 2.0f);
    // The final height is 2 + 0.25 * (4 - 2) = 2.5, while the base height keeps the value that was
    // set.
    EXPECT_EQ(terrain.GetHeight(5, 5), 2.5f);
    EXPECT_EQ(terrain.GetBaseHeight(5, 5), 2.0f);
}

TEST_F(EditableTerrain, SmallAndEmptyGridsAnswerWithoutCells)
{
    // A terrain that was never sized answers with defaults: height 0, an upward normal and
    // impassable cells. PathingFirstPass must still run on it.
    Terrain empty(nullptr);
    EXPECT_EQ(empty.GetHeightInterpolated(3, 3), 0.0f);
    EXPECT_EQ(empty.GetNormalInterpolated(3, 3), Vec3(0, 1, 0));
    EXPECT_TRUE(empty.IsImpassable(0, 0));
    EXPECT_FALSE(empty.IsInvisible(0, 0));
    empty.PathingFirstPass();

    Terrain line(nullptr);
    // A z count of 0 leaves one sample row and no cells at all.
    line.New(4, 0);
    EXPECT_EQ(line.GetNumYSamples(), 1u);
    EXPECT_EQ(line.GetHeightInterpolated(2, 5), 0.0f);
    EXPECT_EQ(line.GetFastNormal(2, 0), Vec3(0, 1, 0));
    ASSERT_TRUE(line.InternalAddLayer(kGrassType, nullptr));
    // With no cells, even the first layer reads 0 when interpolated, though per cell it would read
    // 255.
    EXPECT_EQ(line.GetLayerOpacityInterpolated(0, 1, 1), 0u);
    line.PathingFirstPass();
    Intersection hit;
    line.GetIntersection(Down(1, 0), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(hit.distance, Infinity);
}

TEST(EditableTerrainGeometry, GrassPoolKeepsAtMostSixteenPairs)
{
    TestSupport::RunningEngine running;
    Terrain terrain(nullptr);
    terrain.New(16, 16);
    ASSERT_NE(terrain.GetVertexBuffer(), nullptr);
    EXPECT_NE(terrain.GetGrassIndexBuffer(), nullptr);
    // The expected size is one 24-byte vertex for each of the 17 by 17 samples.
    EXPECT_EQ(terrain.GetVertexBuffer()->GetSize(), 17u * 17u * 24u);

    std::vector<TerrainBase::GrassGeometry> taken;
    // Twenty geometries are taken before any is returned, so the pool later receives more pairs
    // than it keeps.
    for (int i = 0; i < 20; ++i) {
        taken.push_back(terrain.CreateGrassGeometry());
        ASSERT_NE(taken.back().blades, nullptr);
        EXPECT_EQ(taken.back().blades->GetSize(), Terrain::kGrassBladeBufferBytes);
        EXPECT_EQ(taken.back().displacements->GetSize(), Terrain::kGrassDisplacementBufferBytes);
    }
    for (TerrainBase::GrassGeometry& geometry : taken) {
        terrain.DestroyGrassGeometry(geometry);
        // DestroyGrassGeometry nulls the caller's handle once it takes the buffers back.
        EXPECT_EQ(geometry.blades, nullptr);
    }
    // Of the 20 returned pairs the pool keeps 16.
    EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), 16u);
    TerrainBase::GrassGeometry none;
    // A geometry that holds no buffers adds nothing to the pool.
    terrain.DestroyGrassGeometry(none);
    EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), 16u);
    const TerrainBase::GrassGeometry reused = terrain.CreateGrassGeometry();
    // CreateGrassGeometry takes a pair from the pool before making new buffers, so the count drops
    // by one.
    EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), 15u);
    EXPECT_NE(reused.blades, nullptr);
}

// The editor's display switches keep what they were set to; the grass buffer cache hands a
// returned pair out again instead of asking the device for a new one.
TEST(EditableTerrainGeometry, DisplaySwitchesAndTheGrassBufferCache)
{
    TestSupport::RunningEngine running;
    Terrain terrain(nullptr);
    terrain.New(16, 16);
    // A new terrain starts with plug rendering on and texture complexity off; each switch then
    // keeps what it was last set to.
    EXPECT_TRUE(terrain.IsPlugRenderingEnabled());
    EXPECT_FALSE(terrain.IsTextureComplexityShown());
    terrain.EnablePlugRendering(false);
    terrain.ShowTextureComplexity(true);
    EXPECT_FALSE(terrain.IsPlugRenderingEnabled());
    EXPECT_TRUE(terrain.IsTextureComplexityShown());
    terrain.EnablePlugRendering(true);
    EXPECT_TRUE(terrain.IsPlugRenderingEnabled());

    // Fails the build if the cache is turned off, since the pointer checks below only hold with
    // it.
    static_assert(Terrain::useGrassBufferCache);
    TerrainBase::GrassGeometry first = terrain.CreateGrassGeometry();
    ASSERT_NE(first.blades, nullptr);
    const TerrainBase::GrassGeometry given = first;
    terrain.DestroyGrassGeometry(first);
    EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), 1u);
    TerrainBase::GrassGeometry again = terrain.CreateGrassGeometry();
    // The same buffer objects come back, not merely buffers of the same size.
    EXPECT_EQ(again.blades, given.blades);
    EXPECT_EQ(again.displacements, given.displacements);
    terrain.DestroyGrassGeometry(again);
}

} // namespace
} // namespace GAME
