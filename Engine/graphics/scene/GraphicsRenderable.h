#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/objects/Name.h"
#include "graphics/device/RenderTypes.h"

namespace GAME {

class GraphicsCanvas;
class GraphicsSceneRenderer;
class GraphicsShader2;
class GraphicsTexture;
struct RenderablePass;

// Something the scene renderer draws: per named style it has a number of passes, each with a
// sort order, a shader and a style inside it, and a texture; the renderer gathers, sorts and
// groups the passes and calls RenderPass for each with that shader style begun.
//
// Implementations are owned by their subsystems, which keep them alive for the frame they are
// added to. Main thread.
class GAME_API GraphicsRenderable {
public:
    // 0 skips the renderable for the style.
    virtual int GetNumRenderPasses(const Name& style, RenderGenerationId generation) = 0;
    // The bounds of everything drawn, in the renderable's region space; must be finite.
    virtual ABBox GetRenderPassBoundingBox() = 0;
    // The primary sort key, and what the order ranges filter on.
    virtual int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) = 0;
    // Null drops the pass. Not const: the renderer begins and ends the shader's styles.
    virtual GraphicsShader2* GetShader2(int pass, const Name& style) = 0;
    // The style inside the shader; one the shader lacks drops the pass.
    virtual const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) = 0;
    // The last sort key.
    virtual const GraphicsTexture* GetTexture(int pass, const Name& style) = 0;
    virtual float GetOpacity(int pass, const Name& style);
    // Read when shadow maps are filled.
    virtual bool GetCastsShadows();
    // Draws the pass: its shader's style has been begun and the renderer's parameters set.
    virtual void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                            const GraphicsSceneRenderer& renderer) = 0;
    // A description for the log.
    virtual void LogInfo() = 0;

protected:
    // Not deleted through this interface.
    ~GraphicsRenderable() = default;
};

} // namespace GAME
