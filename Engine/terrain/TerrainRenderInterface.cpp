/*
 * Decides which cells of an editable terrain the base class's passes draw. The solid pass keeps a
 * cell when its first sample's invisible flag is zero; a layer pass also needs the layer's
 * visibility value for the cell above LAYER_CLEAR. It also prints debug labels with the number of
 * layers at or above LAYER_PARTIAL in each cell of the frame's blocks.
 */
#include "terrain/TerrainRenderInterface.h"

#include "graphics/drawing/DebugRenderManager.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBlock.h"

#include <cstdio>

namespace GAME {

TerrainRenderInterface::TerrainRenderInterface(Terrain* terrain)
    : TerrainRenderInterfaceBase(terrain), terrain_(terrain)
{
}

unsigned int TerrainRenderInterface::WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const
{
    const unsigned int numX = terrain_->GetNumXSamples();
    const std::vector<Terrain::Sample>& samples = terrain_->GetSamples();
    return WriteCells(block, numX, out, [&](unsigned int x, unsigned int z) {
        return samples[std::size_t(z) * numX + x].invisible == 0;
    });
}

unsigned int TerrainRenderInterface::WriteLayerIndices(const TerrainBlock& block, unsigned int layer,
                                                       std::uint32_t* out) const
{
    const unsigned int numX = terrain_->GetNumXSamples();
    const std::vector<Terrain::Sample>& samples = terrain_->GetSamples();
    const std::uint32_t* coverage = terrain_->GetTerrainLayer(layer).visibility.data();
    return WriteCells(block, numX, out, [&](unsigned int x, unsigned int z) {
        return samples[std::size_t(z) * numX + x].invisible == 0 &&
               coverage[std::size_t(z) * (numX - 1) + x] > Terrain::LAYER_CLEAR;
    });
}

void TerrainRenderInterface::DrawLayerCountLabels(const Coords& coords)
{
    DebugRenderManager* debug = DebugRenderManager::Get();
    // With fewer than two samples along either axis there are no cells to label.
    if (debug == nullptr || terrain_->GetNumXSamples() < 2 || terrain_->GetNumYSamples() < 2)
        return;
    const unsigned int layers = terrain_->GetNumTextureLayers();
    for (const TerrainBlock* block : GetBlocks()) {
        const unsigned int x0 = TerrainBase::kBlockCells * block->GetBlockX();
        const unsigned int z0 = TerrainBase::kBlockCells * block->GetBlockY();
        // The test is written as z + 1 < end rather than z < end - 1, so a block with no samples
        // cannot wrap the unsigned bound around.
        for (unsigned int z = z0; z + 1 < z0 + block->GetNumYSamples(); ++z) {
            for (unsigned int x = x0; x + 1 < x0 + block->GetNumXSamples(); ++x) {
                int count = 0;
                for (unsigned int layer = 0; layer < layers; ++layer)
                    count += terrain_->GetLayerVisibility(layer, x, z) >= Terrain::LAYER_PARTIAL ? 1 : 0;
                char text[16];
                std::snprintf(text, sizeof(text), "%d", count);
                const Vec3 at(float(x), terrain_->GetHeight(x, z), float(z));
                debug->RenderText(text, terrain_->GetRegion(), coords.TransformPoint(at), Color(1.0f, 1.0f, 1.0f, 1.0f));
            }
        }
    }
}

} // namespace GAME
