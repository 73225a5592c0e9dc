// Terrain drawing, each against a plain loop in the same run, in rounds that take turns
// (PairedRounds.h). BM_TerrainIndexGeneration: one frame's indices of 400 visible blocks of a
// terrain with 8 layers (the solid pass, then each layer over the blocks that hold it, cells
// skipped where invisible or not covered) written one block after the other into an array, as
// a frame's batch holds them, against a plain loop writing the same indices into an array from
// a list of the cells made beforehand; "generate_vs_plain" is the ratio of their times, and the
// two arrays must be the same. BM_TerrainSpringUpdate: the grass animation of 400 touched blocks
// (the displacement buffers written, then the spring step over each block's moving grid points)
// against a plain loop doing the same writes into arrays and the same spring step over the same
// number of 17 x 17 grids; "springs_vs_plain" is the ratio, and the two must keep moving the
// grid points alike. A round is one frame of each side.
#include "core/objects/ObjectManager.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainRenderInterface.h"
#include "terrain/TerrainType.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using GAME::Terrain;
using GAME::TerrainBlock;
using GAME::TerrainRenderInterface;

constexpr unsigned int kBlocks = 400;
constexpr unsigned int kLayers = 8;

std::string Database()
{
    GAME::Tools::DatabaseBuilder builder;
    for (unsigned int i = 0; i < kLayers; ++i)
        builder.AddRecord("records/bench/layer" + std::to_string(i) + ".dbr")
            .String("Class", {"TerrainType"})
            .String("BladeTextureFileName", {"blade.tex"})
            .Int("BladeSpacing", {2});
    return builder.Build();
}

// A 257 x 257 terrain (29 x 29 blocks) with 8 layers of soft-edged patches and a few holes.
struct PaintedTerrain {
    GAME::TestSupport::RunningEngine running{{{"database.arz", Database()}}};
    Terrain terrain{nullptr};
    std::vector<TerrainBlock*> blocks;

    PaintedTerrain()
    {
        constexpr unsigned int kCells = 256;
        terrain.New(kCells, kCells);
        for (unsigned int i = 0; i < kLayers; ++i) {
            terrain.AddLayer("records/bench/layer" + std::to_string(i) + ".dbr");
            for (unsigned int z = 0; i > 0 && z < kCells; ++z) {
                for (unsigned int x = 0; x < kCells; ++x) {
                    const float wave = std::sin(float(x) * 0.05f * float(i + 1) + float(z) * 0.07f) +
                                       std::cos(float(z) * 0.06f * float(i) - float(x) * 0.03f);
                    const int value = int(128.0f + 160.0f * wave);
                    terrain.SetLayerOpacity(i, x, z, std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value));
                }
            }
        }
        for (unsigned int z = 0; z < kCells; z += 17)
            terrain.SetInvisible(int(z), int(z), true);
        terrain.UpdateVisibilityMap(GAME::DirtyRect(0, 0, kCells, kCells));
        for (unsigned int by = 0; by < terrain.GetNumBlocksY(); ++by) {
            for (unsigned int bx = 0; bx < terrain.GetNumBlocksX(); ++bx) {
                TerrainBlock* block = terrain.GetBlock(bx, by);
                block->UpdateLayers();
                if (blocks.size() < kBlocks)
                    blocks.push_back(block);
            }
        }
    }
    ~PaintedTerrain()
    {
        terrain.Unload();
        GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
};

