// Water geometry per frame, each against the bare work it cannot avoid, in the same iterations:
// "update_vs_array" is the ratio of the two times (how many times the bare work the water's own
// costs). The wave benchmark animates 100 shore wave segments (crests and both wave bands) into
// their vertex buffers against writing as many vertices into a plain array; the layer benchmark
// rewrites the depth codes of a layer of 841 blocks over a 257 x 257 terrain against a plain loop
// of the same ground height lookups. Both sides are checked to have done the same amount of work.
// The brush benchmark paints and erases the same dabs on waters of four sizes 10x apart in area,
// at the cost of one dab.
#include "core/system/RandomGenerator.h"
#include "terrain/Terrain.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterTypeManager.h"
#include "terrain/water/WaterVertex.h"
#include "terrain/water/WaterWaveSet.h"

#include "support/ControlPoints.h"
#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace GAME;
using Clock = std::chrono::steady_clock;

ControlPoint Point(float x, float z, float tangentX, float tangentZ, float width)
{
    return GAME::TestSupport::MakeControlPoint(x, z, tangentX, tangentZ, width);
}

template <class Water, class Bare>
void RunBoth(benchmark::State& state, Water water, Bare bare)
{
    double waterSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        water();
        const auto t1 = Clock::now();
        bare();
        const auto t2 = Clock::now();
        waterSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["water_us"] = waterSeconds * 1e6 / double(state.iterations());
    state.counters["bare_us"] = bareSeconds * 1e6 / double(state.iterations());
    state.counters["update_vs_array"] = waterSeconds / bareSeconds;
}

