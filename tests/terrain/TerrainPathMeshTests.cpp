// The terrain navigation mesh: merging of outline edges, the outline and seam edges traced on a
// hand-made cell grid, then whole calculations on small terrains in regions (area covered,
// winding the path finder accepts, no face over blocked ground, seams between regions).
#include "terrain/mesh/TerrainPathMeshCalculator.h"

#include "core/objects/ObjectManager.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainTile.h"
#include "terrain/mesh/CellOutlineTracer.h"
#include "terrain/mesh/NavigationCellGrid.h"
#include "terrain/mesh/OutlineEdgeSet.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using Point = OutlineEdgeSet::Point;
using Cell = std::pair<int, int>;

// The plan's z goes into the point's y field, and height is kept apart.
Point P(float x, float z, float height = 0.0f)
{
    Point p;
    p.x = x;
    p.y = z;
    p.height = height;
    return p;
}

// An edge as ((x0, z0), (x1, z1)), heights left out.
using PlanEdge = std::pair<std::pair<float, float>, std::pair<float, float>>;

// The set drops heights and order, and two edges with the same ends count once.
std::set<PlanEdge> PlanEdges(const OutlineEdgeSet& edges)
{
    std::set<PlanEdge> result;
    for (const OutlineEdgeSet::Edge& e : edges.GetEdges())
        result.insert({{e.start.x, e.start.y}, {e.end.x, e.end.y}});
    return result;
}

PlanEdge E(float x0, float z0, float x1, float z1)
{
    return {{x0, z0}, {x1, z1}};
}

TEST(OutlineEdgeSet, MergeJoinsStraightRunsOnly)
{
    struct Case {
        const char* name;
        std::vector<PlanEdge> in;
        std::set<PlanEdge> merged;
    };
    // Every case merges with tolerance 0.01: a bend of 1 in 10 joins into one edge, while 2 in 10
    // does not.
    const std::vector<Case> cases = {
        {"a straight run becomes one edge", {E(0, 0, 1, 0), E(1, 0, 2, 0), E(2, 0, 3, 0)}, {E(0, 0, 3, 0)}},
        {"added out of order", {E(2, 0, 3, 0), E(0, 0, 1, 0), E(1, 0, 2, 0)}, {E(0, 0, 3, 0)}},
        {"a square keeps its corners",
         {E(0, 0, 1, 0), E(1, 0, 1, 1), E(1, 1, 0, 1), E(0, 1, 0, 0)},
         {E(0, 0, 1, 0), E(1, 0, 1, 1), E(1, 1, 0, 1), E(0, 1, 0, 0)}},
        {"a bend within the tolerance merges", {E(0, 0, 10, 0), E(10, 0, 20, 1)}, {E(0, 0, 20, 1)}},
        {"a bend past the tolerance stays", {E(0, 0, 10, 0), E(10, 0, 20, 2)}, {E(0, 0, 10, 0), E(10, 0, 20, 2)}},
        {"two edges leaving a point are not merged through",
         {E(0, 0, 1, 0), E(1, 0, 2, 0), E(1, 0, 1, 1)},
         {E(0, 0, 1, 0), E(1, 0, 2, 0), E(1, 0, 1, 1)}},
        {"an edge running back is no straight run", {E(0, 0, 2, 0), E(2, 0, 1, 0)}, {E(0, 0, 2, 0), E(2, 0, 1, 0)}},
        {"a gap is not bridged", {E(0, 0, 1, 0), E(1.5f, 0, 2, 0)}, {E(0, 0, 1, 0), E(1.5f, 0, 2, 0)}},
    };
    // A fresh set per case, filled in the listed order, so the order of adding is part of what is
    // tested.
    for (const Case& c : cases) {
        OutlineEdgeSet edges;
        for (const PlanEdge& e : c.in)
            edges.Add(P(e.first.first, e.first.second), P(e.second.first, e.second.second));
        edges.Merge(0.01f);
        EXPECT_EQ(PlanEdges(edges), c.merged) << c.name;
    }
}