void BM_TerrainIndexGeneration(benchmark::State& state)
{
    PaintedTerrain painted;
    const TerrainRenderInterface& renderer = *painted.terrain.GetRenderInterface();

    // The same cells the passes draw, listed once, for the plain loop.
    std::vector<std::uint32_t> cells;
    {
        std::vector<std::uint32_t> block(TerrainRenderInterface::kMaxIndicesPerBlock);
        const auto listFrom = [&](unsigned int count) {
            for (unsigned int i = 0; i < count; i += 6)
                cells.push_back(block[i + 2]);
        };
        for (const TerrainBlock* each : painted.blocks)
            listFrom(renderer.WriteSolidIndices(*each, block.data()));
        for (unsigned int layer = 0; layer < kLayers; ++layer) {
            for (const TerrainBlock* each : painted.blocks) {
                if (each->HasLayer(layer))
                    listFrom(renderer.WriteLayerIndices(*each, layer, block.data()));
            }
        }
    }
    std::vector<std::uint32_t> indices(cells.size() * 6 + TerrainRenderInterface::kMaxIndicesPerBlock);
    std::vector<std::uint32_t> plain(cells.size() * 6);
    const std::uint32_t row = painted.terrain.GetNumXSamples();

    std::size_t generated = 0;
    const auto generateSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            std::uint32_t* out = indices.data();
            for (const TerrainBlock* block : painted.blocks)
                out += renderer.WriteSolidIndices(*block, out);
            for (unsigned int layer = 0; layer < kLayers; ++layer) {
                for (const TerrainBlock* block : painted.blocks) {
                    if (block->HasLayer(layer))
                        out += renderer.WriteLayerIndices(*block, layer, out);
                }
            }
            generated = std::size_t(out - indices.data());
            benchmark::DoNotOptimize(indices.data());
        });
    };
    const auto plainSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            std::uint32_t* p = plain.data();
            for (const std::uint32_t a : cells) {
                const std::uint32_t c = a + row;
                p[0] = c + 1;
                p[1] = c;
                p[2] = a;
                p[3] = a;
                p[4] = a + 1;
                p[5] = c + 1;
                p += 6;
            }
            benchmark::DoNotOptimize(plain.data());
        });
    };
    // The same indices in both arrays; both are cleared for the next round.
    const auto sameIndices = [&] {
        const bool same = generated == plain.size() && std::equal(plain.begin(), plain.end(), indices.begin());
        std::fill(indices.begin(), indices.end(), 0u);
        std::fill(plain.begin(), plain.end(), 0u);
        return same;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the two sides wrote different indices", generateSide,
                                                        plainSide, sameIndices, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "generate", "plain");
    state.counters["indices"] = double(plain.size());
}
BENCHMARK(BM_TerrainIndexGeneration)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_TerrainSpringUpdate(benchmark::State& state)
{
    PaintedTerrain painted;
    for (TerrainBlock* block : painted.blocks) {
        block->PrepareGrass();
        // A push over the whole block: every grid point moves.
        const float x = 9.0f * float(block->GetBlockX()) + 4.5f;
        const float z = 9.0f * float(block->GetBlockY()) + 4.5f;
        block->DisplaceGrass(x, z, 7.0f, 1.5f);
    }
    // The same grids, moving the same way, in plain arrays.
    struct Grid {
        float displacement[TerrainBlock::kGridPoints][2];
        float velocity[TerrainBlock::kGridPoints][2];
    };
    std::vector<Grid> grids(painted.blocks.size());
    for (std::size_t b = 0; b < grids.size(); ++b) {
        for (unsigned int k = 0; k < TerrainBlock::kGridPoints; ++k) {
            grids[b].displacement[k][0] = grids[b].displacement[k][1] = 0.0f;
            grids[b].velocity[k][0] = painted.blocks[b]->GetVelocities()[k].x;
            grids[b].velocity[k][1] = painted.blocks[b]->GetVelocities()[k].y;
        }
    }
    // What each block writes for its blades: the grid point under each vertex, scaled by its
    // layer's blade height, into a plain array in place of the displacement buffer.
    struct BladeWrite {
        std::size_t grid = 0;
        float bladeHeight = 0.0f;
        const std::vector<std::uint32_t>* gridIndices = nullptr;
        std::vector<float> out;
    };
    std::vector<BladeWrite> writes;
    std::uint64_t blades = 0;
    for (std::size_t b = 0; b < painted.blocks.size(); ++b) {
        for (unsigned int layer = 0; layer < kLayers; ++layer) {
            const TerrainBlock::GrassRecord* record = painted.blocks[b]->GetGrassRecord(layer);
            if (record == nullptr || record->numBlades == 0)
                continue;
            blades += record->numBlades;
            const GAME::TerrainType* type = painted.terrain.GetLayerTerrainType(layer);
            writes.push_back({b, type != nullptr ? type->GetBladeHeight() : 0.0f, &record->gridIndices,
                              std::vector<float>(std::size_t(record->numBlades) * 8)});
        }
    }

    // The blocks' step, as the plain loop takes it.
    const float dt = std::min(0.033f, TerrainBlock::kMaxStep);
    const auto springSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            for (TerrainBlock* block : painted.blocks)
                block->Update(&painted.terrain, 33);
        });
    };
    const auto plainSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            for (BladeWrite& write : writes) {
                const Grid& grid = grids[write.grid];
                const std::size_t vertices = write.out.size() / 2;
                for (std::size_t k = 0; k < vertices; ++k) {
                    const std::uint32_t g = (*write.gridIndices)[k];
                    write.out[2 * k] = write.bladeHeight * grid.displacement[g][0];
                    write.out[2 * k + 1] = write.bladeHeight * grid.displacement[g][1];
                }
                benchmark::DoNotOptimize(write.out.data());
            }
            for (Grid& grid : grids) {
                for (unsigned int k = 0; k < TerrainBlock::kGridPoints; ++k) {
                    for (int c = 0; c < 2; ++c) {
                        float& v = grid.velocity[k][c];
                        float& d = grid.displacement[k][c];
                        v = (v + d * (-TerrainBlock::kSpring * dt)) * TerrainBlock::kDamping;
                        d += v * dt;
                    }
                }
            }
            benchmark::DoNotOptimize(grids.data());
        });
    };
    // Both sides stepped every grid point of every block, to the same displacements.
    const auto sameSteps = [&] {
        for (std::size_t b = 0; b < grids.size(); ++b) {
            const TerrainBlock::GridArea& area = painted.blocks[b]->GetDirtyArea();
            if (area.IsEmpty() ||
                unsigned(area.maxX - area.minX + 1) * unsigned(area.maxZ - area.minZ + 1) != TerrainBlock::kGridPoints)
                return false;
            const std::vector<GAME::Vec2>& displacements = painted.blocks[b]->GetDisplacements();
            for (unsigned int k = 0; k < TerrainBlock::kGridPoints; ++k) {
                const float dx = displacements[k].x - grids[b].displacement[k][0];
                const float dz = displacements[k].y - grids[b].displacement[k][1];
                if (!(std::fabs(dx) <= 1e-4f && std::fabs(dz) <= 1e-4f))
                    return false;
            }
        }
        return true;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the blocks did not step every grid point as the plain loop did", springSide, plainSide, sameSteps,
        GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "springs", "plain");
    state.counters["blades"] = double(blades);
}
BENCHMARK(BM_TerrainSpringUpdate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
