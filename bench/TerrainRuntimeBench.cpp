// The run-time terrain. Loading a baked 1025 x 1025 terrain with 8 layers (heights, layer bits,
// opacity maps, no plugs) through TerrainRT::Load, against a plain reader that only copies the
// same bytes into arrays with the same reader, in the same iterations; "load_vs_plain" is the
// ratio of the two times. Both sides are checked to have read every byte. And blocks coming back
// into view: 16 grass buffer pairs taken and given back through the terrain's pool, against
// asking the device for new pairs and releasing them each time; "pool_vs_new" is the ratio.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/RenderDevice.h"
#include "terrain/TerrainGrassPool.h"
#include "terrain/TerrainRT.h"

#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

void BM_TerrainRuntimeLoad(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = BakedTerrain();
    GAME::TerrainRT terrain(nullptr);
    std::vector<float> heights;
    std::vector<std::uint8_t> bits;
    std::vector<std::vector<std::uint8_t>> maps;
    double loadSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        GAME::BinaryReader reader(bytes.data(), bytes.size());
        const bool loaded = terrain.Load(reader, 13);
        const auto t1 = Clock::now();
        const std::size_t plainLeft = PlainRead(bytes, heights, bits, maps);
        const auto t2 = Clock::now();
        // Both sides read the whole form and agree on what they read.
        if (!loaded || reader.GetRemaining() != 0 || plainLeft != 0 || terrain.GetNumXSamples() != kSide ||
            terrain.GetHeight(kSide - 1, 7) != heights[7 * kSide + kSide - 1] ||
            terrain.GetLayerOpacity(5, 3, 2) != maps[5][2 * (kSide - 1) + 3])
            std::abort();
        loadSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["load_ms"] = 1e3 * loadSeconds / double(state.iterations());
    state.counters["plain_ms"] = 1e3 * plainSeconds / double(state.iterations());
    state.counters["load_vs_plain"] = loadSeconds / plainSeconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainRuntimeLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TerrainGrassPool(benchmark::State& state)
{
    GAME::TestSupport::RunningEngine running;
    GAME::RenderDevice& device = running.Device();
    GAME::TerrainGrassPool pool;
    constexpr int kPairs = 16;
    std::vector<GAME::TerrainBase::GrassGeometry> pairs(kPairs);
    double poolSeconds = 0, newSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (auto& pair : pairs)
            pair = pool.Create();
        for (auto& pair : pairs)
            pool.Destroy(pair);
        const auto t1 = Clock::now();
        for (auto& pair : pairs) {
            pair.blades = device.CreateVertexBuffer(GAME::RENDER_USAGE_DYNAMIC, GAME::TerrainGrassPool::kBladeBufferBytes);
            pair.displacements =
                device.CreateVertexBuffer(GAME::RENDER_USAGE_DYNAMIC, GAME::TerrainGrassPool::kDisplacementBufferBytes);
        }
        for (auto& pair : pairs) {
            if (pair.blades == nullptr || pair.displacements == nullptr)
                std::abort();
            device.DestroyVertexBuffer(pair.blades);
            device.DestroyVertexBuffer(pair.displacements);
        }
        const auto t2 = Clock::now();
        // Both sides made and gave back the same 16 pairs; the pool kept all of them.
        if (pool.GetSize() != kPairs)
            std::abort();
        poolSeconds += std::chrono::duration<double>(t1 - t0).count();
        newSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["pool_us"] = 1e6 * poolSeconds / double(state.iterations());
    state.counters["new_us"] = 1e6 * newSeconds / double(state.iterations());
    state.counters["pool_vs_new"] = poolSeconds / newSeconds;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_TerrainGrassPool)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
