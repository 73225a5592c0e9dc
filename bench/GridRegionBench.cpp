// A grid region of X x 4 x Z cells, each built from a piece with a collision shape: its ray query
// (GetIntersection, which walks its own tree of the cells) and its view query (GetMeshesInFrustum,
// which tests every cell's box) against the same queries asked of a loose quad tree of the cells'
// boxes built here. Each round runs the same rays or views through both, the two taking turns
// (PairedRounds.h); "grid_vs_tree" is the ratio of the grid's time to the tree's (above 1: the
// tree is faster). The answers are checked to be the same before timing, and each side's count
// of them in every round. The rays run on grids of 256, 2,500 and 25,600 cells,
// each from above the grid steeply down, reaching a few cells across: the cost of one ray should
// not grow with the grid.
#include "core/collision/Intersection.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/Space.h"
#include "terrain/grid/GridRegion.h"
#include "world/regions/Region.h"

#include "support/CollisionMeshData.h"
#include "support/GridFixture.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include "HeapInUse.h"
#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace GAME;

constexpr int kFloors = 4;
constexpr int kViewCells = 32;
constexpr int kRays = 256;
constexpr int kViews = 16;
// Times a side asks all its rays or views in one round.
constexpr int kPasses = 20;

// One built cell filed in the tree, answering rays with its piece's collision shape.
struct TreeCell : SpaceElement<TreeCell> {
    GraphicsMeshInstance* instance = nullptr;
    ABBox box;
    const ABBox& GetSpaceBox() const { return box; }
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
    {
        hit.distance = Infinity;
        const PhysicsMesh* physics = instance->GetMesh()->GetPhysicsMesh();
        if (physics == nullptr)
            return;
        const Coords toObject = instance->GetObjectToRegionCoords().Inverse();
        physics->GetIntersection(Ray(toObject.TransformPoint(ray.origin), toObject.TransformVector(ray.direction)), hit,
                                 surface);
    }
};

constexpr const char* kBlock = "meshes/grid/boundblock.msh";

// The cells' piece: a collision shape of random triangles within a cube of half size 3, whose
// mesh bounds enclose it, as a real piece's do (the tree skips a cell whose box the ray misses).
std::vector<std::pair<std::string, std::string>> Data()
{
    const TestSupport::GridRecord blocks = {{"wallPieceMidI", {kBlock}}, {"wallPieceBaseI", {kBlock}}};
    auto data = TestSupport::GridData({{"records/underground/crypt/crypt.dbr", blocks}});
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeSquareMesh();
    mesh.physics = TestSupport::CollisionMeshData::RandomTriangles(24, 5, 3.0f, 2.0f).Serialize(1);
    mesh.bounds = std::pair{Vec3(-4, -4, -4), Vec3(4, 4, 4)};
    data.emplace_back(kBlock, mesh.Build());
    return data;
}

// A grid of side x 4 x side cells, its cells in a tree, rays from above the grid slanting down (at
// most two cells across) and views of parts of it. The tree files the cells by the boxes the
// query looks at: for rays what the grid's own tree files (the instance's box and its collision
// shape's, which may reach past it), for views the instances' boxes.
struct Setup {
    Setup(int side, bool forRays)
    {
        grid.Resize(side, kFloors, side);
        const Vec3 spacing = grid.GetCellSpacing();
        const ABBox box = grid.GetBoundingBox();
        tree = std::make_unique<Space<TreeCell>>(Vec2(box.center.x, box.center.z), Vec2(box.extents.x, box.extents.z));
        cells.reserve(std::size_t(side) * kFloors * side);
        for (int x = 0; x < side; ++x)
            for (int y = 0; y < kFloors; ++y)
                for (int z = 0; z < side; ++z) {
                    const GridRegion::Cell& cell = grid.GetBuiltCell(x, y, z);
                    if (cell.meshInstance == nullptr)
                        continue;
                    auto proxy = std::make_unique<TreeCell>();
                    proxy->instance = cell.meshInstance.get();
                    proxy->box = forRays ? cell.spaceBox : cell.box;
                    tree->AddObject(proxy.get());
                    cells.push_back(std::move(proxy));
                }
        const float width = float(side) * spacing.x;
        const float depth = float(side) * spacing.z;
        const float top = float(kFloors) * spacing.y + 8.0f;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> across(0.0f, 1.0f);
        std::uniform_real_distribution<float> aside(-2.0f, 2.0f);
        for (int i = 0; i < kRays; ++i) {
            const Vec3 from(across(random) * width, top, across(random) * depth);
            const Vec3 to(from.x + aside(random) * spacing.x, -4.0f, from.z + aside(random) * spacing.z);
            rays.emplace_back(from, (to - from).Unit());
        }
        for (int i = 0; i < kViews; ++i) {
            const Vec3 focus(across(random) * width, 0.0f, across(random) * depth);
            const Coords eye = Coords::LookAt(focus + Vec3(0.0f, 40.0f, -30.0f), focus, Vec3(0.0f, 1.0f, 0.0f));
            views.push_back(TestSupport::ViewFrustum(eye, 90.0f));
        }
    }
    ~Setup()
    {
        for (auto& cell : cells)
            tree->RemoveObject(cell.get());
    }

    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(128, 16, 128), Vec3(128, 16, 128))};
    GridRegion grid{&region};
    std::unique_ptr<Space<TreeCell>> tree;
    std::vector<std::unique_ptr<TreeCell>> cells;
    std::vector<Ray> rays;
    std::vector<Frustum> views;
};

