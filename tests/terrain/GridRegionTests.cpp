// Grid regions: the lattice and its cells, the wall pieces and features they take, the edits that
// rebuild them and the portals of their meshes.
#include "terrain/grid/GridRegion.h"

#include "core/objects/ObjectManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "terrain/grid/Array3D.h"
#include "terrain/grid/GridSystem.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "support/GridFixture.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>

namespace GAME {
namespace {

using TestSupport::GridMeshPath;

constexpr const char* kPlain = "records/grid/plain.dbr";
constexpr const char* kDoors = "records/grid/doors.dbr";
constexpr const char* kTwoDoors = "records/grid/twodoors.dbr";

// Every mid piece the same mesh.
TestSupport::GridRecord AllMids(const std::string& kind)
{
    // Fifteen keys, letters A to O, each holding the same single mesh; the fourth key has a
    // doubled D.
    TestSupport::GridRecord record;
    for (char letter = 'A'; letter <= 'O'; ++letter)
        record[std::string("wallPieceMid") + (letter == 'D' ? std::string("DD") : std::string(1, letter))] = {
            GridMeshPath(kind)};
    return record;
}

std::vector<std::pair<std::string, std::string>> Data()
{
    // The plain record has two features, so feature 1 is the block and feature 2 is the door;
    // these records have no base piece except in plain.
    TestSupport::GridRecord plain = {{"wallPieceBaseI", {GridMeshPath("block")}},
                                     {"wallPieceMidI", {GridMeshPath("plain")}},
                                     {"feature", {GridMeshPath("block"), GridMeshPath("door")}}};
    return TestSupport::GridData({{"records/underground/crypt/crypt.dbr", plain},
                                  {kPlain, plain},
                                  {kDoors, AllMids("door")},
                                  {kTwoDoors, AllMids("twodoors")}});
}

// Gives "none" both for a cell with no mesh instance and for an instance with no mesh.
std::string MeshOf(const GridRegion& grid, int x, int y, int z)
{
    const GraphicsMeshInstance* instance = grid.GetBuiltCell(x, y, z).meshInstance.get();
    return instance != nullptr && instance->GetMesh() != nullptr ? instance->GetMesh()->GetFileName() : "none";
}

class GridRegionCells : public ::testing::Test {
protected:
    ~GridRegionCells() override { ObjectManager::Get()->DestroyPendingObjects(UINT_MAX); }

    // The portal id of every cell (null where it has none).
    std::map<std::tuple<int, int, int>, UniqueId> PortalIds(const GridRegion& grid) const
    {
        std::map<std::tuple<int, int, int>, UniqueId> ids;
        for (int x = 0; x < grid.GetXNumCells(); ++x)
            for (int y = 0; y < grid.GetYNumCells(); ++y)
                for (int z = 0; z < grid.GetZNumCells(); ++z) {
                    const Portal* portal = grid.GetBuiltCell(x, y, z).portal;
                    // A cell without a portal maps to a default UniqueId, so losing or gaining a
                    // portal also counts as a change.
                    ids[{x, y, z}] = portal != nullptr ? portal->GetId() : UniqueId();
                }
        return ids;
    }
    // Counts the cells whose portal id differs between two snapshots; b must hold every cell of a,
    // or at throws.
    static int Changed(const std::map<std::tuple<int, int, int>, UniqueId>& a,
                       const std::map<std::tuple<int, int, int>, UniqueId>& b)
    {
        int changed = 0;
        for (const auto& [cell, id] : a)
            changed += b.at(cell) == id ? 0 : 1;
        return changed;
    }

    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
};

TEST(GridArray3D, ResizeLiftsOldFloorsAndRotateTurnsAQuarter)
{
    Array3D<int> a(2, 1, 3);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 2; ++x)
            a.At(x, 0, z) = 10 * x + z;
    Array3D<int> turned = a;
    // A quarter turn swaps X and Z and sends (x, z) to (z, X - 1 - x); with X = 2, the value 2 at
    // (0, 0, 2) goes to (2, 0, 1).
    turned.Rotate();
    ASSERT_EQ(turned.GetDimX(), 3);
    ASSERT_EQ(turned.GetDimZ(), 2);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(turned.At(z, 0, 2 - 1 - x), a.At(x, 0, z)) << x << "," << z;

