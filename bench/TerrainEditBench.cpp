// The editable terrain's editing pass on the software back end, and the dirty-rectangle set it
// runs over.
//
// BM_TerrainBrushStroke: one brush stroke on a 1025 x 1025 terrain: a 32 x 32 patch of base
// heights raised, then the editing pass (heights, one lock of the vertex buffer, the blocks
// nearby reset, seams looked for, no tiles), against a plain loop that raises the same heights
// and rewrites the patch's vertices (position and normal) into an array. "pass_vs_plain" is the
// ratio of the pass's time to the loop's, in rounds of 50 strokes that take turns (PairedRounds.h);
// "pass_us" and "plain_us" are per stroke.
//
// BM_TilePassScattered: one pass over T tiles (round and square, turned at random) placed at
// random on a 1025 x 1025 terrain, T = 10, 100, 1000, at one density (a thousand square units a
// tile, so a thousand fill the terrain): heights, hidden cells and plugs for all of them.
// "us_per_tile" should stay flat as T grows. BM_TileBesideOthers: one tile placed at random
// among T tiles at that density, passed, and taken away again: "us_per_tile" is the cost of
// that one tile, which should not grow with T. Both check that the plugs cover the hidden cells
// exactly.
//
// BM_DirtyRectsScattered and BM_DirtyRectsStaircase: the set the pass reads its rectangles from,
// filled with 12 x 12 squares scattered over 4,097 x 4,097 cells (10^2 to 10^5 of them) and with
// a staircase of n tall thin rectangles (1 x n, each a row lower and two columns right of the
// last; n = 30, 300, 3000), then read. "ns_per_cell" is the time per cell of the rectangles
// added (the unit the pass spends its work on), "us_per_rect" per rectangle. Both check that the
// pieces read cover exactly the cells added.
#include "core/objects/ObjectManager.h"
#include "graphics/DirtyRectSet.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainTile.h"

#include "support/RunningEngine.h"
#include "support/TerrainTiles.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using GAME::DirtyRect;
using GAME::Terrain;
using GAME::Vec3;
using Clock = std::chrono::steady_clock;

constexpr unsigned int kCells = 1024;
constexpr unsigned int kSamples = kCells + 1;
constexpr int kBrush = 32;

// The patch of the i-th stroke: strokes walk across the terrain so that each one lands on
// ground the last did not touch.
DirtyRect Stroke(std::int64_t i)
{
    const int step = int(i % 900);
    return DirtyRect(40 + step, 40 + (step * 7) % 900, kBrush, kBrush);
}

void Raise(Terrain& terrain, const DirtyRect& patch)
{
    for (int z = patch.y; z < patch.y + patch.height; ++z) {
        for (int x = patch.x; x < patch.x + patch.width; ++x)
            terrain.SetBaseHeight(unsigned(x), unsigned(z), terrain.GetBaseHeight(unsigned(x), unsigned(z)) + 0.01f);
    }
}

// The same vertices the pass writes, into an array: heights and normals from the samples.
void RewriteVertices(const Terrain& terrain, const DirtyRect& patch, std::vector<float>& vertices)
{
    for (int z = patch.y; z < patch.y + patch.height; ++z) {
        for (int x = patch.x; x < patch.x + patch.width; ++x) {
            const float dx = terrain.GetHeight(unsigned(x - 1), unsigned(z)) - terrain.GetHeight(unsigned(x + 1), unsigned(z));
            const float dz = terrain.GetHeight(unsigned(x), unsigned(z - 1)) - terrain.GetHeight(unsigned(x), unsigned(z + 1));
            const Vec3 normal = Vec3(dx, 2.0f, dz).Unit();
            float* v = vertices.data() + (std::size_t(z) * kSamples + std::size_t(x)) * 6;
            v[0] = float(x);
            v[1] = terrain.GetHeight(unsigned(x), unsigned(z));
            v[2] = float(z);
            v[3] = normal.x;
            v[4] = normal.y;
            v[5] = normal.z;
        }
    }
}

