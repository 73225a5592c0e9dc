// The run-time terrain, each side against plain work in rounds that take turns
// (PairedRounds.h). Loading a baked 1025 x 1025 terrain with 8 layers (heights, layer bits,
// opacity maps, no plugs) through TerrainRT::Load, against a plain reader that only copies the
// same bytes into arrays with the same reader; "load_vs_plain" is the ratio of the two times.
// Both sides are checked to have read every byte. And blocks coming back into view: 16 grass
// buffer pairs taken and given back through the terrain's pool, against asking the device for
// new pairs and releasing them each time; "pool_vs_new" is the ratio.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/RenderDevice.h"
#include "terrain/TerrainGrassPool.h"
#include "terrain/TerrainRT.h"

#include "support/RunningEngine.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 1025;
constexpr std::uint32_t kLayers = 8;

const std::vector<std::uint8_t>& BakedTerrain()
{
    static const std::vector<std::uint8_t> bytes = [] {
        GAME::BinaryWriter writer(64u << 20);
        for (std::uint32_t word : {1u, kLayers, kSide, kSide, 0u, 0u, 0u, 0u})
            writer.WriteUInt32(word);
        for (std::uint32_t z = 0; z < kSide; ++z) {
            for (std::uint32_t x = 0; x < kSide; ++x)
                writer.WriteFloat(4.0f * std::sin(float(x) * 0.03f) * std::cos(float(z) * 0.05f));
        }
        const std::uint32_t layerBytes = kLayers / 8 + 1;
        for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
            for (std::uint32_t b = 0; b < layerBytes; ++b)
                writer.WriteUInt8(std::uint8_t(b == 0 ? 0x01 | (i * 37 & 0xFE) : i & 1));
        }
        const std::size_t cells = std::size_t(kSide - 1) * (kSide - 1);
        std::vector<std::uint8_t> opacity(cells);
        for (std::size_t k = 0; k < cells; ++k)
            opacity[k] = std::uint8_t(k * 13);
        for (std::uint32_t layer = 0; layer < kLayers; ++layer) {
            writer.WriteString(""); // no type records: the load measures the reading
            if (layer > 0)
                writer.WriteBytes(opacity.data(), opacity.size());
        }
        writer.WriteUInt32(0);
        return std::vector<std::uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
    }();
    return bytes;
}

// The same bytes into plain arrays, without checks, layers or blocks.
std::size_t PlainRead(const std::vector<std::uint8_t>& bytes, std::vector<float>& heights,
                      std::vector<std::uint8_t>& bits, std::vector<std::vector<std::uint8_t>>& maps)
{
    GAME::BinaryReader reader(bytes.data(), bytes.size());
    std::uint32_t header[8];
    for (std::uint32_t& word : header)
        word = reader.ReadUInt32();
    const std::size_t samples = std::size_t(header[2]) * header[3];
    heights.resize(samples);
    for (float& h : heights)
        h = reader.ReadFloat();
    bits.resize(samples * (header[1] / 8 + 1));
    reader.ReadBytes(bits.data(), bits.size());
    maps.resize(header[1]);
    for (std::uint32_t layer = 0; layer < header[1]; ++layer) {
        std::string name;
        reader.ReadString(name);
        if (layer == 0)
            continue;
        maps[layer].resize(std::size_t(header[2] - 1) * (header[3] - 1));
        reader.ReadBytes(maps[layer].data(), maps[layer].size());
    }
    reader.ReadUInt32();
    return reader.GetRemaining();
}

// Cells both sides must read alike, (x, z): the height at their first corner and their opacity
// in layer 5.
constexpr std::uint32_t kProbes[][2] = {{kSide - 2, 7}, {0, 0}, {512, 300}, {3, 2}, {kSide - 2, kSide - 2}};