void BM_WaterUpdateWaves(benchmark::State& state)
{
    TestSupport::RunningEngine running;
    Water water(nullptr);
    water.Initialize(256, 256, nullptr, nullptr);
    water.GetRandom().Seed(100);
    {
        WaterWaveSet shore(0, *water.GetSpace(), *water.GetDevice(), &water);
        // A shore winding back and forth over the level in 100 segments of about 22 units, wide
        // enough for both wave bands.
        const auto at = [](int i) {
            const int row = i / 10, column = row % 2 == 0 ? i % 10 : 9 - i % 10;
            const float direction = row % 2 == 0 ? 7.0f : -7.0f;
            return Point(20.0f + 22.0f * float(column), 20.0f + 22.0f * float(row), direction, 0, 3);
        };
        shore.Initialize(1.0f, at(0));
        for (int i = 1; i <= 100; ++i)
            shore.AddControlPoint(at(i));

        unsigned int vertices = 0;
        for (unsigned int i = 0; i < shore.GetNumSegments(); ++i) {
            const WaterWaveSegment& segment = *shore.GetSegment(i);
            if (!segment.HasBands() || segment.GetVertexBuffer() == nullptr)
                std::abort();
            vertices += segment.GetNumVertices();
        }
        if (shore.GetNumSegments() != 100)
            std::abort();

        // The same number of water vertices written with a little arithmetic each.
        std::vector<WaterVertex> plain(vertices);
        float time = 0.0f;
        const float before = shore.GetSegment(99)->GetCrestPhase(0);
        RunBoth(
            state, [&] { shore.UpdateWaves(16); },
            [&] {
                time += 0.016f;
                for (unsigned int n = 0; n < vertices; ++n) {
                    WaterVertex& vertex = plain[n];
                    const float t = float(n) * 0.01f + time;
                    vertex.position = Vec3(t, 1.1f, t * 0.5f);
                    vertex.texCoord = Vec2(t, 1.0f - t);
                    vertex.textureDirection = Vec2(1.0f, 0.0f);
                    vertex.packed = WaterVertex::Pack(WaterVertex::UnitToByte(t - std::floor(t)), 0);
                }
                benchmark::DoNotOptimize(plain.data());
                benchmark::ClobberMemory();
            });
        if (shore.GetSegment(99)->GetCrestPhase(0) == before)
            std::abort(); // the last segment moved: every segment was animated
        state.counters["vertices"] = vertices;
        state.SetItemsProcessed(std::int64_t(state.iterations()) * vertices);
    }
}
BENCHMARK(BM_WaterUpdateWaves)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WaterLayerUpdate(benchmark::State& state)
{
    constexpr unsigned int kCells = 256;
    TestSupport::RunningEngine running;
    Terrain terrain(nullptr);
    terrain.New(kCells, kCells);
    for (unsigned z = 0; z <= kCells; ++z) {
        for (unsigned x = 0; x <= kCells; ++x)
            terrain.SetBaseHeight(x, z, 6.0f * std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.07f));
    }
    Water water(nullptr);
    water.Initialize(kCells, kCells, &terrain, nullptr);
    WaterType* type = WaterTypeManager::Get()->CreateWaterType("Lake");
    {
        WaterLayer lake(0, water.GetNumBlocksX(), water.GetNumBlocksZ(), water.GetBlockSize(), *water.GetSpace(),
                        *water.GetDevice(), &water);
        lake.Initialize("Lake", 8.0f, Vec2(float(kCells), float(kCells)));
        lake.UpdateArea(Vec3(128, 0, 128), 400.0f, true);
        if (lake.GetNumBlocks() != 841)
            std::abort();

        // The sample positions of every block, as the blocks clamp them to the water's edge.
        std::vector<Vec2> samples;
        for (unsigned int bz = 0; bz < water.GetNumBlocksZ(); ++bz) {
            for (unsigned int bx = 0; bx < water.GetNumBlocksX(); ++bx) {
                for (unsigned int j = 0; j < 10; ++j) {
                    for (unsigned int i = 0; i < 10; ++i)
                        samples.emplace_back(std::min(float(bx * 9 + i), float(kCells)),
                                             std::min(float(bz * 9 + j), float(kCells)));
                }
            }
        }
        if (samples.size() != 841u * 100u)
            std::abort();

        float sum = 0.0f;
        RunBoth(
            state, [&] { lake.Update(); },
            [&] {
                for (const Vec2& p : samples)
                    sum += terrain.GetHeightInterpolated(p.x, p.y);
                benchmark::DoNotOptimize(sum);
            });
        state.counters["lookups"] = double(samples.size());
        state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(samples.size()));
    }
    WaterTypeManager::Get()->ReleaseWaterType(type);
    terrain.Unload();
}
BENCHMARK(BM_WaterLayerUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// Brush dabs of radius 4 on one layer of waters of 64, 203, 640 and 2,025 cells a side (areas
// 10x apart): each iteration paints 64 dabs over the same 48 x 48 corner of flat ground and
// erases them again, so every size does the same work on the same blocks. The cost of one dab
// is printed; it should not grow with the water. The paint is checked to make blocks and the
// erasing to leave none.
void BM_WaterBrushDab(benchmark::State& state)
{
    const unsigned int cells = unsigned(state.range(0));
    constexpr int kDabs = 64;
    TestSupport::RunningEngine running;
    WaterType* type = WaterTypeManager::Get()->CreateWaterType("BenchLake");
    {
        Water water(nullptr);
        water.Initialize(cells, cells, nullptr, nullptr);
        WaterLayer* lake = water.AddWaterLayer("BenchLake", 5.0f);
        std::vector<Vec3> dabs;
        for (int i = 0; i < kDabs; ++i)
            dabs.emplace_back(8.0f + float((i * 37) % 48), 0.0f, 8.0f + float((i * 19) % 48));
        unsigned int painted = 0;
        bool dry = true;
        double seconds = 0.0;
        for (auto _ : state) {
            const auto start = Clock::now();
            for (const Vec3& at : dabs)
                lake->UpdateArea(at, 4.0f, true);
            painted = std::max(painted, lake->GetNumBlocks());
            for (const Vec3& at : dabs)
                lake->UpdateArea(at, 4.0f, false);
            dry = dry && lake->GetNumBlocks() == 0;
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (painted == 0 || !dry)
            state.SkipWithError("the dabs made no blocks, or erasing them left some");
        state.counters["cells_per_side"] = cells;
        state.counters["blocks_painted"] = painted;
        state.counters["dab_us"] = seconds * 1e6 / (double(state.iterations()) * 2 * kDabs);
    }
    WaterTypeManager::Get()->ReleaseWaterType(type);
}
BENCHMARK(BM_WaterBrushDab)->Arg(64)->Arg(203)->Arg(640)->Arg(2025)->Unit(benchmark::kMicrosecond);

} // namespace
