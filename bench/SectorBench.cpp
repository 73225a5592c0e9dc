// Sectors. The ambiance manager's frame (its update, and the environment update at the target)
// against the four bare sector look-ups under the target that it starts from, in the same run
// ("update_vs_lookups", "environment_vs_lookups": what the manager adds to them). And the
// validation of a 512 x 512 layer from which half its sectors went, against a plain loop that
// clears the same values in a copy of the same grid ("validate_vs_loop").
#include "world/AmbianceManager.h"

#include "core/Engine.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/AmbientSectorData.h"
#include "world/sectors/FogSectorData.h"
#include "world/sectors/NameSectorData.h"
#include "world/sectors/SectorDataManager.h"
#include "world/sectors/SectorLayers.h"

#include "ThreadClock.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using GAME::Bench::ThreadSeconds;

// A running engine whose world has one region with a finished level, every sector layer painted
// in bands of four sectors, and the target in the middle of it.
struct PaintedRegion {
    PaintedRegion()
    {
        GAME::SectorDataManager& records = running.Engine().GetSectorDataManager();
        region = GAME::TestSupport::AddTestRegion(*running.Engine().GetWorld(), "painted", GAME::IntVec3());
        auto level = std::make_unique<GAME::Level>(region);
        level->NewSpace(GAME::Vec2(64, 64));
        GAME::SectorLayers& layers = level->GetSectorLayers();
        layers.Initialize(64, 64);
        for (unsigned int kind = 0; kind < GAME::SECTOR_KIND_COUNT; ++kind) {
            for (int band = 0; band < 4; ++band) {
                records.NewSectorData(kind);
                GAME::SectorData& record = *records.GetSectorData(kind, records.GetNumSectorData(kind) - 1);
                if (auto* fog = dynamic_cast<GAME::FogSectorData*>(&record))
                    fog->depthFogDensity = 0.1f * float(band);
                if (auto* name = dynamic_cast<GAME::NameSectorData*>(&record))
                    name->displayName = "tagBand" + std::to_string(band);
                if (auto* ambient = dynamic_cast<GAME::AmbientSectorData*>(&record))
                    ambient->ambientPlaylist = "records/ambience/band" + std::to_string(band) + ".dbr";
                layers.PrimeForEdit(int(kind), record.GetId());
                for (int z = 0; z < 64; ++z)
                    for (int x = band * 16; x < band * 16 + 16; ++x)
                        layers.Edit(x, z, true);
            }
        }
        region->SetLevel(std::move(level));
        region->GetLevelPtr()->PostLoad(false);
        target = GAME::WorldVec3(region, GAME::Vec3(40.5f, 0.0f, 32.5f));
        expected = records.GetSectorData(GAME::SECTOR_NAME, 2u)->GetId();
    }

    GAME::TestSupport::RunningEngine running;
    GAME::Region* region = nullptr;
    GAME::WorldVec3 target;
    GAME::UniqueId expected;
};

void BM_AmbianceFrameVsLookUps(benchmark::State& state)
{
    static PaintedRegion* const painted = new PaintedRegion;
    GAME::Engine& engine = painted->running.Engine();
    GAME::AmbianceManager& ambiance = *engine.GetAmbianceManager();
    const GAME::SectorLayers& layers = painted->region->GetLevelPtr()->GetSectorLayers();
    const GAME::Vec3& at = painted->target.GetRegionPosition();
    ambiance.SetTargetPosition(painted->target);
    constexpr int kBatch = 1000;
    double updateSeconds = 0.0;
    double environmentSeconds = 0.0;
    double lookUpSeconds = 0.0;
    std::array<GAME::UniqueId, 4> ids;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
            ambiance.Update(16);
        const double updated = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
            ambiance.UpdateEnvironmentEffects(painted->target);
        const double environment = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i) {
            for (int layer = 0; layer < 4; ++layer)
                ids[std::size_t(layer)] = layers.GetTargetId(layer, int(at.x), int(at.z));
            benchmark::DoNotOptimize(ids);
        }
        const double end = ThreadSeconds();
        updateSeconds += updated - start;
        environmentSeconds += environment - updated;
        lookUpSeconds += end - environment;
    }
    // Both sides found the same sectors: the name shown is that of the band the look-ups found.
    if (ids[GAME::SECTOR_NAME] != painted->expected || engine.GetCinematicText() != "tagBand2")
        state.SkipWithError("the manager and the look-ups disagree");
    const double frames = double(state.iterations()) * kBatch;
    state.counters["update_ns"] = updateSeconds / frames * 1e9;
    state.counters["environment_ns"] = environmentSeconds / frames * 1e9;
    state.counters["lookups_ns"] = lookUpSeconds / frames * 1e9;
    state.counters["update_vs_lookups"] = updateSeconds / lookUpSeconds;
    state.counters["environment_vs_lookups"] = environmentSeconds / lookUpSeconds;
}
BENCHMARK(BM_AmbianceFrameVsLookUps)->Unit(benchmark::kMicrosecond);

