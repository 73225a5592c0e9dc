#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainRenderInterfaceBase.h"

namespace GAME {

class TerrainRT;

// What draws a run-time terrain: the ground from the terrain's vertex buffer, a cell showing
// while its first sample's visible bit is set, and in a layer's pass while that sample also
// carries the layer's bit; layers without a terrain type are not drawn. Grass from the blocks'
// grass buffers with the terrain's grass index buffer. The terrain owns it.
//
// Threads: main thread only.
class GAME_API TerrainRenderInterfaceRT : public TerrainRenderInterfaceBase {
public:
    explicit TerrainRenderInterfaceRT(TerrainRT* terrain) : terrain_(terrain) {}

    TerrainRT* GetTerrain() const { return terrain_; }

    // The indices of a block's visible cells (at most kMaxIndicesPerBlock); in a layer's pass
    // only the cells carrying the layer. Returns how many were written.
    unsigned int WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const;
    unsigned int WriteLayerIndices(const TerrainBlock& block, unsigned int layer, std::uint32_t* out) const;

protected:
    void RenderGround(const Name& style, GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer,
                      const RenderablePass& pass, bool reverse) override;
    void RenderGroundSolid(const Name& style, GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer,
                           const RenderablePass& pass) override;
    void RenderGrass(const Name& style, GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer,
                     const RenderablePass& pass) override;
    void GetBlocksInLayer(unsigned int layer, std::vector<TerrainBlock*>& out, const Sphere& sphere) override;

private:
    template <class Shows>
    unsigned int WriteCells(const TerrainBlock& block, std::uint32_t* out, Shows shows) const;
    bool CanDrawGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer) const;
    void BindGround(GraphicsCanvas& canvas) const;

    TerrainRT* terrain_; // not owned: the terrain owns this
};

} // namespace GAME