TEST(OutlineEdgeSet, PointsDifferingInHeightAreNotJoined)
{
    OutlineEdgeSet edges;
    // Both edges meet at plan point (1, 0), but at heights 1 and 2, so they are not one run.
    edges.Add(P(0, 0, 1), P(1, 0, 1));
    edges.Add(P(1, 0, 2), P(2, 0, 2));
    edges.Merge(0.01f);
    EXPECT_EQ(edges.GetNumEdges(), 2u);

    OutlineEdgeSet same;
    // Here both sides meet at (1, 0) at height 2; after the merge the middle height is gone and
    // the edge goes from height 1 to 3.
    same.Add(P(0, 0, 1), P(1, 0, 2));
    same.Add(P(1, 0, 2), P(2, 0, 3));
    same.Merge(0.01f);
    ASSERT_EQ(same.GetNumEdges(), 1u);
    EXPECT_EQ(same.GetEdges()[0].start.height, 1.0f);
    EXPECT_EQ(same.GetEdges()[0].end.height, 3.0f) << "the joined edge ends where the run does";
}

TEST(OutlineEdgeSet, EdgesAddedAfterAMergeMergeWithTheRest)
{
    OutlineEdgeSet edges;
    edges.Add(P(0, 0), P(1, 0));
    edges.Add(P(1, 0), P(2, 0));
    edges.Merge(0.01f);
    ASSERT_EQ(PlanEdges(edges), (std::set<PlanEdge>{E(0, 0, 2, 0)}));
    // Starts where a merged-away edge started.
    edges.Add(P(1, 0), P(1, 1));
    edges.Add(P(2, 0), P(3, 0));
    // Add does not merge: the count is the merged edge plus the two new ones.
    EXPECT_EQ(edges.GetNumEdges(), 3u);
    edges.Merge(0.01f);
    // (2, 0) to (3, 0) extends the run to (0, 0)-(3, 0), while the branch from (1, 0) stays apart.
    EXPECT_EQ(PlanEdges(edges), (std::set<PlanEdge>{E(0, 0, 3, 0), E(1, 0, 1, 1)}));
    edges.Clear();
    EXPECT_TRUE(edges.IsEmpty());
}

// A grid of the box's size, every cell walkable and owned by region 0 except those given.
class TracedGrid {
public:
    // The box has centre (width / 2, 0, height / 2) and half sizes (width / 2, 1, height / 2), so
    // Reset gives width by height cells; an odd size would lose a cell to the integer division.
    TracedGrid(int width, int height) { EXPECT_TRUE(grid.Reset(IntABBox(IntVec3(width / 2, 0, height / 2), IntVec3(width / 2, 1, height / 2)))); }
    // Sets the half-open block [i0, i1) by [j0, j1).
    void Fill(int i0, int i1, int j0, int j1, bool blocked, int owner)
    {
        for (int j = j0; j < j1; ++j)
            for (int i = i0; i < i1; ++i)
                grid.Set(i, j, blocked, owner);
    }
    OutlineEdgeSet Outline(const CellOutlineTracer::Range& range, bool merge) const
    {
        OutlineEdgeSet edges;
        // Heights come from Flat, so every traced point is at height 0.
        CellOutlineTracer(grid, range, Flat).AddOutlineEdges(edges);
        if (merge)
            edges.Merge(0.01f);
        return edges;
    }
    // Seams are always merged, unlike Outline, which leaves merging to the caller.
    OutlineEdgeSet Seams(const CellOutlineTracer::Range& range, int neighbour) const
    {
        OutlineEdgeSet edges;
        CellOutlineTracer(grid, range, Flat).AddSeamEdges(neighbour, edges);
        edges.Merge(0.01f);
        return edges;
    }
    // The cell left (or right) of an edge's middle, x to the right and z upward.
    static Cell Beside(const OutlineEdgeSet::Edge& e, bool left)
    {
        const float dx = e.end.x - e.start.x;
        const float dz = e.end.y - e.start.y;
        const float length = std::sqrt(dx * dx + dz * dz);
        const float side = left ? 0.5f : -0.5f;
        const float x = (e.start.x + e.end.x) * 0.5f - dz / length * side;
        const float z = (e.start.y + e.end.y) * 0.5f + dx / length * side;
        return {int(std::floor(x)), int(std::floor(z))};
    }

