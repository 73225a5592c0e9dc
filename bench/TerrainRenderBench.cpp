// Terrain drawing. BM_TerrainIndexGeneration: one frame's indices of 400 visible blocks of a
// terrain with 8 layers (the solid pass, then each layer over the blocks that hold it, cells
// skipped where invisible or not covered), against a plain loop writing the same indices into an
// array from a list of the cells made beforehand; "generate_vs_plain" is the ratio of their times.
// BM_TerrainSpringUpdate: the grass animation of 400 touched blocks (the displacement buffers
// written, then the spring step over each block's moving grid points) against a plain loop doing
// the same writes into arrays and the same spring step over the same number of 17 x 17 grids;
// "springs_vs_plain" is the ratio.
#include "core/objects/ObjectManager.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainRenderInterface.h"
#include "terrain/TerrainType.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using GAME::Terrain;
using GAME::TerrainBlock;
using GAME::TerrainRenderInterface;
using Clock = std::chrono::steady_clock;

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
    std::vector<std::uint32_t> indices(kBlocks * TerrainRenderInterface::kMaxIndicesPerBlock);

    // The same cells the passes draw, listed once, for the plain loop.
    std::vector<std::uint32_t> cells;
    const auto listFrom = [&](unsigned int count) {
        for (unsigned int i = 0; i < count; i += 6)
            cells.push_back(indices[i + 2]);
    };
    for (const TerrainBlock* block : painted.blocks)
        listFrom(renderer.WriteSolidIndices(*block, indices.data()));
    for (unsigned int layer = 0; layer < kLayers; ++layer) {
        for (const TerrainBlock* block : painted.blocks) {
            if (block->HasLayer(layer))
                listFrom(renderer.WriteLayerIndices(*block, layer, indices.data()));
        }
    }
    std::vector<std::uint32_t> plain(cells.size() * 6);
    const std::uint32_t row = painted.terrain.GetNumXSamples();

    double generateSeconds = 0;
    double plainSeconds = 0;
    std::uint64_t generated = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::uint64_t written = 0;
        std::uint32_t* out = indices.data();
        for (const TerrainBlock* block : painted.blocks)
            written += renderer.WriteSolidIndices(*block, out);
        for (unsigned int layer = 0; layer < kLayers; ++layer) {
            for (const TerrainBlock* block : painted.blocks) {
                if (block->HasLayer(layer))
                    written += renderer.WriteLayerIndices(*block, layer, out);
            }
        }
        benchmark::DoNotOptimize(indices.data());
        const auto t1 = Clock::now();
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
        const auto t2 = Clock::now();
        generated = written;
        generateSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    if (generated != plain.size())
        state.SkipWithError("the two sides wrote different numbers of indices");
    state.counters["indices"] = double(generated);
    state.counters["generate_us"] = generateSeconds * 1e6 / double(state.iterations());
    state.counters["plain_us"] = plainSeconds * 1e6 / double(state.iterations());
    state.counters["generate_vs_plain"] = generateSeconds / plainSeconds;
}
BENCHMARK(BM_TerrainIndexGeneration)->UseManualTime()->Unit(benchmark::kMicrosecond);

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

    double springSeconds = 0;
    double plainSeconds = 0;
    constexpr float dt = 0.033f;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (TerrainBlock* block : painted.blocks)
            block->Update(&painted.terrain, 33);
        const auto t1 = Clock::now();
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
        const auto t2 = Clock::now();
        springSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // Both sides stepped every grid point of every block.
    std::uint64_t moving = 0;
    for (const TerrainBlock* block : painted.blocks) {
        const TerrainBlock::GridArea& area = block->GetDirtyArea();
        moving += area.IsEmpty() ? 0 : std::uint64_t(area.maxX - area.minX + 1) * std::uint64_t(area.maxZ - area.minZ + 1);
    }
    if (moving != std::uint64_t(grids.size()) * TerrainBlock::kGridPoints)
        state.SkipWithError("the blocks did not step every grid point");
    state.counters["blades"] = double(blades);
    state.counters["springs_us"] = springSeconds * 1e6 / double(state.iterations());
    state.counters["plain_us"] = plainSeconds * 1e6 / double(state.iterations());
    state.counters["springs_vs_plain"] = springSeconds / plainSeconds;
}
BENCHMARK(BM_TerrainSpringUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
