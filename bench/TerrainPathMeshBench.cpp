// The terrain navigation mesh of one 1025 x 1025 terrain with random impassable blobs (fixed
// seed), against triangulating its final segments and points alone (a triangulation builder fed
// the same merged outline and seam segments and the same lattice points), in the same run. The
// calculator's extra work is the rasterising, tracing and merging, and the faces it emits. The
// counter "calculator_vs_triangulation" is the calculator's time over the triangulation's, both
// in the processor time of the benchmark's thread, the median of 6 to 11 rounds in which the two
// take turns (PairedRounds.h).
#include "terrain/mesh/TerrainPathMeshCalculator.h"

#include "core/math/ABBox.h"
#include "core/objects/ObjectManager.h"
#include "terrain/Terrain.h"
#include "terrain/mesh/CellOutlineTracer.h"
#include "terrain/mesh/NavigationCellGrid.h"
#include "terrain/mesh/OutlineEdgeSet.h"
#include "terrain/mesh/TriangulationData.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "PairedRounds.h"
#include "ThreadClock.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using GAME::Bench::ThreadSeconds;

constexpr int kCells = 1024;
constexpr int kBlobs = 600;
constexpr int kLatticeSpacing = 20;

// Round blobs of radius 2 to 12 cells; some overlap, some touch the border.
void AddBlobs(GAME::Terrain& terrain)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<int> centre(0, kCells - 1);
    std::uniform_int_distribution<int> radius(2, 12);
    for (int b = 0; b < kBlobs; ++b) {
        const int cx = centre(random);
        const int cz = centre(random);
        const int r = radius(random);
        for (int z = cz - r; z <= cz + r; ++z)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (z - cz) * (z - cz) <= r * r)
                    terrain.SetPassable(x, z, 2);
    }
}

// The segments and points the calculator hands its triangulation for a lone terrain filling
// the box exactly (grid = samples, no tiles).
struct FinalInput {
    std::vector<GAME::OutlineEdgeSet::Edge> segments;
    std::vector<GAME::TriangulationData::Point> points;
};

FinalInput MakeFinalInput(const GAME::Terrain& terrain, const GAME::IntABBox& box)
{
    GAME::NavigationCellGrid grid;
    grid.Reset(box);
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            grid.Set(i, j, terrain.IsImpassable(i, j) && !terrain.IsInvisible(i, j), 0);
    const GAME::CellOutlineTracer tracer(grid, {0, kCells, 0, kCells}, [&](std::int64_t p, std::int64_t q) {
        return terrain.GetHeight(unsigned(p), unsigned(q));
    });
    FinalInput input;
    GAME::OutlineEdgeSet edges;
    tracer.AddOutlineEdges(edges);
    edges.Merge(0.01f);
    input.segments = edges.GetEdges();
    edges.Clear();
    tracer.AddSeamEdges(0, edges);
    edges.Merge(0.01f);
    for (const GAME::OutlineEdgeSet::Edge& e : edges.GetEdges())
        input.segments.push_back(e);
    for (int sz = 0; sz <= kCells; sz += kLatticeSpacing) {
        for (int sx = 0; sx <= kCells; sx += kLatticeSpacing) {
            GAME::TriangulationData::Point point;
            point.x = float(sx);
            point.y = float(sz);
            point.height = terrain.GetHeightInterpolated(float(sx), float(sz));
            input.points.push_back(point);
        }
    }
    return input;
}

double PlanArea(const GAME::Vec3& a, const GAME::Vec3& b, const GAME::Vec3& c)
{
    return 0.5 * std::fabs((double(b.x) - a.x) * (double(c.z) - a.z) - (double(c.x) - a.x) * (double(b.z) - a.z));
}

std::size_t WalkableCells(const GAME::Terrain& terrain)
{
    std::size_t count = 0;
    for (int z = 0; z < kCells; ++z)
        for (int x = 0; x < kCells; ++x)
            count += terrain.IsImpassable(x, z) ? 0 : 1;
    return count;
}

void BM_TerrainPathMesh(benchmark::State& state)
{
    GAME::TestSupport::TestEngine engine;
    {
        GAME::Region region(GAME::ABBox(GAME::Vec3(512, 8, 512), GAME::Vec3(512, 8, 512)));
        auto owned = std::make_unique<GAME::Terrain>(&region);
        owned->New(kCells, kCells);
        AddBlobs(*owned);
        const GAME::Terrain& terrain = *owned;
        region.GetLevelPtr()->SetTerrain(std::move(owned));
        const GAME::IntABBox box(GAME::IntVec3(kCells / 2, 8, kCells / 2), GAME::IntVec3(kCells / 2, 8, kCells / 2));
        const std::vector<GAME::Region*> regions = {&region};
        const FinalInput input = MakeFinalInput(terrain, box);

        const double walkable = double(WalkableCells(terrain));
        std::size_t faceCount = 0;
        // Both sides must do the whole job: the faces cover exactly the walkable cells, and the
        // bare triangulation at least those (it keeps the blocked islands, not the blocked
        // patches on the terrain's border).
        const auto calculatorSide = [&] {
            std::vector<GAME::PathFace> faces;
            const double t0 = ThreadSeconds();
            GAME::TerrainPathMeshCalculator().CreateNavigationMesh(regions, box, faces);
            const double seconds = ThreadSeconds() - t0;
            faceCount = faces.size();
            double facesArea = 0.0;
            for (const GAME::PathFace& f : faces)
                facesArea += PlanArea(f.corners[0], f.corners[1], f.corners[2]);
            return std::fabs(facesArea - walkable) <= 1e-6 * walkable ? seconds : -1.0;
        };
        const auto triangulationSide = [&] {
            const double t0 = ThreadSeconds();
            GAME::TriangulationData triangulation;
            for (const GAME::OutlineEdgeSet::Edge& e : input.segments)
                triangulation.AddSegment(e.start, e.end);
            for (const GAME::TriangulationData::Point& p : input.points)
                triangulation.AddPoint(p);
            const std::vector<GAME::TriangulationData::Triangle> triangles = triangulation.Triangulate();
            const double seconds = ThreadSeconds() - t0;
            double trianglesArea = 0.0;
            for (const GAME::TriangulationData::Triangle& t : triangles) {
                const auto at = [&](std::uint32_t i) {
                    const GAME::TriangulationData::Point p = triangulation.GetPoint(i);
                    return GAME::Vec3(p.x, 0.0f, p.y);
                };
                trianglesArea += PlanArea(at(t[0]), at(t[1]), at(t[2]));
            }
            return trianglesArea >= walkable * (1.0 - 1e-6) && trianglesArea <= double(kCells) * kCells * (1.0 + 1e-6)
                       ? seconds
                       : -1.0;
        };
        const auto result = GAME::Bench::RunPairedBenchmark(state, "a side did not cover its ground", calculatorSide,
                                                            triangulationSide, {5, 11, 0.02}, GAME::Bench::kWallTime);
        if (result) {
            GAME::Bench::ReportPaired(state, *result, "calculator", "triangulation");
            state.counters["calculator_ms"] = result->aSeconds * 1e3;
            state.counters["triangulation_ms"] = result->bSeconds * 1e3;
            state.counters["segments"] = double(input.segments.size());
            state.counters["faces"] = double(faceCount);
        }
    }
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
}
BENCHMARK(BM_TerrainPathMesh)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
