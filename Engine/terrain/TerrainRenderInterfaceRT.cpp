/*
 * For a run-time terrain, chooses which cells of a block go into the solid pass and into each
 * layer's pass. It does this by handing a per-cell test to the base class's WriteCells and
 * returning what WriteCells returns.
 */
#include "terrain/TerrainRenderInterfaceRT.h"

#include "terrain/TerrainBlock.h"
#include "terrain/TerrainRT.h"

namespace GAME {

TerrainRenderInterfaceRT::TerrainRenderInterfaceRT(TerrainRT* terrain)
    : TerrainRenderInterfaceBase(terrain), terrain_(terrain)
{
}

// The cell's first sample decides, in both passes.
unsigned int TerrainRenderInterfaceRT::WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const
{
    // The lambda captures only this and reads the terrain through terrain_. The unsigned cell
    // coordinates are cast to int for IsInvisible.
    return WriteCells(block, terrain_->GetNumXSamples(), out,
                      [this](unsigned int x, unsigned int y) { return !terrain_->IsInvisible(int(x), int(y)); });
}

unsigned int TerrainRenderInterfaceRT::WriteLayerIndices(const TerrainBlock& block, unsigned int layer,
                                                         std::uint32_t* out) const
{
    return WriteCells(block, terrain_->GetNumXSamples(), out, [this, layer](unsigned int x, unsigned int y) {
        // A cell enters a layer's pass only when it is also visible, so a hidden sample is left
        // out of every layer even if its layer bit is set.
        return !terrain_->IsInvisible(int(x), int(y)) && terrain_->HasLayerBit(x, y, layer);
    });
}

} // namespace GAME
