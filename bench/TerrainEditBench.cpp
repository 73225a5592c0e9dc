// One brush stroke on a 1025 x 1025 editable terrain on the software back end: a 32 x 32 patch of
// base heights raised, then the editing pass (heights, one lock of the vertex buffer, the blocks
// nearby reset, seams looked for, no tiles), against a plain loop that raises the same heights and
// rewrites the patch's vertices (position and normal) into an array. "pass_vs_plain" is the ratio
// of the pass's time to the loop's, from the same run.
#include "core/objects/ObjectManager.h"
#include "terrain/Terrain.h"

#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

    double passSeconds = 0;
    double plainSeconds = 0;
    std::int64_t i = 0;
    for (auto _ : state) {
        const DirtyRect patch = Stroke(i++);
        const auto t0 = Clock::now();
        Raise(pass, patch);
        pass.AddDirtyRect(patch);
        pass.ProcessDirtyRects();
        const auto t1 = Clock::now();
        Raise(plain, patch);
        RewriteVertices(plain, patch, vertices);
        benchmark::DoNotOptimize(vertices.data());
        const auto t2 = Clock::now();
        passSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double perStroke = 1e6 / double(state.iterations());
    state.counters["pass_us"] = passSeconds * perStroke;
    state.counters["plain_us"] = plainSeconds * perStroke;
    state.counters["pass_vs_plain"] = passSeconds / plainSeconds;
    pass.Unload();
    plain.Unload();
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
}
BENCHMARK(BM_TerrainBrushStroke)->Unit(benchmark::kMicrosecond);

} // namespace