    NavigationCellGrid grid;

private:
    // Height function for the tracer: 0 for any sample.
    static float Flat(std::int64_t, std::int64_t) { return 0.0f; }
};

TEST(CellOutlineTracer, ABlockedCellIsRingedWithTheWalkableGroundOnTheLeft)
{
    TracedGrid t(6, 6);
    t.Fill(0, 6, 0, 6, false, 0);
    // Only cell (2, 3) is blocked inside a walkable 6 by 6 grid.
    t.Fill(2, 3, 3, 4, true, 0);
    const CellOutlineTracer::Range all{0, 6, 0, 6};
    // Unmerged, the ring is four unit edges, one per side of the blocked cell.
    const OutlineEdgeSet edges = t.Outline(all, false);
    ASSERT_EQ(edges.GetNumEdges(), 4u);
    for (const OutlineEdgeSet::Edge& e : edges.GetEdges()) {
        EXPECT_FALSE(t.grid.IsBlocked(TracedGrid::Beside(e, true).first, TracedGrid::Beside(e, true).second));
        // Every edge has the blocked cell on its right, so the ring runs clockwise in the x-right,
        // z-up plan: up from (2, 3) to (2, 4), then on to (3, 4), (3, 3) and back.
        EXPECT_EQ(TracedGrid::Beside(e, false), Cell(2, 3));
    }
    EXPECT_EQ(PlanEdges(t.Outline(all, true)), (std::set<PlanEdge>{E(2, 3, 2, 4), E(2, 4, 3, 4), E(3, 4, 3, 3), E(3, 3, 2, 3)}))
        << "merging keeps the four corners";
    EXPECT_EQ(t.Seams(all, 5).GetNumEdges(), 4u) << "the grid's edge, once merged, whatever the neighbour";
}

TEST(CellOutlineTracer, StraightRunsMergeButCellsTouchingAtACornerKeepTheirCorner)
{
    TracedGrid t(8, 6);
    t.Fill(0, 8, 0, 6, false, 0);
    // A bar of three blocked cells, and two blocked cells meeting only at the corner (5, 3).
    t.Fill(1, 4, 1, 2, true, 0);
    t.Fill(4, 5, 3, 4, true, 0);
    t.Fill(5, 6, 2, 3, true, 0);
    const OutlineEdgeSet merged = t.Outline({0, 8, 0, 6}, true);
    const std::set<PlanEdge> plan = PlanEdges(merged);
    EXPECT_TRUE(plan.count(E(1, 2, 4, 2)) == 1 && plan.count(E(4, 1, 1, 1)) == 1) << "the bar's long sides are one edge each";
    // (5, 3) is a corner of both (4, 3) and (5, 2); each cell's ring passes through it once, so
    // two edges leave it and two arrive, and none is merged across it.
    int leaving = 0, arriving = 0;
    for (const OutlineEdgeSet::Edge& e : merged.GetEdges()) {
        leaving += e.start.x == 5 && e.start.y == 3;
        arriving += e.end.x == 5 && e.end.y == 3;
        for (const bool left : {true, false}) {
            const Cell cell = TracedGrid::Beside(e, left);
            // Left is always walkable and right always blocked, for merged edges too.
            EXPECT_EQ(t.grid.IsBlocked(cell.first, cell.second), !left);
        }
    }
    EXPECT_EQ(leaving, 2);
    EXPECT_EQ(arriving, 2);
    // The bar's four merged sides plus four unit edges for each of the two corner-touching cells.
    EXPECT_EQ(merged.GetNumEdges(), 4u + 4u + 4u);
}