// A 512 x 512 layer painted with 16 sectors in bands; the records of every other one are gone.
struct StaleLayer {
    StaleLayer()
    {
        layers.Initialize(kSize, kSize);
        for (int band = 0; band < kSectors; ++band) {
            records.NewSectorData(GAME::SECTOR_NAME);
            layers.PrimeForEdit(GAME::SECTOR_NAME, records.GetSectorData(GAME::SECTOR_NAME, unsigned(band))->GetId());
            for (int z = 0; z < kSize; ++z)
                for (int x = band * kSize / kSectors; x < (band + 1) * kSize / kSectors; ++x)
                    layers.Edit(x, z, true);
        }
        for (int band = kSectors - 2; band >= 0; band -= 2)
            records.DeleteSectorData(GAME::SECTOR_NAME, unsigned(band));
        for (int z = 0; z < kSize; ++z)
            for (int x = 0; x < kSize; ++x)
                grid.push_back(layers.GetValue(GAME::SECTOR_NAME, x, z));
    }

    static constexpr int kSize = 512;
    static constexpr int kSectors = 16;
    GAME::SectorDataManager records;
    GAME::SectorLayers layers;
    std::vector<std::uint8_t> grid; // the same cells, row by row
};

void BM_ValidateMappingVsPlainLoop(benchmark::State& state)
{
    static StaleLayer* const stale = new StaleLayer;
    // Values 1, 3, 5... belong to the sectors that went.
    std::array<bool, 256> gone{};
    for (int value = 1; value <= StaleLayer::kSectors; value += 2)
        gone[std::size_t(value)] = true;
    double validateSeconds = 0.0;
    double loopSeconds = 0.0;
    GAME::SectorLayers layers;
    std::vector<std::uint8_t> grid;
    for (auto _ : state) {
        layers = stale->layers;
        grid = stale->grid;
        const double start = ThreadSeconds();
        layers.ValidateMapping(stale->records);
        const double validated = ThreadSeconds();
        for (std::uint8_t& cell : grid)
            if (gone[cell])
                cell = 0;
        const double end = ThreadSeconds();
        benchmark::DoNotOptimize(grid.data());
        validateSeconds += validated - start;
        loopSeconds += end - validated;
    }
    // Both cleared the same cells, and only those.
    std::size_t cleared = 0;
    for (int z = 0; z < StaleLayer::kSize; ++z) {
        for (int x = 0; x < StaleLayer::kSize; ++x) {
            const std::uint8_t cell = layers.GetValue(GAME::SECTOR_NAME, x, z);
            if (cell != grid[std::size_t(z) * StaleLayer::kSize + std::size_t(x)]) {
                state.SkipWithError("the validation and the loop disagree");
                return;
            }
            cleared += cell == 0;
        }
    }
    if (cleared != std::size_t(StaleLayer::kSize) * StaleLayer::kSize / 2 ||
        layers.GetMappings(GAME::SECTOR_NAME).size() != StaleLayer::kSectors / 2)
        state.SkipWithError("the wrong cells were cleared");
    state.counters["validate_ms"] = validateSeconds / double(state.iterations()) * 1e3;
    state.counters["loop_ms"] = loopSeconds / double(state.iterations()) * 1e3;
    state.counters["validate_vs_loop"] = validateSeconds / loopSeconds;
}
BENCHMARK(BM_ValidateMappingVsPlainLoop)->Unit(benchmark::kMillisecond);

} // namespace
