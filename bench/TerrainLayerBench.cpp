// Terrain layers and terrain files, each against plain work in rounds that take turns
// (PairedRounds.h). BM_TerrainVisibility: the whole-terrain UpdateVisibilityMap of a 1025 x 1025
// terrain with 8 painted layers against one plain pass that reads every opacity byte of every
// layer once; "visibility_vs_pass" is the ratio of their times (the price of the neighbourhood
// test over reading the bytes). BM_TerrainEditorLoad: loads of the editor form of a 257 x 257
// terrain with 4 layers against reading the same bytes with the plain binary reader, field by
// field as the layout has them, without keeping anything; "load_vs_read" is the ratio of their
// times.
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/Terrain.h"

#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using GAME::BinaryReader;
using GAME::BinaryWriter;
using GAME::Terrain;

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

// A hash of every layer's visibility states.
std::uint64_t VisibilityHash(const Terrain& terrain)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned int i = 0; i < terrain.GetNumTextureLayers(); ++i)
        for (const std::uint32_t state : terrain.GetTerrainLayer(i).visibility)
            hash = (hash ^ state) * 1099511628211ull;
    return hash;
}

// The sum of every opacity byte of every layer, as the plain pass reads them.
std::uint64_t OpacitySum(const Terrain& terrain)
{
    std::uint64_t sum = 0;
    for (unsigned int i = 0; i < terrain.GetNumTextureLayers(); ++i)
        for (const std::uint8_t opacity : terrain.GetTerrainLayer(i).opacity)
            sum += opacity;
    return sum;
}

// The update and the pass take turns in rounds (PairedRounds.h). Before each update a patch of
// the top layer turns from opaque to clear or back (untimed), so that the update has to redo
// the map to match the hash it had at that state; the pass must read the opacity sum of the
// state the patch is in.
void BM_TerrainVisibility(benchmark::State& state)
{
    constexpr unsigned int kCells = 1024;
    constexpr unsigned int kLayers = 8;
    constexpr unsigned int kPatch = 5;
    Records records;
    Terrain terrain(nullptr);
    terrain.New(kCells, kCells);
    Paint(terrain, kCells, kLayers);
    const GAME::DirtyRect whole(0, 0, kCells, kCells);

    int patch = 0; // 0: the patch opaque, 1: clear
    const auto paintPatch = [&](int to) {
        patch = to;
        for (unsigned int z = 500; z < 500 + kPatch; ++z)
            for (unsigned int x = 500; x < 500 + kPatch; ++x)
                terrain.SetLayerOpacity(kLayers - 1, x, z, patch == 0 ? 255 : 0);
    };
    std::uint64_t visibility[2];
    std::uint64_t opacity[2];
    for (const int to : {0, 1}) {
        paintPatch(to);
        terrain.UpdateVisibilityMap(whole);
        visibility[to] = VisibilityHash(terrain);
        opacity[to] = OpacitySum(terrain);
    }
    if (visibility[0] == visibility[1] || opacity[0] == opacity[1]) {
        state.SkipWithError("the patch does not change the map");
        return;
    }

    const auto update = [&] {
        paintPatch(1 - patch);
        const double seconds = GAME::Bench::WallSeconds([&] { terrain.UpdateVisibilityMap(whole); });
        return VisibilityHash(terrain) == visibility[patch] ? seconds : -1.0;
    };
    const auto pass = [&] {
        std::uint64_t sum = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (unsigned int i = 0; i < kLayers; ++i) {
                for (std::uint8_t value : terrain.GetTerrainLayer(i).opacity)
                    sum += value;
            }
            benchmark::DoNotOptimize(sum);
        });
        return sum == opacity[patch] ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the update did not redo the map, or the pass did not read every byte", update, pass);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "visibility", "pass");
    state.counters["update_ms"] = result->aSeconds * 1e3;
    state.counters["pass_ms"] = result->bSeconds * 1e3;
    state.SetItemsProcessed(std::int64_t(kCells) * kCells * kLayers);
}
BENCHMARK(BM_TerrainVisibility)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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

// The load and the plain read take turns in rounds (PairedRounds.h), the load into a terrain of
// its own that goes (untimed) with its replaced layers' types after the round. The load must
// give the saved heights and opacities back, and the plain read the same sum every round.
void BM_TerrainEditorLoad(benchmark::State& state)
{
    constexpr unsigned int kCells = 256;
    constexpr unsigned int kLayers = 4;
    Records records;
    std::vector<std::uint8_t> bytes;
    // A few samples and cells of the saved terrain: (x, z, height, opacity of the top layer).
    struct Probe {
        unsigned int x, z;
        float height;
        unsigned int opacity;
    };
    std::vector<Probe> probes;
    {
        Terrain source(nullptr);
        source.New(kCells, kCells);
        Paint(source, kCells, kLayers);
        for (unsigned int z = 0; z <= kCells; ++z) {
            for (unsigned int x = 0; x <= kCells; ++x)
                source.SetBaseHeight(x, z, std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.03f) * 8.0f);
        }
        for (unsigned int i = 0; i < 16; ++i) {
            const unsigned int x = (i * 37 + 11) % kCells, z = (i * 91 + 5) % kCells;
            probes.push_back({x, z, source.GetHeight(x, z), source.GetLayerOpacity(kLayers - 1, x, z)});
        }
        BinaryWriter writer;
        source.Save(writer);
        bytes.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
    }
    std::vector<std::uint8_t> scratch;
    const std::uint64_t plainSum = ReadPlain(bytes, scratch);

    const auto load = [&] {
        double seconds = -1.0;
        {
            Terrain terrain(nullptr);
            bool loaded = false;
            const double elapsed = GAME::Bench::WallSeconds([&] {
                BinaryReader reader(bytes.data(), bytes.size());
                loaded = terrain.Load(reader, 13);
            });
            const bool same = std::all_of(probes.begin(), probes.end(), [&](const Probe& p) {
                return terrain.GetHeight(p.x, p.z) == p.height && terrain.GetLayerOpacity(kLayers - 1, p.x, p.z) == p.opacity;
            });
            if (loaded && terrain.GetNumTextureLayers() == kLayers && same)
                seconds = elapsed;
        }
        // The replaced layers' terrain types go as a frame would take them.
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        return seconds;
    };
    const auto read = [&] {
        std::vector<std::uint8_t> cells;
        std::uint64_t sum = 0;
        const double seconds = GAME::Bench::WallSeconds([&] { sum = ReadPlain(bytes, cells); });
        return sum == plainSum ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the terrain did not load as saved, or the plain read read otherwise", load, read);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "load", "read");
    state.counters["load_ms"] = result->aSeconds * 1e3;
    state.counters["read_ms"] = result->bSeconds * 1e3;
    state.SetItemsProcessed(1);
    state.SetBytesProcessed(std::int64_t(bytes.size()));
}
BENCHMARK(BM_TerrainEditorLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