    Array3D<int> grown = a;
    // Growing Y from 1 to 2 moves the old floor up to floor 1 and fills the new floor 0 and the
    // new column x = 2 with -1.
    grown.Resize(3, 2, 2, -1);
    EXPECT_EQ(grown.At(1, 1, 1), a.At(1, 0, 1)) << "the old floor moved up";
    EXPECT_EQ(grown.At(1, 0, 1), -1) << "a new floor at the bottom";
    EXPECT_EQ(grown.At(2, 1, 0), -1) << "new columns";
    // Shrinking Y back to 1 drops the top floor, so only the new bottom floor of -1s is left.
    grown.Resize(3, 1, 2, -1);
    EXPECT_EQ(grown.At(1, 0, 1), -1) << "shrinking keeps floor 0";
}

TEST_F(GridRegionCells, ANewGridIsEmptyWithTheDefaultSystem)
{
    GridRegion grid(&region);
    EXPECT_EQ(grid.GetXNumCells(), 0);
    EXPECT_EQ(grid.GetYNumCells(), 0);
    EXPECT_EQ(grid.GetZNumCells(), 0);
    // A new grid has no cells but already has a system loaded from the default record.
    EXPECT_EQ(grid.GetSystemFileName(), GridRegion::kDefaultSystem);
    EXPECT_NE(grid.GetSystem(), nullptr);
}

TEST_F(GridRegionCells, ResizeBuildsMidPiecesAndAFloorTakesTheBasePiece)
{
    GridRegion grid(&region);
    grid.SetSystem(kPlain);
    grid.Resize(2, 1, 3);
    // Resize leaves all 5 x 7 lattice points at 0.
    for (int i = 0; i <= 4; ++i)
        for (int k = 0; k <= 6; ++k)
            EXPECT_EQ(grid.GetLatticeValue(i, 0, k), 0);
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 3; ++z) {
            EXPECT_EQ(MeshOf(grid, x, 0, z), GridMeshPath("plain")) << x << "," << z;
            EXPECT_EQ(grid.GetBuiltCell(x, 0, z).rotation, 0);
            // Cell centres step 8 units in X for this system: cell 0 is at 4 and cell 1 is at 12.
            EXPECT_EQ(grid.GetBuiltCell(x, 0, z).box.center.x, (float(x) + 0.5f) * 8.0f);
        }
    grid.SetCellFloor(1, 0, 2, 1);
    EXPECT_EQ(grid.GetCellFloor(1, 0, 2), 1);
    EXPECT_EQ(MeshOf(grid, 1, 0, 2), GridMeshPath("block"));
    EXPECT_EQ(MeshOf(grid, 0, 0, 2), GridMeshPath("plain"));

    // A corner post set alone fits no piece of this system: the cells beside it are empty.
    grid.SetLatticeValue(2, 0, 2, 1);
    // Corner (2, 2) is shared by cells (0, 0), (1, 0), (0, 1) and (1, 1), so all of them lose
    // their piece; cell (0, 2) does not touch it.
    EXPECT_EQ(MeshOf(grid, 0, 0, 0), "none");
    EXPECT_EQ(MeshOf(grid, 1, 0, 1), "none");
    EXPECT_EQ(MeshOf(grid, 0, 0, 2), GridMeshPath("plain"));
}