TEST(CellOutlineTracer, RegionsSideBySideMeetInSeamsNotInOutlines)
{
    // Cells 0 to 3 along x belong to region 0 and cells 4 to 7 to region 1; the traced range is
    // region 0's half.
    TracedGrid t(8, 4);
    t.Fill(0, 4, 0, 4, false, 0);
    t.Fill(4, 8, 0, 4, false, 1);
    const CellOutlineTracer::Range left{0, 4, 0, 4};
    // Region 0 has nothing blocked, and a change of owner gives no outline.
    EXPECT_EQ(t.Outline(left, false).GetNumEdges(), 0u);
    EXPECT_EQ(PlanEdges(t.Seams(left, 1)), (std::set<PlanEdge>{E(4, 0, 4, 4), E(0, 4, 0, 0), E(0, 0, 4, 0), E(4, 4, 0, 4)}))
        << "the seam with region 1 and the grid's edges";
    // Against its own owner the tracer finds no seam at x = 4, only the grid's outer edges.
    EXPECT_EQ(PlanEdges(t.Seams(left, 0)), (std::set<PlanEdge>{E(0, 4, 0, 0), E(0, 0, 4, 0), E(4, 4, 0, 4)}));

    // A blocked cell across the seam is outline; the seam ends where region 1 does.
    t.Fill(4, 5, 1, 2, true, 1);
    // Row z = 3 of the east half passes to region 2.
    t.Fill(4, 8, 3, 4, false, 2);
    // The blocked cell (4, 1) beyond the seam gives a single outline edge on x = 4, with walkable
    // region 0 on its left.
    EXPECT_EQ(PlanEdges(t.Outline(left, true)), (std::set<PlanEdge>{E(4, 1, 4, 2)}));
    // The seam with region 1 runs along x = 4 from z 0 to 3, over the blocked cell's side as well,
    // and stops where region 2's row begins.
    EXPECT_EQ(PlanEdges(t.Seams(left, 1)),
              (std::set<PlanEdge>{E(4, 0, 4, 3), E(0, 4, 0, 0), E(0, 0, 4, 0), E(4, 4, 0, 4)}));
    // The last unit of x = 4 is seam with region 2.
    EXPECT_TRUE(PlanEdges(t.Seams(left, 2)).count(E(4, 3, 4, 4)) == 1);
}

TEST(NavigationCellGrid, BoxesWithoutCellsOrPastTheLimitGiveNoGrid)
{
    // The engine is here to collect log lines.
    TestSupport::TestEngine engine;
    NavigationCellGrid grid;
    // A zero half width on x gives no cells, a negative one neither, and neither of them logs.
    EXPECT_FALSE(grid.Reset(IntABBox(IntVec3(0, 0, 0), IntVec3(0, 4, 4))));
    EXPECT_FALSE(grid.Reset(IntABBox(IntVec3(0, 0, 0), IntVec3(-3, 4, 4))));
    EXPECT_FALSE(engine.Logged("past the limit"));
    // A half size of 1 << 20 asks for 2^21 cells each way, which Reset refuses with a log line.
    EXPECT_FALSE(grid.Reset(IntABBox(IntVec3(0, 0, 0), IntVec3(1 << 20, 4, 1 << 20))));
    EXPECT_TRUE(engine.Logged("past the limit"));
    // Doubling INT_MAX does not fit an int; Reset still refuses, and the width reads 0 after the
    // failure.
    EXPECT_FALSE(grid.Reset(IntABBox(IntVec3(0, 0, 0), IntVec3(INT_MAX, 4, 1))));
    EXPECT_EQ(grid.GetWidth(), 0);
    // Half sizes 2 and 3 give 4 by 6 cells; new cells are blocked with owner -1, and any index
    // outside the grid reads as blocked.
    ASSERT_TRUE(grid.Reset(IntABBox(IntVec3(0, 0, 0), IntVec3(2, 4, 3))));
    EXPECT_EQ(grid.GetWidth(), 4);
    EXPECT_EQ(grid.GetHeight(), 6);
    EXPECT_TRUE(grid.IsBlocked(0, 0));
    EXPECT_EQ(grid.GetOwner(0, 0), -1);
    EXPECT_TRUE(grid.IsBlocked(-1, 0)) << "outside the grid";
}

// Half the absolute x-z cross product, in double, whatever the winding; a unit cell split into two
// triangles gives 0.5 each.
double PlanArea(const PathFace& f)
{
    const Vec3& a = f.corners[0];
    const Vec3& b = f.corners[1];
    const Vec3& c = f.corners[2];
    return std::fabs(double(b.x - a.x) * (c.z - a.z) - double(c.x - a.x) * (b.z - a.z)) * 0.5;
}

