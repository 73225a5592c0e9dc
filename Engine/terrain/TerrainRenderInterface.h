#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainRenderInterfaceBase.h"

namespace GAME {

class Terrain;

// What draws an editable terrain: a cell shows while its first sample is visible, and in a
// layer's pass while the layer is partly or wholly opaque around it; a layer without a terrain
// type is drawn as well. The terrain owns it.
//
// Threads: main thread only.
class GAME_API TerrainRenderInterface : public TerrainRenderInterfaceBase {
public:
    explicit TerrainRenderInterface(Terrain* terrain);

    Terrain* GetTerrain() const { return terrain_; }
    void DrawLayerCountLabels(const Coords& coords) override;

    unsigned int WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const override;
    unsigned int WriteLayerIndices(const TerrainBlock& block, unsigned int layer, std::uint32_t* out) const override;

protected:
    bool DrawsLayersWithoutType() const override { return true; }

private:
    Terrain* terrain_; // not owned: the terrain owns this
};

} // namespace GAME