TEST_F(GridRegionCells, EditsRebuildOnlyTheCellsTheyTouchAndEachRebuildMakesANewPortal)
{
    GridRegion grid(&region);
    grid.SetSystem(kDoors);
    grid.Resize(2, 1, 3);
    ASSERT_EQ(region.GetNumPortals(), 6);
    const struct {
        int i, k, rebuilt;
    } cases[] = {{2, 2, 4}, {1, 2, 2}, {2, 3, 2}, {1, 1, 1}, {0, 0, 1}, {4, 6, 1}, {5, 0, 0}};
    for (const auto& c : cases) {
        const auto before = PortalIds(grid);
        grid.SetLatticeValue(c.i, 0, c.k, 0);
        EXPECT_EQ(Changed(before, PortalIds(grid)), c.rebuilt) << c.i << "," << c.k;
        EXPECT_EQ(region.GetNumPortals(), 6) << "the old portals go";
    }
    const Portal* portal = grid.GetBuiltCell(1, 0, 2).portal;
    ASSERT_NE(portal, nullptr);
    // A portal is placed at the centre of its cell.
    EXPECT_EQ(portal->GetCoords().origin, grid.GetCellCenter(1, 0, 2));

    GridRegion twoOutlines(&region);
    twoOutlines.SetSystem(kTwoDoors);
    // This grid shares the region, so the count staying at 6 shows that its meshes added no
    // portals.
    twoOutlines.Resize(2, 1, 3);
    EXPECT_NE(MeshOf(twoOutlines, 0, 0, 0), "none");
    EXPECT_EQ(region.GetNumPortals(), 6) << "a mesh with two outlines makes no portal";
}

TEST_F(GridRegionCells, GrowingTheFloorsLiftsWhatWasBuilt)
{
    GridRegion grid(&region);
    grid.SetSystem(kPlain);
    grid.Resize(2, 2, 3);
    // (1, 0, 1) is the centre point of cell (0, 0, 0), and (3, 1, 5) belongs to cell (1, 1, 2).
    grid.SetLatticeValue(1, 0, 1, 5);
    grid.SetLatticeValue(3, 1, 5, 6);
    grid.SetCellFeature(1, 0, 2, 1, 3);
    // Adding a floor moves the lattice and the features up one floor, as Array3D::Resize does.
    grid.Resize(2, 3, 3);
    EXPECT_EQ(grid.GetLatticeValue(1, 1, 1), 5);
    EXPECT_EQ(grid.GetLatticeValue(3, 2, 5), 6);
    EXPECT_EQ(grid.GetLatticeValue(1, 0, 1), 0);
    EXPECT_EQ(grid.GetCellFeature(1, 1, 2), (GridRegion::FeatureCell{1, 3}));
    EXPECT_EQ(grid.GetCellFeature(1, 0, 2), GridRegion::FeatureCell{});
    EXPECT_EQ(MeshOf(grid, 1, 1, 2), GridMeshPath("block")) << "feature 1 is the system's first";
}

TEST_F(GridRegionCells, FourTurnsRestoreTheGrid)
{
    GridRegion grid(&region);
    grid.SetSystem(kPlain);
    grid.Resize(2, 1, 3);
    grid.SetLatticeValue(1, 0, 0, 3);
    grid.SetLatticeValue(4, 0, 5, 4);
    grid.SetCellFeature(0, 0, 2, 2, 1);
    grid.Rotate();
    EXPECT_EQ(grid.GetXNumCells(), 3);
    EXPECT_EQ(grid.GetZNumCells(), 2);
    EXPECT_EQ(grid.GetLatticeValue(0, 0, 3), 3) << "(i, k) moved to (k, 2X - i)";
    // With X = 2, cell (0, 2) moves to (2, 2 - 1 - 0) = (2, 1), and the feature's second value
    // goes from 1 to 2.
    EXPECT_EQ(grid.GetCellFeature(2, 0, 1), (GridRegion::FeatureCell{2, 2}));
    EXPECT_EQ(grid.GetBuiltCell(2, 0, 1).rotation, 2);
    for (int turn = 0; turn < 3; ++turn)
        grid.Rotate();
    EXPECT_EQ(grid.GetXNumCells(), 2);
    EXPECT_EQ(grid.GetZNumCells(), 3);
    for (int i = 0; i <= 4; ++i)
        for (int k = 0; k <= 6; ++k)
            EXPECT_EQ(grid.GetLatticeValue(i, 0, k), (i == 1 && k == 0) ? 3 : (i == 4 && k == 5) ? 4 : 0);
    // After four turns the feature's second value is back at 1, not 5, so it wraps after four
    // turns.
    EXPECT_EQ(grid.GetCellFeature(0, 0, 2), (GridRegion::FeatureCell{2, 1}));
}