float GridRay(const GridRegion& grid, const Ray& ray)
{
    Intersection hit;
    grid.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
    return hit.distance;
}

float TreeRay(const Space<TreeCell>& tree, const Ray& ray)
{
    Intersection hit;
    hit.distance = Infinity;
    tree.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
    return hit.distance;
}

void BM_GridRays(benchmark::State& state)
{
    {
        Setup setup(int(state.range(0)), true);
        int hits = 0;
        for (const Ray& ray : setup.rays) {
            const float grid = GridRay(setup.grid, ray);
            const float tree = TreeRay(*setup.tree, ray);
            if (!(grid == tree || std::fabs(grid - tree) < 1e-3f)) {
                state.SkipWithError("the grid and the tree disagree on a ray");
                return;
            }
            hits += grid < Infinity ? 1 : 0;
        }
        // A round asks every ray kPasses times on each side, and each side must find every hit.
        const auto side = [&](auto ray) {
            int found = 0;
            const double seconds = Bench::WallSeconds([&] {
                for (int pass = 0; pass < kPasses; ++pass)
                    for (const Ray& each : setup.rays)
                        found += ray(each) < Infinity ? 1 : 0;
            });
            return found == kPasses * hits ? seconds / kPasses : -1.0;
        };
        const auto result = Bench::RunPairedBenchmark(
            state, "the grid and the tree found different numbers of hits",
            [&] { return side([&](const Ray& ray) { return GridRay(setup.grid, ray); }); },
            [&] { return side([&](const Ray& ray) { return TreeRay(*setup.tree, ray); }); }, {}, Bench::kWallTime);
        if (!result)
            return;
        Bench::ReportPaired(state, *result, "grid", "tree");
        state.counters["cells"] = double(setup.cells.size());
        state.counters["hits"] = hits;
        state.counters["grid_us_per_ray"] = result->aSeconds / kRays * 1e6;
        state.counters["tree_us_per_ray"] = result->bSeconds / kRays * 1e6;
    }
}
BENCHMARK(BM_GridRays)->Arg(8)->Arg(25)->Arg(80)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GridMeshesInFrustum(benchmark::State& state)
{
    {
        Setup setup(kViewCells, false);
        std::vector<GraphicsMeshInstance*> fromGrid;
        std::vector<TreeCell*> fromTree;
        std::size_t seen = 0;
        for (const Frustum& view : setup.views) {
            fromGrid.clear();
            fromTree.clear();
            setup.grid.GetMeshesInFrustum(fromGrid, &view, 1);
            setup.tree->GetObjectsInFrustum(fromTree, &view, 1, false, nullptr);
            std::vector<GraphicsMeshInstance*> treeInstances;
            for (const TreeCell* cell : fromTree)
                treeInstances.push_back(cell->instance);
            std::sort(fromGrid.begin(), fromGrid.end());
            std::sort(treeInstances.begin(), treeInstances.end());
            if (fromGrid != treeInstances) {
                state.SkipWithError("the grid and the tree see different cells");
                return;
            }
            seen += fromGrid.size();
        }
        // A round asks every view kPasses times on each side, and each side must see every cell.
        const auto side = [&](auto see) {
            std::size_t found = 0;
            const double seconds = Bench::WallSeconds([&] {
                for (int pass = 0; pass < kPasses; ++pass)
                    for (const Frustum& view : setup.views)
                        found += see(view);
            });
            return found == kPasses * seen ? seconds / kPasses : -1.0;
        };
        const auto result = Bench::RunPairedBenchmark(
            state, "the grid and the tree saw different numbers of cells",
            [&] {
                return side([&](const Frustum& view) {
                    fromGrid.clear();
                    setup.grid.GetMeshesInFrustum(fromGrid, &view, 1);
                    return fromGrid.size();
                });
            },
            [&] {
                return side([&](const Frustum& view) {
                    fromTree.clear();
                    setup.tree->GetObjectsInFrustum(fromTree, &view, 1, false, nullptr);
                    return fromTree.size();
                });
            },
            {}, Bench::kWallTime);
        if (!result)
            return;
        Bench::ReportPaired(state, *result, "grid", "tree");
        state.counters["cells_per_view"] = double(seen) / double(kViews);
        state.counters["grid_us_per_view"] = result->aSeconds / kViews * 1e6;
        state.counters["tree_us_per_view"] = result->bSeconds / kViews * 1e6;
    }
}
BENCHMARK(BM_GridMeshesInFrustum)->Iterations(1)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
std::int64_t StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + field.size()) * 1024;
    }
    return 0;
}