// A negative section sums every face.
double TotalArea(const std::vector<PathFace>& faces, int section = -1)
{
    double area = 0.0;
    for (const PathFace& f : faces)
        if (section < 0 || f.section == section)
            area += PlanArea(f);
    return area;
}

// The cell under the face's centroid; for a triangle inside one cell this is that cell.
Cell CentroidCell(const PathFace& f)
{
    return {int(std::floor((f.corners[0].x + f.corners[1].x + f.corners[2].x) / 3.0f)),
            int(std::floor((f.corners[0].z + f.corners[1].z + f.corners[2].z) / 3.0f))};
}

// Regions of their own (no world) whose levels hold editable terrains of 8 x 8 cells.
class TerrainPathMesh : public ::testing::Test {
protected:
    // Regions, and with them their levels and terrains, go first, before pending objects are
    // flushed and the singletons destroyed; HasInstantiated keeps Get from being called when no
    // object manager was made.
    ~TerrainPathMesh() override
    {
        regions.clear();
        if (ObjectManager::HasInstantiated())
            ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        PathFinder::Destroy();
    }
    // A region at the offset with a terrain whose heights rise by `slope` per sample along x.
    Terrain* AddRegion(const IntVec3& offset, float slope = 0.0f, unsigned cells = 8)
    {
        const float half = float(cells) / 2.0f;
        // Box centred on (half, half, half) with those half sizes, so the region spans 0 to cells
        // on each axis.
        regions.push_back(std::make_unique<Region>(ABBox(Vec3(half, half, half), Vec3(half, half, half))));
        Region& region = *regions.back();
        region.SetOffsetFromWorld(offset);
        auto owned = std::make_unique<Terrain>(&region);
        // cells by cells cells, with cells + 1 samples a side set by the inclusive loops.
        owned->New(cells, cells);
        for (unsigned z = 0; z <= cells; ++z)
            for (unsigned x = 0; x <= cells; ++x)
                owned->SetBaseHeight(x, z, slope * float(x));
        // The level takes ownership; the raw pointer stays valid while the region lives in
        // regions.
        Terrain* terrain = owned.get();
        region.GetLevelPtr()->SetTerrain(std::move(owned));
        return terrain;
    }
    std::vector<Region*> List() const
    {
        std::vector<Region*> list;
        for (const auto& r : regions)
            list.push_back(r.get());
        return list;
    }
    std::vector<PathFace> Build(const IntABBox& box) const
    {
        std::vector<PathFace> faces;
        // Regions are passed in the order they were added; a face's section is that index, 0 for
        // the first.
        TerrainPathMeshCalculator().CreateNavigationMesh(List(), box, faces);
        return faces;
    }
    // Every face survives the path finder's test of winding and area.
    static void ExpectAccepted(const std::vector<PathFace>& faces)
    {
        // RemoveInvalidFaces edits its argument, so it works on a copy and the sizes are compared.
        std::vector<PathFace> checked = faces;
        PathFinder::Get()->RemoveInvalidFaces(checked);
        EXPECT_EQ(checked.size(), faces.size()) << "faces wound the wrong way were dropped";
    }

    TestSupport::TestEngine engine;
    std::vector<std::unique_ptr<Region>> regions;
};

TEST_F(TerrainPathMesh, AWalkableTerrainIsCoveredByFacesThePathFinderAccepts)
{
    // Region at (100, 3, 200), box minimum at (100, -7, 200): grid heights are 10 above the terrain's.
    AddRegion(IntVec3(100, 3, 200), 0.5f);
    const std::vector<PathFace> faces = Build(IntABBox(IntVec3(104, -3, 204), IntVec3(4, 4, 4)));
    ASSERT_FALSE(faces.empty());
    // 8 by 8 cells of area 1 each give 64.
    EXPECT_NEAR(TotalArea(faces), 64.0, 1e-9);
    ExpectAccepted(faces);
    for (const PathFace& f : faces) {
        EXPECT_EQ(f.section, 0);
        EXPECT_FALSE(f.gridFace);
        for (int k = 0; k < 3; ++k) {
            // No links between faces are set here.
            EXPECT_EQ(f.neighbours[k], -1);
            // At x = 8 a corner sits at 0.5 * 8 + 10 = 14.
            EXPECT_FLOAT_EQ(f.corners[k].y, 0.5f * f.corners[k].x + 10.0f);
            EXPECT_TRUE(f.corners[k].x >= 0 && f.corners[k].x <= 8 && f.corners[k].z >= 0 && f.corners[k].z <= 8);
        }
    }
}

