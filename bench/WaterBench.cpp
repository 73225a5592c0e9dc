// Water geometry per frame, each against the bare work it cannot avoid, in rounds that take
// turns (PairedRounds.h): "update_vs_array" is the ratio of the two times (how many times the
// bare work the water's own costs). The wave benchmark animates 100 shore wave segments (crests
// and both wave bands) into their vertex buffers against writing as many vertices into a plain
// array; the layer benchmark rewrites the depth codes of a layer of 841 blocks over a 257 x 257
// terrain against a plain loop of the same ground height lookups. Both sides are checked to have
// done all of their work in every round. The brush benchmark paints and erases the same dabs on waters of four sizes 10x apart in area,
// at the cost of one dab.
#include "core/system/RandomGenerator.h"
#include "terrain/Terrain.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterBlock.h"
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterTypeManager.h"
#include "terrain/water/WaterVertex.h"
#include "terrain/water/WaterVertexLock.h"
#include "terrain/water/WaterWaveSet.h"

#include "support/ControlPoints.h"
#include "support/RunningEngine.h"

#include "PairedRounds.h"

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

// The water's work and the bare work take turns in rounds (PairedRounds.h) of kPasses passes;
// a side gives its seconds a pass. A pass says whether it did all of its work, and after each
// round `sameWork` says whether the two sides did as much. "water_us" and "bare_us" are the
// median times a pass, "update_vs_array" (also "water_vs_bare") the median of the rounds' ratios.
template <class Water, class Bare, class SameWork>
void RunBoth(benchmark::State& state, Water water, Bare bare, SameWork sameWork, const char* differ)
{
    constexpr int kPasses = 10;
    const auto side = [](auto& pass) {
        bool whole = true;
        const double seconds = Bench::WallSeconds([&] {
            for (int i = 0; i < kPasses; ++i)
                whole = pass() && whole;
        });
        return whole ? seconds / kPasses : -1.0;
    };
    const auto result = Bench::RunPairedBenchmark(
        state, differ, [&] { return side(water); }, [&] { return side(bare); }, sameWork, Bench::PairedOptions{});
    if (!result)
        return;
    Bench::ReportPaired(state, *result, "water", "bare");
    state.counters["update_vs_array"] = result->ratio;
}

unsigned int CountVertices(const WaterWaveSet& shore)
{
    unsigned int vertices = 0;
    for (unsigned int i = 0; i < shore.GetNumSegments(); ++i)
        vertices += shore.GetSegment(i)->GetNumVertices();
    return vertices;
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

        for (unsigned int i = 0; i < shore.GetNumSegments(); ++i) {
            const WaterWaveSegment& segment = *shore.GetSegment(i);
            if (!segment.HasBands() || segment.GetVertexBuffer() == nullptr)
                std::abort();
        }
        if (shore.GetNumSegments() != 100)
            std::abort();
        const unsigned int vertices = CountVertices(shore);

        // The same number of water vertices written with a little arithmetic each. A pass of the
        // water must move the last segment's crest: every segment before it was animated too.
        std::vector<WaterVertex> plain(vertices);
        float time = 0.0f;
        RunBoth(
            state,
            [&] {
                const float before = shore.GetSegment(99)->GetCrestPhase(0);
                shore.UpdateWaves(16);
                return shore.GetSegment(99)->GetCrestPhase(0) != before;
            },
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
                return true;
            },
            // The shore still has as many vertices as the loop writes.
            [&] { return CountVertices(shore) == vertices; },
            "a pass left a segment still, or the shore's vertices changed in number");
        state.counters["vertices"] = vertices;
        state.SetItemsProcessed(vertices);
    }
}
BENCHMARK(BM_WaterUpdateWaves)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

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

        // The depth codes of a block in the middle as the first update wrote them. They are
        // cleared before the rounds and after each (untimed): each round of the water must write
        // them again.
        const WaterBlock& probe = *lake.GetBlock(14, 14);
        const auto probeCodes = [&] {
            std::vector<std::uint32_t> codes;
            const WaterVertexLock locked(probe.GetVertexBuffer(), WaterBlock::kNumVertices, RENDER_LOCK_NONE);
            for (unsigned int n = 0; locked && n < WaterBlock::kNumVertices; ++n)
                codes.push_back(locked[n].packed);
            return codes;
        };
        lake.Update();
        const std::vector<std::uint32_t> written = probeCodes();
        if (written.size() != WaterBlock::kNumVertices ||
            std::all_of(written.begin(), written.end(), [](std::uint32_t code) { return code == 0; }))
            std::abort();
        // A lock that discards gives the block zeroed vertices.
        const auto clearProbe = [&] {
            const WaterVertexLock cleared(probe.GetVertexBuffer(), WaterBlock::kNumVertices, RENDER_LOCK_DISCARD);
        };
        clearProbe();

        // The sum of the heights under every sample, as a pass of the loop must find it.
        float expected = 0.0f;
        for (const Vec2& p : samples)
            expected += terrain.GetHeightInterpolated(p.x, p.y);
        float sum = 0.0f;
        RunBoth(
            state,
            [&] {
                lake.Update();
                return true;
            },
            [&] {
                sum = 0.0f;
                for (const Vec2& p : samples)
                    sum += terrain.GetHeightInterpolated(p.x, p.y);
                benchmark::DoNotOptimize(sum);
                return sum == expected;
            },
            [&] {
                const bool rewritten = probeCodes() == written;
                clearProbe();
                return rewritten && lake.GetNumBlocks() == 841;
            },
            "the water did not rewrite its blocks, or the loop missed a sample");
        state.counters["lookups"] = double(samples.size());
        state.SetItemsProcessed(std::int64_t(samples.size()));
    }
    WaterTypeManager::Get()->ReleaseWaterType(type);
    terrain.Unload();
}
BENCHMARK(BM_WaterLayerUpdate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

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