// The growth of the resident set from here to its highest point: free heap is given back and the
// high-water mark set to the present size first, so that the memory the phase takes is counted
// rather than reused.
class ResidentPeak {
public:
    ResidentPeak()
    {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = StatusBytes("VmRSS:");
    }
    std::int64_t Growth() const { return StatusBytes("VmHWM:") - start_; }

private:
    std::int64_t start_ = 0;
};

std::vector<std::uint8_t> Payload(const GridRegion& grid)
{
    BinaryWriter writer;
    grid.Save(writer);
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

// What a cell costs: grids of 1,000 to 1,000,000 cells (as one floor of side x side cells, and as
// a tower of one cell on as many floors, whose payload holds the most bytes a cell) made, saved
// to their payload and loaded from it, each time and heap given a cell and against the payload's
// size ("load_peak_per_file_byte": the growth of the resident set while loading, over the bytes
// of the payload read). The load is checked to give the same grid (its payload saved again is
// the same bytes). Arguments: the side (cells along X and Z) and the floors.
void BM_GridCellCost(benchmark::State& state)
{
    const int side = int(state.range(0));
    const int floors = int(state.range(1));
    const double cells = double(side) * double(floors) * double(side);
    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(128, 16, 128), Vec3(128, 16, 128))};
    double makeSeconds = 0.0, saveSeconds = 0.0, loadSeconds = 0.0;
    double madeBytes = 0.0, loadedBytes = 0.0, loadPeak = 0.0, fileBytes = 0.0;
    for (auto _ : state) {
        std::vector<std::uint8_t> payload;
        {
            const std::int64_t before = Bench::HeapInUse();
            const auto start = std::chrono::steady_clock::now();
            GridRegion made(&region);
            if (!made.Resize(side, floors, side)) {
                state.SkipWithError("the grid was refused");
                return;
            }
            const auto built = std::chrono::steady_clock::now();
            madeBytes += double(Bench::HeapInUse() - before);
            payload = Payload(made);
            saveSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count();
            makeSeconds += std::chrono::duration<double>(built - start).count();
        }
        fileBytes += double(payload.size());
        const ResidentPeak peak;
        const std::int64_t before = Bench::HeapInUse();
        const auto start = std::chrono::steady_clock::now();
        GridRegion loaded(&region);
        BinaryReader reader(payload.data(), payload.size());
        const bool read = loaded.Load(reader);
        loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        loadedBytes += double(Bench::HeapInUse() - before);
        loadPeak += double(peak.Growth());
        if (!read || loaded.GetYNumCells() != floors || Payload(loaded) != payload) {
            state.SkipWithError("the loaded grid is not the one saved");
            return;
        }
    }
    const double runs = double(state.iterations());
    state.counters["cells"] = cells;
    state.counters["file_bytes_per_cell"] = fileBytes / runs / cells;
    state.counters["make_us_per_cell"] = makeSeconds / runs / cells * 1e6;
    state.counters["save_us_per_cell"] = saveSeconds / runs / cells * 1e6;
    state.counters["load_us_per_cell"] = loadSeconds / runs / cells * 1e6;
    state.counters["made_heap_per_cell"] = madeBytes / runs / cells;
    state.counters["loaded_heap_per_cell"] = loadedBytes / runs / cells;
    state.counters["load_peak_per_file_byte"] = loadPeak / fileBytes;
}
BENCHMARK(BM_GridCellCost)
    ->Args({32, 1})
    ->Args({100, 1})
    ->Args({316, 1})
    ->Args({1000, 1})
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Args({1, 100000})
    ->Args({1, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
