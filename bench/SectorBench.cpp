// Sectors. The ambiance manager's frame (its update, and the environment update at the target)
// against the four bare sector look-ups under the target that it starts from, in the same run
// ("update_vs_lookups", "environment_vs_lookups": what the manager adds to them). And the
// validation of a 512 x 512 layer from which half its sectors went, against a plain loop that
// clears the same values in a copy of the same grid ("validate_vs_loop").
#include "world/AmbianceManager.h"

#include "core/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/AmbientSectorData.h"
#include "world/sectors/FogSectorData.h"
#include "world/sectors/NameSectorData.h"
#include "world/sectors/SectorDataManager.h"
#include "world/sectors/SectorLayers.h"

#include "PairedRounds.h"
#include "ThreadClock.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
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

// The counters of one pairing of a benchmark that pairs two sides with the same third:
// "<a>_vs_<b>", "<a>_us" (a's median) and the pairing's own "<a>_rounds" and "<a>_settled".
void ReportPairing(benchmark::State& state, const GAME::Bench::PairedResult& result, const std::string& a,
                   const std::string& b)
{
    state.counters[a + "_vs_" + b] = result.ratio;
    state.counters[a + "_us"] = 1e6 * result.aSeconds;
    state.counters[a + "_rounds"] = result.rounds;
    state.counters[a + "_settled"] = result.settled ? 1 : 0;
}

// The manager's update and its environment update each take turns with the look-ups in rounds
// (PairedRounds.h) of kBatch frames, timed in the processor time of the benchmark's thread. Each
// side must find band 2's sectors in its round: the update shows the band's name, the
// environment update turns on the band's fog, and the look-ups find the band's name sector.
void BM_AmbianceFrameVsLookUps(benchmark::State& state)
{
    static PaintedRegion* const painted = new PaintedRegion;
    GAME::Engine& engine = painted->running.Engine();
    GAME::AmbianceManager& ambiance = *engine.GetAmbianceManager();
    GAME::GraphicsEngine* const graphics = engine.GetGraphicsEngine();
    const GAME::SectorLayers& layers = painted->region->GetLevelPtr()->GetSectorLayers();
    const GAME::Vec3& at = painted->target.GetRegionPosition();
    ambiance.SetTargetPosition(painted->target);
    if (graphics == nullptr) {
        state.SkipWithError("the engine has no graphics for the fog");
        return;
    }
    constexpr int kBatch = 10000;
    // Seconds a frame of kBatch frames.
    const auto frames = [](const auto& frame) {
        const double start = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
            frame();
        return (ThreadSeconds() - start) / kBatch;
    };
    const auto update = [&] {
        engine.SetCinematicText("", 0.0f);
        const double seconds = frames([&] { ambiance.Update(16); });
        return engine.GetCinematicText() == "tagBand2" ? seconds : -1.0;
    };
    const auto environment = [&] {
        graphics->EnableFog(false);
        graphics->SetDepthFog(0.0f, 0.0f, 0.0f);
        const double seconds = frames([&] { ambiance.UpdateEnvironmentEffects(painted->target); });
        return graphics->IsFogEnabled() && std::fabs(graphics->GetDepthFog().z - 0.2f) < 1e-4f ? seconds : -1.0;
    };
    const auto lookUps = [&] {
        std::array<GAME::UniqueId, 4> ids;
        const double seconds = frames([&] {
            for (int layer = 0; layer < 4; ++layer)
                ids[std::size_t(layer)] = layers.GetTargetId(layer, int(at.x), int(at.z));
            benchmark::DoNotOptimize(ids);
        });
        return ids[GAME::SECTOR_NAME] == painted->expected ? seconds : -1.0;
    };
    // The iteration is a batch of updates.
    const auto pairings = GAME::Bench::RunTwoPairingsBenchmark(
        state, "the manager and the look-ups disagree", [&] { return GAME::Bench::RunPaired(update, lookUps); },
        [&] { return GAME::Bench::RunPaired(environment, lookUps); }, GAME::Bench::IterationTime{.times = kBatch});
    if (!pairings)
        return;
    const GAME::Bench::PairedResult& updated = pairings->first;
    const GAME::Bench::PairedResult& environed = pairings->second;
    ReportPairing(state, updated, "update", "lookups");
    ReportPairing(state, environed, "environment", "lookups");
    // The look-ups were timed in both pairings: their figure is the mean of the two medians.
    const double lookUpSeconds = 0.5 * (updated.bSeconds + environed.bSeconds);
    state.counters["lookups_us"] = 1e6 * lookUpSeconds;
    state.counters["update_ns"] = 1e9 * updated.aSeconds;
    state.counters["environment_ns"] = 1e9 * environed.aSeconds;
    state.counters["lookups_ns"] = 1e9 * lookUpSeconds;
    state.counters["rounds"] = updated.rounds + environed.rounds;
    state.counters["settled"] = updated.settled && environed.settled ? 1 : 0;
}
BENCHMARK(BM_AmbianceFrameVsLookUps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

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

// The validation and the loop take turns in rounds (PairedRounds.h) of kPasses passes, each pass
// over a fresh copy of the stale cells made untimed, timed in the processor time of the
// benchmark's thread. After each round both must have cleared the same cells, and only those of
// the sectors that went.
void BM_ValidateMappingVsPlainLoop(benchmark::State& state)
{
    static StaleLayer* const stale = new StaleLayer;
    constexpr int kPasses = 10;
    constexpr std::size_t kCells = std::size_t(StaleLayer::kSize) * StaleLayer::kSize;
    // Values 1, 3, 5... belong to the sectors that went.
    std::array<bool, 256> gone{};
    for (int value = 1; value <= StaleLayer::kSectors; value += 2)
        gone[std::size_t(value)] = true;
    std::vector<std::uint8_t> validated; // the cells the validation left, row by row
    std::size_t mappings = 0;
    std::vector<std::uint8_t> looped;
    const auto validate = [&] {
        double seconds = 0.0;
        for (int pass = 0; pass < kPasses; ++pass) {
            GAME::SectorLayers layers = stale->layers;
            const double start = ThreadSeconds();
            layers.ValidateMapping(stale->records);
            seconds += ThreadSeconds() - start;
            if (pass + 1 < kPasses)
                continue;
            validated.clear();
            for (int z = 0; z < StaleLayer::kSize; ++z)
                for (int x = 0; x < StaleLayer::kSize; ++x)
                    validated.push_back(layers.GetValue(GAME::SECTOR_NAME, x, z));
            mappings = layers.GetMappings(GAME::SECTOR_NAME).size();
        }
        return seconds / kPasses;
    };
    const auto loop = [&] {
        double seconds = 0.0;
        for (int pass = 0; pass < kPasses; ++pass) {
            std::vector<std::uint8_t> grid = stale->grid;
            const double start = ThreadSeconds();
            for (std::uint8_t& cell : grid)
                if (gone[cell])
                    cell = 0;
            benchmark::DoNotOptimize(grid.data());
            seconds += ThreadSeconds() - start;
            looped = std::move(grid);
        }
        return seconds / kPasses;
    };
    const auto sameCells = [&] {
        return validated == looped && std::size_t(std::count(looped.begin(), looped.end(), 0)) == kCells / 2 &&
               mappings == StaleLayer::kSectors / 2;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the validation and the loop cleared different cells, or the wrong ones", validate, loop, sameCells,
        GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "validate", "loop");
    state.counters["validate_ms"] = 1e3 * result->aSeconds;
    state.counters["loop_ms"] = 1e3 * result->bSeconds;
}
BENCHMARK(BM_ValidateMappingVsPlainLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