void BM_TerrainBrushStroke(benchmark::State& state)
{
    GAME::TestSupport::RunningEngine running;
    Terrain pass(nullptr);
    pass.New(kCells, kCells);
    Terrain plain(nullptr);
    plain.New(kCells, kCells);
    if (pass.GetVertexBuffer() == nullptr)
        std::abort();
    std::vector<float> vertices(std::size_t(kSamples) * kSamples * 6);

    // A round makes kStrokes strokes on each side's terrain, the same strokes in the same order.
    constexpr int kStrokes = 50;
    std::int64_t passStrokes = 0;
    std::int64_t plainStrokes = 0;
    const auto passSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            for (int k = 0; k < kStrokes; ++k) {
                const DirtyRect patch = Stroke(passStrokes++);
                Raise(pass, patch);
                pass.AddDirtyRect(patch);
                pass.ProcessDirtyRects();
            }
        });
    };
    const auto plainSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            for (int k = 0; k < kStrokes; ++k) {
                const DirtyRect patch = Stroke(plainStrokes++);
                Raise(plain, patch);
                RewriteVertices(plain, patch, vertices);
                benchmark::DoNotOptimize(vertices.data());
            }
        });
    };
    // Both raised the same ground, and the loop wrote the vertex of the last stroke's corner.
    const auto sameWork = [&] {
        const DirtyRect last = Stroke(passStrokes - 1);
        const unsigned x = unsigned(last.x);
        const unsigned z = unsigned(last.y);
        return passStrokes == plainStrokes && pass.GetBaseHeight(x, z) == plain.GetBaseHeight(x, z) &&
               pass.GetBaseHeight(x, z) > 0.0f &&
               vertices[(std::size_t(z) * kSamples + x) * 6 + 1] == plain.GetHeight(x, z);
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the pass and the loop raised different ground", passSide,
                                                        plainSide, sameWork, GAME::Bench::PairedOptions{},
                                                        GAME::Bench::kWallTime);
    if (result) {
        GAME::Bench::ReportPaired(state, *result, "pass", "plain");
        state.counters["pass_us"] = result->aSeconds * 1e6 / kStrokes;
        state.counters["plain_us"] = result->bSeconds * 1e6 / kStrokes;
    }
    pass.Unload();
    plain.Unload();
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
}
BENCHMARK(BM_TerrainBrushStroke)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr const char* kRoundTile = "Meshes/Round.msh";
constexpr const char* kSquareTile = "Meshes/Square.msh";

std::vector<std::pair<std::string, std::string>> TileMeshes()
{
    std::vector<GAME::Vec2> round;
    for (int i = 0; i < 20; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 20;
        round.emplace_back(float(3.7 * std::cos(a)), float(3.7 * std::sin(a)));
    }
    return {{kRoundTile, GAME::TestSupport::OutlineTileMesh(round)},
            {kSquareTile, GAME::TestSupport::SquareOutlineTileMesh(4.8f)}};
}

