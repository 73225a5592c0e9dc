#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainRenderInterfaceBase.h"

namespace GAME {

class Terrain;

// What draws an editable terrain: the ground from the terrain's vertex buffer, a cell showing
// while its first sample is visible, and in a layer's pass while the layer is partly or wholly
// opaque around it; grass from the blocks' grass buffers. The terrain owns it.
//
// Threads: main thread only.
class GAME_API TerrainRenderInterface : public TerrainRenderInterfaceBase {
public:
    explicit TerrainRenderInterface(Terrain* terrain) : terrain_(terrain) {}

    Terrain* GetTerrain() const { return terrain_; }
    void DrawLayerCountLabels(const Coords& coords) override;

    // The indices of a block's visible cells (at most kMaxIndicesPerBlock); in a layer's pass
    // only the cells the layer covers. Returns how many were written.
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
    // Calls visit(a) for the first sample a of each cell of the block whose sample is visible
    // and that `shows`(cell index) lets through.
    template <class Shows>
    unsigned int WriteCells(const TerrainBlock& block, std::uint32_t* out, Shows shows) const;
    // The terrain's geometry is bound and its layer shader begun with the shared parameters;
    // false when something the ground needs is missing.
    bool CanDrawGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer) const;
    void BindGround(GraphicsCanvas& canvas) const;

    Terrain* terrain_; // not owned: the terrain owns this
};

} // namespace GAME