// The load and the plain read take turns in rounds (PairedRounds.h), each into a terrain or
// arrays of its own, made before and freed after its timing. Both must read the whole form, and
// give the same heights and opacities at the probes.
void BM_TerrainRuntimeLoad(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = BakedTerrain();
    std::vector<float> loaded;
    std::vector<float> read;
    const auto load = [&] {
        GAME::TerrainRT terrain(nullptr);
        GAME::BinaryReader reader(bytes.data(), bytes.size());
        bool done = false;
        const double seconds = GAME::Bench::WallSeconds([&] { done = terrain.Load(reader, 13); });
        if (!done || reader.GetRemaining() != 0 || terrain.GetNumXSamples() != kSide)
            return -1.0;
        loaded.clear();
        for (const auto& [x, z] : kProbes)
            loaded.insert(loaded.end(), {terrain.GetHeight(x, z), float(terrain.GetLayerOpacity(5, x, z))});
        return seconds;
    };
    const auto plain = [&] {
        std::vector<float> heights;
        std::vector<std::uint8_t> bits;
        std::vector<std::vector<std::uint8_t>> maps;
        std::size_t left = 0;
        const double seconds = GAME::Bench::WallSeconds([&] { left = PlainRead(bytes, heights, bits, maps); });
        if (left != 0)
            return -1.0;
        read.clear();
        for (const auto& [x, z] : kProbes)
            read.insert(read.end(), {heights[std::size_t(z) * kSide + x], float(maps[5][std::size_t(z) * (kSide - 1) + x])});
        return seconds;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not read the whole form, or the two read different values", load, plain,
        [&] { return loaded == read; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "load", "plain");
    state.counters["load_ms"] = 1e3 * result->aSeconds;
    state.counters["plain_ms"] = 1e3 * result->bSeconds;
    state.SetBytesProcessed(std::int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainRuntimeLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The pool and the device take turns in rounds (PairedRounds.h) of kPasses times 16 pairs made
// and given back; a side gives its seconds a pass. Every pair must be made, and the pool (warmed
// with one pass first) must keep all 16.
void BM_TerrainGrassPool(benchmark::State& state)
{
    GAME::TestSupport::RunningEngine running;
    GAME::RenderDevice& device = running.Device();
    GAME::TerrainGrassPool pool;
    constexpr int kPairs = 16;
    constexpr int kPasses = 1000;
    const auto made = [](const GAME::TerrainBase::GrassGeometry& pair) {
        return pair.blades != nullptr && pair.displacements != nullptr;
    };
    const auto pooled = [&] {
        std::vector<GAME::TerrainBase::GrassGeometry> pairs(kPairs);
        int whole = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int pass = 0; pass < kPasses; ++pass) {
                for (auto& pair : pairs)
                    pair = pool.Create();
                for (auto& pair : pairs) {
                    whole += made(pair) ? 1 : 0;
                    pool.Destroy(pair);
                }
            }
        });
        return whole == kPasses * kPairs && pool.GetSize() == kPairs ? seconds / kPasses : -1.0;
    };
    const auto fresh = [&] {
        std::vector<GAME::TerrainBase::GrassGeometry> pairs(kPairs);
        int whole = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int pass = 0; pass < kPasses; ++pass) {
                for (auto& pair : pairs) {
                    pair.blades =
                        device.CreateVertexBuffer(GAME::RENDER_USAGE_DYNAMIC, GAME::TerrainGrassPool::kBladeBufferBytes);
                    pair.displacements = device.CreateVertexBuffer(GAME::RENDER_USAGE_DYNAMIC,
                                                                   GAME::TerrainGrassPool::kDisplacementBufferBytes);
                }
                for (auto& pair : pairs) {
                    whole += made(pair) ? 1 : 0;
                    device.DestroyVertexBuffer(pair.blades);
                    device.DestroyVertexBuffer(pair.displacements);
                }
            }
        });
        return whole == kPasses * kPairs ? seconds / kPasses : -1.0;
    };
    {
        std::vector<GAME::TerrainBase::GrassGeometry> pairs(kPairs);
        for (auto& pair : pairs)
            pair = pool.Create();
        for (auto& pair : pairs)
            pool.Destroy(pair);
    }
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a pair was not made, or the pool did not keep every pair", pooled, fresh);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "pool", "new");
    state.SetItemsProcessed(kPairs);
}
BENCHMARK(BM_TerrainGrassPool)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
