// Where the ground changed: the world's record of edits, asked by place from any region, and
// what the terrain's editing pass and a grid's cell edits write into it.
#include "world/GroundEdits.h"

#include "core/objects/ObjectManager.h"
#include "graphics/DirtyRect.h"
#include "terrain/Terrain.h"
#include "terrain/grid/GridRegion.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/GridFixture.h"
#include "support/RunningEngine.h"
#include "support/TerrainBrush.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace GAME {
namespace {

using TestSupport::AddTestRegion;

// A small box around a point.
ABBox Around(const Vec3& point, float half = 0.1f)
{
    return ABBox(point, Vec3(half, half, half));
}

TEST(GroundEdits, AChangeMeetsTheBoxesItReachesFromAnyRegionOfItsWorld)
{
    TestSupport::TestEngine engine;
    World& world = engine.MakeWorld();
    Region* left = AddTestRegion(world, "left", IntVec3(0, 0, 0));
    Region* right = AddTestRegion(world, "right", IntVec3(64, 0, 0));
    GroundEdits& edits = world.GetGroundEdits();
    ASSERT_EQ(GroundEdits::Of(left), &edits);
    EXPECT_EQ(edits.GetLatest(), 0u);

    // Over the border: x from 62.5 to 64.5 in the world.
    EXPECT_EQ(GroundEdits::Note(left, ABBox(Vec3(63.5f, 0.0f, 10.0f), Vec3(1.0f, 1.0f, 1.0f))), 1u)
        << "the change's number";
    ASSERT_EQ(edits.GetLatest(), 1u);
    EXPECT_EQ(GroundEdits::Note(nullptr, Around(Vec3())), 0u) << "outside a world, nothing is noted";
    ASSERT_EQ(edits.GetLatest(), 1u);
    struct Case {
        const char* name;
        const Region* region;
        ABBox box;
        bool met;
    };
    const Case cases[] = {
        {"inside, in its own region", left, Around(Vec3(63.0f, 0.0f, 10.0f)), true},
        {"reaching into its edge", left, Around(Vec3(62.45f, 0.0f, 10.0f)), true},
        {"inside, from the next region", right, Around(Vec3(0.3f, 0.5f, 10.0f)), true},
        {"beside it, from the next region", right, Around(Vec3(0.7f, 0.0f, 10.0f)), false},
        {"above it", left, Around(Vec3(63.5f, 1.5f, 10.0f)), false},
        {"at the same place of the next region", right, Around(Vec3(63.5f, 0.0f, 10.0f)), false},
    };
    for (const Case& c : cases) {
        std::uint64_t seen = 0;
        EXPECT_EQ(edits.MetSince(seen, *c.region, c.box), c.met) << c.name;
        EXPECT_EQ(seen, 1u) << c.name << ": the change was looked at";
        EXPECT_FALSE(edits.MetSince(seen, *c.region, c.box)) << c.name << ": once seen, a change meets nothing";
    }
}

TEST(GroundEdits, ChangesPastTheKeptOnesStillMeetTheirBoxes)
{
    TestSupport::TestEngine engine;
    World& world = engine.MakeWorld();
    Region* region = AddTestRegion(world, "region", IntVec3(0, 0, 0));
    GroundEdits& edits = world.GetGroundEdits();
    const Vec3 first(2.0f, 0.0f, 2.0f);
    const Vec3 later(20.0f, 0.0f, 2.0f);
    edits.Add(*region, Around(first, 0.5f));
    for (std::size_t i = 0; i < 2 * GroundEdits::kKept; ++i)
        edits.Add(*region, Around(later, 0.5f));

    std::uint64_t seen = 0;
    EXPECT_TRUE(edits.MetSince(seen, *region, Around(first))) << "the first change, merged with others";
    seen = 1;
    EXPECT_TRUE(edits.MetSince(seen, *region, Around(later))) << "later changes, merged or kept";
    seen = 1;
    EXPECT_FALSE(edits.MetSince(seen, *region, Around(Vec3(2.0f, 10.0f, 2.0f)))) << "far above them all";
    seen = edits.GetLatest() - 1;
    EXPECT_FALSE(edits.MetSince(seen, *region, Around(first))) << "only the latest change, kept on its own";
}

TEST(GroundEdits, TheTerrainsEditingPassTellsWhereTheGroundMoved)
{
    // Samples 10 to 12 each way raised to 3 on flat ground: the cells they are corners of, 9 to
    // 13, changed between heights 0 and 3.
    TestSupport::TestEngine engine;
    World& world = engine.MakeWorld();
    Region* region = AddTestRegion(world, "region", IntVec3(0, 0, 0));
    Terrain terrain(region);
    terrain.New(32, 32);
    GroundEdits& edits = world.GetGroundEdits();
    const std::uint64_t before = edits.GetLatest();
    for (unsigned int z = 10; z <= 12; ++z)
        for (unsigned int x = 10; x <= 12; ++x)
            ASSERT_TRUE(terrain.SetBaseHeight(x, z, 3.0f));
    terrain.AddDirtyRect(DirtyRect(10, 10, 3, 3));
    EXPECT_EQ(edits.GetLatest(), before) << "the ground changes with the editing pass";
    terrain.ProcessDirtyRects();
    ASSERT_GT(edits.GetLatest(), before);

    struct Case {
        const char* name;
        Vec3 at;
        bool met;
    };
    const Case cases[] = {
        {"on the old ground", Vec3(11.0f, 0.1f, 11.0f), true},
        {"on the slope's foot", Vec3(9.2f, 0.1f, 9.2f), true},
        {"beside the changed cells", Vec3(8.7f, 0.1f, 11.0f), false},
        {"above the new ground", Vec3(11.0f, 3.2f, 11.0f), false},
    };
    for (const Case& c : cases) {
        std::uint64_t seen = before;
        EXPECT_EQ(edits.MetSince(seen, *region, Around(c.at)), c.met) << c.name;
    }

    // Lowered back to 0: the samples hold their new heights as soon as they are set, so what
    // rested on the raised ground is met only through the heights they had.
    const std::uint64_t raised = edits.GetLatest();
    for (unsigned int z = 10; z <= 12; ++z)
        for (unsigned int x = 10; x <= 12; ++x)
            ASSERT_TRUE(terrain.SetBaseHeight(x, z, 0.0f));
    terrain.AddDirtyRect(DirtyRect(10, 10, 3, 3));
    terrain.ProcessDirtyRects();
    ASSERT_GT(edits.GetLatest(), raised);
    std::uint64_t seen = raised;
    EXPECT_TRUE(edits.MetSince(seen, *region, Around(Vec3(11.0f, 3.05f, 11.0f)))) << "on the ground taken away";
    seen = raised;
    EXPECT_FALSE(edits.MetSince(seen, *region, Around(Vec3(11.0f, 3.3f, 11.0f)))) << "above where it ever was";
}

TEST(GroundEdits, AGridCellEditTellsWhereItsShapeIs)
{
    TestSupport::GridRecord blocks = {{"wallPieceMidI", {TestSupport::GridMeshPath("block")}},
                                      {"wallPieceBaseI", {TestSupport::GridMeshPath("block")}}};
    TestSupport::RunningEngine running(TestSupport::GridData({{"records/underground/crypt/crypt.dbr", blocks}}));
    World& world = running.Engine().MakeWorld();
    Region* region = AddTestRegion(world, "region", IntVec3(0, 0, 0));
    {
        GridRegion grid(region);
        grid.Resize(3, 1, 3);
        GroundEdits& edits = world.GetGroundEdits();
        const std::uint64_t before = edits.GetLatest();
        grid.SetCellFloor(1, 0, 1, 1);
        ASSERT_GT(edits.GetLatest(), before);
        ASSERT_NE(grid.GetBuiltCell(1, 0, 1).meshInstance, nullptr);
        const ABBox shape = grid.GetBuiltCell(1, 0, 1).spaceBox;
        std::uint64_t seen = before;
        EXPECT_TRUE(edits.MetSince(seen, *region, Around(shape.center)));
        seen = before;
        EXPECT_FALSE(edits.MetSince(seen, *region, Around(shape.center + Vec3(0.0f, 0.0f, 100.0f))));

        // The cell emptied (a feature the system does not have): what rested on it is met where
        // its shape was.
        const std::uint64_t built = edits.GetLatest();
        grid.SetCellFeature(1, 0, 1, 100, 0);
        ASSERT_EQ(grid.GetBuiltCell(1, 0, 1).meshInstance, nullptr);
        ASSERT_GT(edits.GetLatest(), built);
        seen = built;
        EXPECT_TRUE(edits.MetSince(seen, *region, Around(shape.center)));
    }
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
}

TEST(GroundEdits, ManyChangesAtOnceMeetOnlyTheBoxesTheyReach)
{
    // A 64 x 64 terrain built whole, then a brush of many one-sample rectangles in one editing
    // pass, all near z = 2 to 12: more than the record keeps on their own. Boxes on the ground
    // at z = 32 and 56 are far from every one; boxes on the first and the last sample marked
    // are met, whether the change still has its own box or not.
    TestSupport::TestEngine engine;
    for (const int count : {50, 101, 300}) {
        SCOPED_TRACE(testing::Message() << count << " changes");
        World& world = engine.MakeWorld();
        Region* region = AddTestRegion(world, "region", IntVec3(0, 0, 0));
        Terrain terrain(region);
        terrain.New(64, 64);
        terrain.AddDirtyRect(DirtyRect(0, 0, 65, 65));
        terrain.ProcessDirtyRects();
        GroundEdits& edits = world.GetGroundEdits();
        const std::uint64_t before = edits.GetLatest();
        ASSERT_GT(before, 0u) << "the whole terrain was built";

        const std::vector<IntVec3> samples = TestSupport::BrushSamples(count);
        ASSERT_EQ(samples.size(), std::size_t(count));
        ASSERT_TRUE(TestSupport::Brush(terrain, samples, 0.5f));
        ASSERT_EQ(edits.GetLatest() - before, std::uint64_t(count) + 1)
            << "one change a rectangle, and one where the samples' old heights were";

        int farMet = 0;
        for (const float z : {32.0f, 56.0f}) {
            for (const float x : {2.0f, 20.0f, 40.0f, 62.0f}) {
                std::uint64_t seen = before;
                farMet += edits.MetSince(seen, *region, Around(Vec3(x, 0.5f, z), 0.51f)) ? 1 : 0;
                EXPECT_EQ(seen, edits.GetLatest());
            }
        }
        EXPECT_EQ(farMet, 0) << "far boxes met, of 8";
        for (const IntVec3& sample : {samples.front(), samples.back()}) {
            std::uint64_t seen = before;
            float reach = 0.0f;
            EXPECT_TRUE(
                edits.MetSince(seen, *region, Around(Vec3(float(sample.x), 0.6f, float(sample.z)), 0.51f), &reach))
                << "a box on the sample " << sample.x << ", " << sample.z;
            EXPECT_FLOAT_EQ(reach, 0.5f) << "the top of the raised sample " << sample.x << ", " << sample.z;
        }
    }
}

TEST(GroundEdits, GridEditsOfManyCellsMeetOnlyTheBoxesTheyReach)
{
    // A terrain region built whole, and beside it a grid region of 12 x 1 x 12 cells of 8 units,
    // each a plain piece. Each way of editing the grid notes more changes than the record keeps
    // on their own: a feature set along the first two rows (the cell and its neighbours each
    // time), or its system set again, which rebuilds every cell. A box on the terrain is far from
    // all of them, and so is a box on the grid's far corner when only the first rows changed; a
    // box on a changed cell is met.
    struct Case {
        const char* name;
        std::function<void(GridRegion&)> edit;
        bool farCellChanged;
    };
    const Case cases[] = {
        {"a feature set along two rows",
         [](GridRegion& grid) {
             for (int z = 0; z < 2; ++z)
                 for (int x = 0; x < 12; ++x)
                     grid.SetCellFeature(x, 0, z, 1, 1);
         },
         false},
        {"its system set again (every cell rebuilt)",
         [](GridRegion& grid) { grid.SetSystem(GridRegion::kDefaultSystem); }, true},
    };
    TestSupport::GridRecord system = {{"feature", {TestSupport::GridMeshPath("plain")}}};
    TestSupport::RunningEngine running(TestSupport::GridData({{"records/underground/crypt/crypt.dbr", system}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World& world = running.Engine().MakeWorld();
        Region* open = AddTestRegion(world, "open", IntVec3(0, 0, 0));
        Region* crypt = AddTestRegion(world, "crypt", IntVec3(100, 0, 0));
        {
            Terrain terrain(open);
            terrain.New(64, 64);
            terrain.AddDirtyRect(DirtyRect(0, 0, 65, 65));
            terrain.ProcessDirtyRects();
            GridRegion grid(crypt);
            grid.Resize(12, 1, 12);
            for (int z = 0; z < 12; ++z)
                for (int x = 0; x < 12; ++x)
                    grid.SetCellFeature(x, 0, z, 1, 0);
            ASSERT_NE(grid.GetBuiltCell(11, 0, 11).meshInstance, nullptr);
            GroundEdits& edits = world.GetGroundEdits();
            const std::uint64_t before = edits.GetLatest();

            c.edit(grid);
            ASSERT_GT(edits.GetLatest() - before, std::uint64_t(GroundEdits::kKept));

            std::uint64_t seen = before;
            EXPECT_FALSE(edits.MetSince(seen, *open, Around(Vec3(32.0f, 0.5f, 32.0f), 0.51f))) << "on the terrain";
            seen = before;
            const ABBox farCell = grid.GetBuiltCell(11, 0, 11).spaceBox;
            EXPECT_EQ(edits.MetSince(seen, *crypt, Around(farCell.center)), c.farCellChanged) << "on the far cell";
            seen = before;
            EXPECT_TRUE(edits.MetSince(seen, *crypt, Around(grid.GetBuiltCell(0, 0, 0).spaceBox.center)))
                << "on the first cell";
        }
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
}

} // namespace
} // namespace GAME
