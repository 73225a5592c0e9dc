// Terrain layers and terrain files. BM_TerrainVisibility: the whole-terrain UpdateVisibilityMap
// of a 1025 x 1025 terrain with 8 painted layers against one plain pass that reads every opacity
// byte of every layer once, in the same iterations; "visibility_vs_pass" is the ratio of their
// times (the price of the neighbourhood test over reading the bytes). BM_TerrainEditorLoad:
// loads per second of the editor form of a 257 x 257 terrain with 4 layers against reading the
// same bytes with the plain binary reader, field by field as the layout has them, without
// keeping anything; "load_vs_read" is the ratio of their times.
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/Terrain.h"

#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using GAME::BinaryReader;
using GAME::BinaryWriter;
using GAME::Terrain;
using Clock = std::chrono::steady_clock;

const char* const kTypes[] = {GAME::TestSupport::WorldRecords::kGrassType,
                              GAME::TestSupport::WorldRecords::kDirtType,
                              GAME::TestSupport::WorldRecords::kStoneType};

// The test database's terrain types at hand while the benchmark runs.
struct Records {
    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
    ~Records()
    {
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        GAME::ObjectManager::Destroy();
    }
};

// Layers over layers of soft-edged patches: opaque, clear and blended cells in every layer.
void Paint(Terrain& terrain, unsigned int cells, unsigned int layers)
{
    for (unsigned int i = 0; i < layers; ++i) {
        terrain.AddLayer(kTypes[i % 3]);
        for (unsigned int z = 0; i > 0 && z < cells; ++z) {
            for (unsigned int x = 0; x < cells; ++x) {
                const float wave = std::sin(float(x) * 0.011f * float(i + 1) + float(z) * 0.017f) +
                                   std::cos(float(z) * 0.013f * float(i) - float(x) * 0.007f);
                const int value = int(128.0f + 160.0f * wave);
                terrain.SetLayerOpacity(i, x, z, std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value));
            }
        }
    }
}

void BM_TerrainVisibility(benchmark::State& state)
{
    constexpr unsigned int kCells = 1024;
    constexpr unsigned int kLayers = 8;
    Records records;
    Terrain terrain(nullptr);
    terrain.New(kCells, kCells);
    Paint(terrain, kCells, kLayers);

    double updateSeconds = 0;
    double passSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        terrain.UpdateVisibilityMap(GAME::DirtyRect(0, 0, kCells, kCells));
        const auto t1 = Clock::now();
        std::uint64_t sum = 0;
        for (unsigned int i = 0; i < kLayers; ++i) {
            for (std::uint8_t opacity : terrain.GetTerrainLayer(i).opacity)
                sum += opacity;
        }
        benchmark::DoNotOptimize(sum);
        const auto t2 = Clock::now();
        updateSeconds += std::chrono::duration<double>(t1 - t0).count();
        passSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["update_ms"] = updateSeconds * 1e3 / double(state.iterations());
    state.counters["pass_ms"] = passSeconds * 1e3 / double(state.iterations());
    state.counters["visibility_vs_pass"] = updateSeconds / passSeconds;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kCells * kCells * kLayers);
}
BENCHMARK(BM_TerrainVisibility)->UseManualTime()->Unit(benchmark::kMillisecond);

// The editor form read field by field and thrown away: what a load cannot do with less.
std::uint64_t ReadPlain(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& scratch)
{
    BinaryReader reader(bytes.data(), bytes.size());
    const std::uint32_t numX = reader.ReadUInt32();
    const std::uint32_t numY = reader.ReadUInt32();
    const std::uint32_t layers = reader.ReadUInt32();
    const std::size_t cells = std::size_t(numX - 1) * (numY - 1);
    scratch.resize(cells);
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < layers; ++i) {
        std::string name;
        reader.ReadString(name);
        sum += name.size();
        if (i > 0)
            reader.ReadBytes(scratch.data(), cells);
    }
    float heights = 0;
    for (std::size_t i = 0; i < std::size_t(numX) * numY; ++i) {
        heights += reader.ReadFloat();
        sum += reader.ReadUInt32();
    }
    for (std::size_t i = 0; i < std::size_t(numX) * numY * 3; ++i)
        heights += reader.ReadFloat();
    for (std::size_t i = 0; i < cells; ++i)
        sum += reader.ReadUInt32();
    return sum + std::uint64_t(heights != 0.0f);
}

void BM_TerrainEditorLoad(benchmark::State& state)
{
    constexpr unsigned int kCells = 256;
    Records records;
    std::vector<std::uint8_t> bytes;
    {
        Terrain source(nullptr);
        source.New(kCells, kCells);
        Paint(source, kCells, 4);
        for (unsigned int z = 0; z <= kCells; ++z) {
            for (unsigned int x = 0; x <= kCells; ++x)
                source.SetBaseHeight(x, z, std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.03f) * 8.0f);
        }
        BinaryWriter writer;
        source.Save(writer);
        bytes.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
    }

    Terrain terrain(nullptr);
    std::vector<std::uint8_t> scratch;
    double loadSeconds = 0;
    double readSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        BinaryReader reader(bytes.data(), bytes.size());
        if (!terrain.Load(reader, 13))
            state.SkipWithError("the terrain did not load");
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(ReadPlain(bytes, scratch));
        const auto t2 = Clock::now();
        loadSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // The replaced layers' terrain types go as a frame would take them.
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    state.counters["load_ms"] = loadSeconds * 1e3 / double(state.iterations());
    state.counters["read_ms"] = readSeconds * 1e3 / double(state.iterations());
    state.counters["load_vs_read"] = loadSeconds / readSeconds;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainEditorLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