// A 1025 x 1025 terrain, gently sloped, with the two tile meshes loaded.
class TileField {
public:
    TileField() : running(TileMeshes())
    {
        for (const char* name : {kRoundTile, kSquareTile}) {
            const GAME::GraphicsMesh* mesh = running.Graphics().LoadMesh(name);
            if (mesh == nullptr)
                std::abort();
            mesh->EnsureAvailable();
            meshes.push_back(mesh);
        }
        terrain.New(kCells, kCells);
        for (unsigned int z = 0; z < kSamples; ++z)
            for (unsigned int x = 0; x < kSamples; ++x)
                terrain.SetBaseHeight(x, z, 0.01f * float(x + z));
        terrain.AddDirtyRect(DirtyRect(0, 0, int(kSamples), int(kSamples)));
        terrain.ProcessDirtyRects();
    }
    ~TileField()
    {
        RemoveAll();
        terrain.Unload();
        for (const GAME::GraphicsMesh* mesh : meshes)
            running.Graphics().UnloadMesh(mesh);
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    // A tile at random among `count` tiles spread at one density: a thousand square units
    // each, in a square round the terrain's middle.
    GAME::TerrainTile* Place(std::mt19937& random, int count)
    {
        const float half = std::min(std::sqrt(1000.0f * float(count)), float(kCells) - 20.0f) * 0.5f;
        std::uniform_real_distribution<float> at(float(kCells) * 0.5f - half, float(kCells) * 0.5f + half);
        std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
        GAME::Coords coords = GAME::Coords::Rotation(Vec3(0, 1, 0), turn(random));
        coords.origin = Vec3{at(random), 2.0f, at(random)};
        tiles.push_back(terrain.CreateTile(coords, meshes[tiles.size() % 2]));
        return tiles.back();
    }
    void RemoveAll()
    {
        for (GAME::TerrainTile* tile : tiles)
            terrain.DestroyTile(tile);
        tiles.clear();
        terrain.ProcessDirtyRects();
    }
    // The plugs tile the hidden cells: their area is the number of hidden cells.
    bool Sealed() const
    {
        double hidden = 0.0;
        for (unsigned int z = 0; z < kCells; ++z)
            for (unsigned int x = 0; x < kCells; ++x)
                hidden += terrain.IsInvisible(int(x), int(z)) ? 1.0 : 0.0;
        return hidden > 0.0 && std::abs(GAME::TestSupport::PlugArea(terrain) - hidden) < 1e-3 * hidden;
    }

    GAME::TestSupport::RunningEngine running;
    std::vector<const GAME::GraphicsMesh*> meshes;
    Terrain terrain{nullptr};
    std::vector<GAME::TerrainTile*> tiles;
};

void BM_TilePassScattered(benchmark::State& state)
{
    const int count = int(state.range(0));
    TileField field;
    std::mt19937 random(78);
    double seconds = 0.0;
    bool sealed = true;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            field.Place(random, count);
        const auto t0 = Clock::now();
        field.terrain.ProcessDirtyRects();
        const auto t1 = Clock::now();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        sealed = sealed && field.Sealed();
        field.RemoveAll();
    }
    state.counters["tiles"] = count;
    state.counters["us_per_tile"] = 1e6 * seconds / (double(state.iterations()) * count);
    if (!sealed)
        state.SkipWithError("the plugs do not cover the hidden cells exactly");
}
BENCHMARK(BM_TilePassScattered)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TileBesideOthers(benchmark::State& state)
{
    const int count = int(state.range(0));
    TileField field;
    std::mt19937 random(79);
    for (int i = 0; i < count; ++i)
        field.Place(random, count);
    field.terrain.ProcessDirtyRects();
    double seconds = 0.0;
    bool sealed = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        GAME::TerrainTile* tile = field.Place(random, count);
        field.terrain.ProcessDirtyRects();
        const auto t1 = Clock::now();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        sealed = sealed && tile->IsAttached();
        field.terrain.DestroyTile(tile);
        field.tiles.pop_back();
        field.terrain.ProcessDirtyRects();
    }
    sealed = sealed && field.Sealed();
    state.counters["tiles_there"] = count;
    state.counters["us_per_tile"] = 1e6 * seconds / double(state.iterations());
    if (!sealed)
        state.SkipWithError("the plugs do not cover the hidden cells exactly");
}
BENCHMARK(BM_TileBesideOthers)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Whether the pieces' areas add up to the cells added (the tests check the pieces cell by cell).
bool CoversExactly(const GAME::DirtyRectSet& set, std::int64_t cells)
{
    std::int64_t area = 0;
    for (int i = 0; i < set.GetNumRects(); ++i)
        area += std::int64_t(set.GetRect(i).width) * set.GetRect(i).height;
    return area == cells;
}

void RunDirtyRects(benchmark::State& state, const std::vector<DirtyRect>& rects, std::int64_t cells)
{
    std::int64_t added = 0;
    for (const DirtyRect& rect : rects)
        added += std::int64_t(rect.width) * rect.height;
    GAME::DirtyRectSet set;
    double seconds = 0.0;
    bool exact = true;
    for (auto _ : state) {
        set.Clear();
        const auto t0 = Clock::now();
        for (const DirtyRect& rect : rects)
            set.AddRect(rect);
        benchmark::DoNotOptimize(set.GetNumRects());
        const auto t1 = Clock::now();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        exact = exact && CoversExactly(set, cells);
    }
    state.counters["rects"] = double(rects.size());
    state.counters["pieces"] = set.GetNumRects();
    state.counters["us_per_rect"] = 1e6 * seconds / (double(state.iterations()) * double(rects.size()));
    state.counters["ns_per_cell"] = 1e9 * seconds / (double(state.iterations()) * double(added));
    if (!exact)
        state.SkipWithError("the pieces do not cover the cells added exactly");
}

void BM_DirtyRectsScattered(benchmark::State& state)
{
    constexpr int kSide = 4097;
    std::mt19937 random(12);
    std::vector<DirtyRect> rects;
    std::vector<std::uint8_t> covered(std::size_t(kSide) * kSide, 0);
    std::int64_t cells = 0;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const DirtyRect rect{int(random() % (kSide - 12)), int(random() % (kSide - 12)), 12, 12};
        rects.push_back(rect);
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                std::uint8_t& cell = covered[std::size_t(y) * kSide + std::size_t(x)];
                cells += cell == 0 ? 1 : 0;
                cell = 1;
            }
    }
    RunDirtyRects(state, rects, cells);
}
BENCHMARK(BM_DirtyRectsScattered)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DirtyRectsStaircase(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<DirtyRect> rects;
    for (int i = 0; i < n; ++i)
        rects.emplace_back(2 * i, i, 1, n);
    RunDirtyRects(state, rects, std::int64_t(n) * n);
}
BENCHMARK(BM_DirtyRectsStaircase)->Arg(30)->Arg(300)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