TEST_F(TerrainPathMesh, BlockedGroundGetsNoFacesAndEverythingElseIsCovered)
{
    struct Case {
        const char* name;
        std::vector<Cell> impassable;
        std::vector<Cell> invisible;
    };
    const std::vector<Case> cases = {
        {"one cell", {{3, 4}}, {}},
        {"an enclosed patch", {{2, 2}, {3, 2}, {2, 3}, {3, 3}, {4, 3}}, {}},
        {"cells touching at a corner", {{2, 2}, {3, 3}}, {}},
        {"cells on the border", {{0, 0}, {7, 3}, {4, 7}}, {}},
        {"an invisible impassable cell is walkable", {{3, 4}, {5, 5}}, {{3, 4}}},
    };
    for (const Case& c : cases) {
        // Clearing destroys the previous case's terrain, so each case starts from one flat region.
        regions.clear();
        Terrain* terrain = AddRegion(IntVec3(0, 0, 0));
        for (const Cell& cell : c.impassable)
            terrain->SetPassable(cell.first, cell.second, 2);
        for (const Cell& cell : c.invisible)
            terrain->SetInvisible(cell.first, cell.second, true);
        std::set<Cell> blocked(c.impassable.begin(), c.impassable.end());
        // An invisible cell stays walkable even when impassable, so it leaves the blocked set.
        for (const Cell& cell : c.invisible)
            blocked.erase(cell);

        const std::vector<PathFace> faces = Build(IntABBox(IntVec3(4, 0, 4), IntVec3(4, 4, 4)));
        // Each blocked cell takes exactly 1 from the 64: with the patch of five, 59 remain.
        EXPECT_NEAR(TotalArea(faces), 64.0 - double(blocked.size()), 1e-9) << c.name;
        for (const PathFace& f : faces)
            EXPECT_EQ(blocked.count(CentroidCell(f)), 0u) << c.name;
        ExpectAccepted(faces);
    }
}

TEST_F(TerrainPathMesh, RegionsWithoutAnEditableTerrainGiveNothing)
{
    // A region whose level has no terrain set, and a null entry, are both passed over.
    regions.push_back(std::make_unique<Region>(ABBox(Vec3(4, 4, 4), Vec3(4, 4, 4))));
    std::vector<Region*> list = List();
    list.push_back(nullptr);
    std::vector<PathFace> faces;
    TerrainPathMeshCalculator().CreateNavigationMesh(list, IntABBox(IntVec3(4, 0, 4), IntVec3(4, 4, 4)), faces);
    EXPECT_TRUE(faces.empty());

    // A terrain wholly outside the box, and a box too large to hold, give nothing either.
    AddRegion(IntVec3(50, 0, 0));
    EXPECT_TRUE(Build(IntABBox(IntVec3(4, 0, 4), IntVec3(4, 4, 4))).empty());
    // The same too-large box as in the grid test makes the calculator log and return nothing.
    EXPECT_TRUE(Build(IntABBox(IntVec3(0, 0, 0), IntVec3(1 << 20, 4, 1 << 20))).empty());
    EXPECT_TRUE(engine.Logged("past the limit"));
}

