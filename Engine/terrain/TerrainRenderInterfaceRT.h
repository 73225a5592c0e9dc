#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainRenderInterfaceBase.h"

namespace GAME {

class TerrainRT;

// What draws a run-time terrain: a cell shows while its first sample's visible bit is set, and
// in a layer's pass while that sample also carries the layer's bit; layers without a terrain
// type are not drawn. The terrain owns it.
//
// Threads: main thread only.
class GAME_API TerrainRenderInterfaceRT : public TerrainRenderInterfaceBase {
public:
    explicit TerrainRenderInterfaceRT(TerrainRT* terrain);

    TerrainRT* GetTerrain() const { return terrain_; }

    unsigned int WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const override;
    unsigned int WriteLayerIndices(const TerrainBlock& block, unsigned int layer, std::uint32_t* out) const override;

protected:
    bool DrawsLayersWithoutType() const override { return false; }

private:
    TerrainRT* terrain_; // not owned: the terrain owns this
};

} // namespace GAME
