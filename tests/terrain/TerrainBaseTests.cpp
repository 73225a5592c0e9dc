/*
 * Checks the base terrain's layout and bookkeeping without a graphics device. It covers how the
 * sample grid is cut into blocks and filed in a loose object tree, the default and grown bounding
 * box, and the frame count after which loaded objects are unloaded. It also checks the
 * point-in-triangle and ray tests on faces, and how tiles leave the tree when the terrain is
 * unloaded or rebuilt. Where a Terrain is built it gets a null region, and New takes the grid size
 * in cells, so New(n, n) gives n + 1 samples a side.
 */
#include "terrain/Terrain.h"

#include "terrain/TerrainBlock.h"
#include "terrain/TerrainTile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace GAME {
namespace {

TEST(TerrainBase, BlockLayout)
{
    // Each row gives the samples per side, the blocks expected per side, the samples in the last
    // block and the side of the tree's root. Blocks step by 9 samples and share their border
    // sample, so 257 samples give ceil(256 / 9) = 29 blocks, the last starting at 252 with 5
    // samples. In these rows the root side is 9 times the block count rounded up to a power of
    // two, e.g. 32 * 9 = 288.
    const struct {
        unsigned int samples;
        unsigned int blocks;
        unsigned int lastBlockSamples;
        float side;
    } cases[] = {
        {9, 1, 9, 9},
        {10, 1, 10, 9},
        {17, 2, 8, 18},
        {257, 29, 5, 288},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        Terrain terrain(nullptr);
        terrain.New(c.samples - 1, c.samples - 1);
        ASSERT_EQ(terrain.GetNumBlocksX(), c.blocks);
        ASSERT_EQ(terrain.GetNumBlocksY(), c.blocks);
        // The last block is at (blocks - 1, blocks - 1); one step past it in X must give null
        // rather than a block.
        const TerrainBlock* last = terrain.GetBlock(c.blocks - 1, c.blocks - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(terrain.GetBlock(c.blocks, 0), nullptr);
        EXPECT_EQ(last->GetNumXSamples(), c.lastBlockSamples);
        EXPECT_EQ(last->GetNumYSamples(), c.lastBlockSamples);
        // Neighbouring blocks share their border samples: the last one ends on the last sample.
        const ABBox box = last->GetBoundingBox();
        EXPECT_EQ(box.center.x + box.extents.x, float(c.samples - 1));
        // The last block's box starts at sample 9 * (blocks - 1), e.g. 9 for the 17-sample row,
        // where the first block of 10 samples ends.
        EXPECT_EQ(box.center.x - box.extents.x, float(9 * (c.blocks - 1)));
        if (c.blocks > 1) {
            EXPECT_EQ(terrain.GetBlock(0, 0)->GetNumXSamples(), 10u);
        }

        const auto& root = terrain.GetObjectSpace()->GetRoot();
        EXPECT_FLOAT_EQ(root.GetCenter().x, c.side * 0.5f);
        EXPECT_FLOAT_EQ(root.GetCenter().z, c.side * 0.5f);
        // The root is loose: its half extent is the half side scaled by kLooseness, while its
        // centre stays at the middle of the side.
        EXPECT_FLOAT_EQ(root.GetHalfExtents().x, c.side * 0.5f * SpaceNode<TerrainObject>::kLooseness);
        std::vector<TerrainObject*> all;
        terrain.GetAllObjects(all);
        // One object is filed per block.
        EXPECT_EQ(all.size(), std::size_t(c.blocks) * c.blocks);
    }
}

TEST(TerrainBase, BoundingBoxWithoutATree)
{
    Terrain terrain(nullptr);
    const ABBox box = terrain.GetBoundingBox();
    // Before any New the box already spans heights 0 to 24.
    EXPECT_EQ(box.center.y, 12.0f);
    EXPECT_EQ(box.extents.y, 12.0f);
    terrain.New(16, 32);
    terrain.SetBaseHeight(3, 3, 6.0f);
    // The raised sample only reaches the box once its dirty rect is processed by Update.
    terrain.AddDirtyRect(DirtyRect(3, 3, 1, 1));
    terrain.Update(nullptr, 0, 0);
    const ABBox grown = terrain.GetBoundingBox();
    // New(16, 32) gives 16 cells in X and 32 in Z, so the box is centred at x = 8 and reaches 16
    // either side of its centre in Z.
    EXPECT_EQ(grown.center.x, 8.0f);
    EXPECT_EQ(grown.extents.z, 16.0f);
    EXPECT_GE(grown.center.y + grown.extents.y, 6.0f);
}

// An object that counts its unloads.
class CountingObject : public TerrainObject {
public:
    // The base Unload runs first, so whatever it clears still happens, and the pre-load check
    // below relies on that; the counter then records each unload the terrain makes.
    void Unload() override
    {
        TerrainObject::Unload();
        ++unloads;
    }
    int unloads = 0;
};

TEST(TerrainBase, ObjectsUnloadAfterElevenFramesUnused)
{
    Terrain terrain(nullptr);
    terrain.New(16, 16);
    CountingObject recent, old;
    recent.PreLoad(true);
    EXPECT_TRUE(recent.IsPreLoaded(true));
    // Frames of last use: an object is unloaded once the current frame is 11 or more past it, at
    // 106 for old and at 111 for recent.
    recent.MarkUsed(100);
    old.MarkUsed(95);
    terrain.AddLoadedObject(&recent);
    terrain.AddLoadedObject(&old);

    terrain.UnloadOldObjects(105);
    EXPECT_EQ(old.unloads, 0) << "10 frames";
    terrain.UnloadOldObjects(106);
    EXPECT_EQ(old.unloads, 1) << "11 frames";
    EXPECT_FALSE(terrain.IsLoadedObject(&old));
    EXPECT_EQ(recent.unloads, 0);
    terrain.UnloadOldObjects(110);
    EXPECT_EQ(recent.unloads, 0);
    EXPECT_TRUE(recent.IsPreLoaded(true));
    terrain.UnloadOldObjects(111);
    EXPECT_EQ(recent.unloads, 1);
    EXPECT_FALSE(recent.IsPreLoaded(false)) << "an unloaded object is no longer pre-loaded";
    // An unloaded object has left the loaded set, so even a far later frame unloads neither one
    // again.
    terrain.UnloadOldObjects(200);
    EXPECT_EQ(old.unloads, 1) << "once out of the set, never again";
}

TEST(TerrainBase, PointInFace)
{
    using Face = TerrainBase::IntersectionFace;
    // Y dominant (a terrain triangle), Z dominant, and a normal (1, 1, 0) that ties X with Y.
    const Face flat = TerrainBase::MakeFace({0, 0, 0}, {0, 0, 1}, {1, 0, 1});
    const Face wall = TerrainBase::MakeFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Edges (0, 0, 1) and (1, -1, 0) give the normal (1, 1, 0); the assert fixes that a tie
    // between X and Y picks axis 0, X.
    const Face tied = TerrainBase::MakeFace({0, 0, 0}, {0, 0, 1}, {1, -1, 0});
    ASSERT_EQ(tied.plane.normal.GetDominantAxis(), 0);
    const struct {
        const Face* face;
        Vec3 p;
        bool inside;
    } cases[] = {
        {&flat, {0.25f, 0, 0.75f}, true},  {&flat, {0, 0, 0}, true},     {&flat, {0, 0, 0.5f}, true},
        {&flat, {0.5f, 0, 0.5f}, true},    {&flat, {1, 0, 1}, true},     {&flat, {0.75f, 0, 0.25f}, false},
        {&flat, {-0.01f, 0, 0.5f}, false}, {&wall, {0.25f, 0.25f, 0}, true}, {&wall, {0.5f, 0.5f, 0}, true},
        {&wall, {0.6f, 0.6f, 0}, false},   {&tied, {0.25f, -0.25f, 0.25f}, true}, {&tied, {0.5f, -0.5f, 0}, true},
        {&tied, {-0.25f, 0.25f, 0.5f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerrainBase::IsPointInFace(*c.face, c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;

    // The three points lie on one line, so the face has no area and holds no point, not even one
    // of its own vertices.
    const Face degenerate = TerrainBase::MakeFace({0, 0, 0}, {1, 0, 1}, {2, 0, 2});
    EXPECT_FALSE(TerrainBase::IsPointInFace(degenerate, {1, 0, 1}));
    // The ray starts 3 above the face and points straight down with a unit direction, so the
    // distance is 3; a miss, a parallel ray and a face behind the origin each give Infinity.
    EXPECT_EQ(TerrainBase::GetFaceIntersection(flat, Ray({0.25f, 3, 0.75f}, {0, -1, 0})), 3.0f);
    EXPECT_EQ(TerrainBase::GetFaceIntersection(flat, Ray({0.75f, 3, 0.25f}, {0, -1, 0})), Infinity);
    EXPECT_EQ(TerrainBase::GetFaceIntersection(flat, Ray({0.25f, 3, 0.75f}, {1, 0, 0})), Infinity) << "parallel";
    EXPECT_EQ(TerrainBase::GetFaceIntersection(flat, Ray({0.25f, 3, 0.75f}, {0, 1, 0})), Infinity) << "behind";
}

TEST(TerrainBase, TilesOutliveTheTreeTheyWereFiledIn)
{
    Terrain terrain(nullptr);
    terrain.New(16, 16);
    // A tile without a mesh is still filed in the tree; its box is the bare translation with zero
    // extents.
    TerrainTile* tile = terrain.CreateTile(Coords::Translation(Vec3(4, 1, 5)), nullptr);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->IsInSpace());
    EXPECT_TRUE(tile->IsAttached()) << "nothing overlaps until tile editing comes";
    EXPECT_EQ(tile->GetBoundingBox().center, Vec3(4, 1, 5));
    EXPECT_EQ(tile->GetBoundingBox().extents, Vec3());
    EXPECT_EQ(tile->GetMaxDistance(), 5.0f);

    // Moving refiles the tile, so a thin box around its new position finds it.
    terrain.MoveTile(tile, Coords::Translation(Vec3(9, 0, 9)));
    std::vector<TerrainObject*> near;
    terrain.GetObjectsInBox(near, ABBox(Vec3(9, 0, 9), Vec3(0.1f, 1, 0.1f)));
    EXPECT_NE(std::find(near.begin(), near.end(), tile), near.end());
    Intersection hit;
    tile->GetIntersection(Ray({9, 5, 9}, {0, -1, 0}), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(hit.distance, Infinity) << "a tile without a mesh is never hit";

    // The terrain goes while the tile's entity still holds the tile; the tile then goes.
    terrain.Unload();
    // Unload takes the tile out of the tree and detaches it, but the tile itself is only freed by
    // DestroyTile.
    EXPECT_FALSE(tile->IsInSpace());
    EXPECT_FALSE(tile->IsAttached());
    terrain.DestroyTile(tile);

    terrain.New(16, 16);
    TerrainTile* second = terrain.CreateTile(Coords(), nullptr);
    // A second New drops the tiles filed under the previous grid from the tree, as Unload does.
    terrain.New(32, 32);
    EXPECT_FALSE(second->IsInSpace());
    terrain.DestroyTile(second);
}

} // namespace
} // namespace GAME