TEST_F(GridRegionCells, EditsOutsideTheGridDoNothing)
{
    GridRegion empty(&region);
    // On a grid with no cells every edit is ignored and the grid stays empty.
    empty.SetCellFeature(0, 0, 0, 1, 0);
    empty.SetCellFloor(0, 0, 0, 1);
    empty.SetLatticeValue(0, 0, 0, 1);
    EXPECT_EQ(empty.GetXNumCells(), 0);

    GridRegion grid(&region);
    grid.SetSystem(kPlain);
    grid.Resize(2, 1, 3);
    grid.SetCellFeature(-1, 0, 0, 1, 0);
    grid.SetCellFeature(0, -1, 0, 1, 0);
    grid.SetCellFloor(-1, 0, 0, 1);
    grid.SetCellFloor(2, 0, 0, 1);
    grid.SetLatticeValue(5, 0, 0, 1);
    grid.SetLatticeValue(-1, 0, 0, 1);
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 3; ++z) {
            EXPECT_EQ(grid.GetCellFeature(x, 0, z), GridRegion::FeatureCell{});
            EXPECT_EQ(grid.GetCellFloor(x, 0, z), 0);
        }
    // A negative coordinate or a floor at x = 2 was ignored above, but SetCellFeature clamps
    // coordinates past the far ends.
    grid.SetCellFeature(7, 3, 9, 1, 0);
    EXPECT_EQ(grid.GetCellFeature(1, 0, 2), (GridRegion::FeatureCell{1, 0})) << "held to the last cell";
}

TEST_F(GridRegionCells, AFeaturePastTheSystemsFeaturesLeavesTheCellEmpty)
{
    GridRegion grid(&region);
    grid.SetSystem(kPlain);
    grid.Resize(1, 1, 1);
    // Feature 3 is past the plain record's two features.
    grid.SetCellFeature(0, 0, 0, 3, 0);
    EXPECT_EQ(MeshOf(grid, 0, 0, 0), "none");
    grid.SetCellFeature(0, 0, 0, 2, 1);
    EXPECT_EQ(MeshOf(grid, 0, 0, 0), GridMeshPath("door"));
    EXPECT_EQ(region.GetNumPortals(), 1) << "a feature's portal outline makes a portal too";
}

TEST_F(GridRegionCells, APathOutsideTheDatabaseGivesNoSystem)
{
    // Paths that climb out of or start above the database root, a missing record and an empty path
    // all give no system. The name is still kept, the spacing becomes 1, 1, 1, and cells get no
    // mesh.
    for (const char* path : {"../records/grid/plain.dbr", "/records/grid/plain.dbr", "records/../grid.dbr",
                             "records/grid/missing.dbr", ""}) {
        GridRegion grid(&region);
        grid.SetSystem(path);
        EXPECT_EQ(grid.GetSystem(), nullptr) << path;
        EXPECT_EQ(grid.GetSystemFileName(), path);
        EXPECT_EQ(grid.GetCellSpacing(), Vec3(1, 1, 1));
        grid.Resize(1, 1, 1);
        EXPECT_EQ(MeshOf(grid, 0, 0, 0), "none") << path;
    }
}

} // namespace
} // namespace GAME