TEST_F(TerrainPathMesh, RegionsSideBySideMeetAlongTheirSeam)
{
    // Two 8-cell regions meet at x = 8; the box from (0, -4, 0) to (16, 4, 8) holds both.
    AddRegion(IntVec3(0, 0, 0));
    Terrain* east = AddRegion(IntVec3(8, 0, 0));
    east->SetPassable(0, 4, 2); // next to the seam
    const std::vector<PathFace> faces = Build(IntABBox(IntVec3(8, 0, 4), IntVec3(8, 4, 4)));
    EXPECT_NEAR(TotalArea(faces, 0), 64.0, 1e-9);
    // Region 1 loses its blocked cell (0, 4), at x 8 to 9 and z 4 to 5 in the box.
    EXPECT_NEAR(TotalArea(faces, 1), 63.0, 1e-9);
    ExpectAccepted(faces);
    // Per section: the corners' x range, and the length of face sides lying on the seam x = 8.
    std::map<int, double> seamLength;
    // Each section's face sides on the seam, as (lower z, upper z).
    std::map<int, std::set<std::pair<float, float>>> seamSides;
    for (const PathFace& f : faces) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = f.corners[k];
            const Vec3& b = f.corners[(k + 1) % 3];
            if (f.section == 0)
                EXPECT_LE(a.x, 8.0f);
            else
                EXPECT_GE(a.x, 8.0f);
            // Only sides lying exactly on x = 8 count, once for each face that has them.
            if (a.x == 8.0f && b.x == 8.0f) {
                seamLength[f.section] += std::fabs(b.z - a.z);
                seamSides[f.section].emplace(std::min(a.z, b.z), std::max(a.z, b.z));
            }
        }
    }
    EXPECT_NEAR(seamLength[0], 8.0, 1e-9) << "region 0's faces reach the whole seam";
    EXPECT_NEAR(seamLength[1], 7.0, 1e-9) << "region 1's, but for its blocked cell";
    // Faces are linked only side to side: region 0's seam is cut where region 1's is.
    for (const auto& side : seamSides[1])
        EXPECT_EQ(seamSides[0].count(side), 1u) << side.first << " to " << side.second;
}

// Each region triangulates on its own: where only one of them has a point on the seam (here the
// east region's lattice point at (24, 20)), the other's seam is cut there too, or their faces
// could not be linked side to side.
TEST_F(TerrainPathMesh, BothSidesOfASeamAreCutAtTheSamePoints)
{
    // Two 24-cell regions meet at x = 24; the box minimum is (0, -4, 0).
    AddRegion(IntVec3(0, 0, 0), 0.0f, 24);
    AddRegion(IntVec3(24, 0, 0), 0.0f, 24);
    const std::vector<PathFace> faces = Build(IntABBox(IntVec3(24, 0, 12), IntVec3(24, 4, 12)));
    // Both 24 by 24 terrains are covered in full: 1152.
    EXPECT_NEAR(TotalArea(faces), 2.0 * 24 * 24, 1e-6);
    ExpectAccepted(faces);
    std::map<int, std::set<std::pair<float, float>>> seamSides;
    for (const PathFace& f : faces) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = f.corners[k];
            const Vec3& b = f.corners[(k + 1) % 3];
            if (a.x == 24.0f && b.x == 24.0f)
                seamSides[f.section].emplace(std::min(a.z, b.z), std::max(a.z, b.z));
        }
    }
    EXPECT_TRUE(seamSides[1].count({0.0f, 20.0f}) == 1) << "the east region's lattice point cuts its seam";
    // Equal sets mean every seam piece on one side has a twin on the other.
    EXPECT_EQ(seamSides[0], seamSides[1]);
}

// Path under which the running engine serves the mesh built below.
constexpr const char* kSquareMesh = "Meshes/Square.msh";

// A square outline of half side 2.5 at height 1 around the tile's origin, counter-clockwise in
// the plan; the mesh itself is one triangle shrunk to a point.
std::string SquareOutlineMesh()
{
    TestSupport::MeshFileBuilder mesh;
    // Three vertices at the origin and one face set, with values kept as they stand, give a mesh
    // with no visible area; the outline lives in the contours.
    for (int i = 0; i < 3; ++i)
        mesh.AddVertex({0, 0, 0});
    mesh.indices = {0, 1, 2};
    mesh.faceSets.push_back({0, 0, 1, 0, ABBox({0, 0, 0}, {0, 0, 0}), {}});
    mesh.AddPlainMaterial();
    const float h = 2.5f;
    mesh.contours = {{{{-h, 1, -h}, {0, 1, 0}}, {{h, 1, -h}, {0, 1, 0}}, {{h, 1, h}, {0, 1, 0}}, {{-h, 1, h}, {0, 1, 0}}}};
    // The bounds reach from height 0 to 1, covering the outline at 1.
    mesh.bounds = std::pair{Vec3(-h, 0, -h), Vec3(h, 1, h)};
    return mesh.Build();
}

