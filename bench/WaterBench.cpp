// Water geometry per frame, each against the bare work it cannot avoid, in the same iterations:
// "update_vs_array" is the ratio of the two times (how many times the bare work the water's own
// costs). The wave benchmark animates 100 shore wave segments (crests and both wave bands) into
// their vertex buffers against writing as many vertices into a plain array; the layer benchmark
// rewrites the depth codes of a layer of 841 blocks over a 257 x 257 terrain against a plain loop
// of the same ground height lookups. Both sides are checked to have done the same amount of work.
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
