#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "graphics/scene/GraphicsRenderable.h"

#include <vector>

namespace GAME {

class GraphicsShader2;
class RenderDevice;
class TerrainBase;

// The drawing side of what a terrain places among its cells and draws like ground (plugs, tiles):
// a solid first pass, then one blended pass per terrain layer under it, top layer first (bottom
// first for reflections), with the terrain's layer shader, the layer's opacity texture and type.
// The kinds say where their geometry is and draw it.
//
// Threads: main thread only (scene rendering).
class GAME_API TerrainLayerRenderable : public GraphicsRenderable {
public:
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override;
    ABBox GetRenderPassBoundingBox() override { return GetLayerRenderBox(); }
    // -1 for the solid pass, 3 for the layers.
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override;
    GraphicsShader2* GetShader2(int pass, const Name& style) override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) override { return nullptr; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;

    // The terrain layer a pass draws; false for the solid pass (and passes past the layers).
    static bool GetPassLayer(int pass, bool reflection, const std::vector<unsigned int>& layers, unsigned int& layer);

protected:
    ~TerrainLayerRenderable() = default;

    // Null draws nothing.
    virtual TerrainBase* GetLayerRenderTerrain() const = 0;
    virtual const std::vector<unsigned int>& GetLayerRenderLayers() const = 0;
    virtual ABBox GetLayerRenderBox() const = 0;
    // The geometry's frame in the terrain's region.
    virtual Coords GetLayerRenderCoords() const { return Coords(); }
    // Whether the fog style draws in the solid pass.
    virtual bool DrawsFogInSolidPass() const = 0;
    // Binds and draws the geometry with the shader's pass begun.
    virtual void DrawLayerGeometry(RenderDevice& device, GraphicsShader2& shader) = 0;
};

} // namespace GAME