// Attached tiles add their outlines as segments: faces end on the outline's corners, at the
// outline's heights. A tile near the border is not attached and adds nothing.
TEST(TerrainPathMeshTiles, AttachedTileOutlinesBecomeFaceCorners)
{
    // The engine is started with the built mesh under kSquareMesh, so LoadMesh reads it from
    // there.
    TestSupport::RunningEngine running{{{kSquareMesh, SquareOutlineMesh()}}};
    const GraphicsMesh* mesh = running.Graphics().LoadMesh(kSquareMesh);
    ASSERT_NE(mesh, nullptr);
    mesh->EnsureAvailable();
    {
        // The region lives in this inner scope, so it and its terrain are gone before the mesh is
        // unloaded; its box spans 0 to 32 on x and z.
        Region region(ABBox(Vec3(16, 4, 16), Vec3(16, 4, 16)));
        auto owned = std::make_unique<Terrain>(&region);
        owned->New(32, 32);
        Terrain& terrain = *owned;
        region.GetLevelPtr()->SetTerrain(std::move(owned));
        // At (10, 0, 20) the square spans x 7.5 to 12.5 and z 17.5 to 22.5, well inside the 32 by
        // 32 terrain.
        TerrainTile* attached = terrain.CreateTile(Coords::Translation(Vec3(10, 0, 20)), mesh);
        // At x = 30.5 the square would reach x = 33, past the terrain's edge at 32.
        TerrainTile* border = terrain.CreateTile(Coords::Translation(Vec3(30.5f, 0, 10)), mesh);
        ASSERT_TRUE(attached->IsAttached());
        ASSERT_FALSE(border->IsAttached());

        // Box minimum (-2, -3, -4): grid = terrain + (2, 3, 4).
        std::vector<PathFace> faces;
        // Centre (14, 1, 12) with half (16, 4, 16) gives x from -2 to 30 and z from -4 to 28, so
        // terrain cells x 0 to 30 and z 0 to 28 fall inside, 30 by 28.
        TerrainPathMeshCalculator().CreateNavigationMesh({&region}, IntABBox(IntVec3(14, 1, 12), IntVec3(16, 4, 16)), faces);
        EXPECT_NEAR(TotalArea(faces), 30.0 * 28.0, 1e-6) << "the terrain's cells inside the box";
        std::set<std::pair<float, float>> corners;
        for (const PathFace& f : faces) {
            for (const Vec3& c : f.corners) {
                corners.emplace(c.x, c.z);
                // Lattice points have whole coordinates and outline points do not; the latter sit
                // at outline height 1 plus the box's y shift of 3.
                if (c.x != std::floor(c.x) || c.z != std::floor(c.z)) {
                    EXPECT_FLOAT_EQ(c.y, 1.0f + 3.0f) << "an outline point keeps its own height";
                }
            }
        }
        // The square's four corners, shifted by (2, 4) into grid coordinates.
        for (const auto& [x, z] : {std::pair{7.5f, 17.5f}, {12.5f, 17.5f}, {12.5f, 22.5f}, {7.5f, 22.5f}})
            EXPECT_EQ(corners.count({x + 2, z + 4}), 1u) << x << "," << z;
        // The border tile's corner (28, 7.5) would be (30, 11.5) here.
        EXPECT_EQ(corners.count({28.0f + 2, 7.5f + 4}), 0u) << "the border tile's outline";

        // Tiles are destroyed through the terrain while it still exists.
        terrain.DestroyTile(attached);
        terrain.DestroyTile(border);
    }
    running.Graphics().UnloadMesh(mesh);
    // Pending objects are flushed after the mesh is unloaded, before the running engine goes.
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
}

} // namespace
} // namespace GAME
