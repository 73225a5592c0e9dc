#pragma once

#include "core/EngineApi.h"
#include "core/math/Mat4.h"
#include "core/objects/Name.h"
#include "graphics/GraphicsLight.h"
#include "graphics/Viewport.h"
#include "graphics/scene/GraphicsSceneRenderer.h"

namespace GAME {

class GraphicsCanvas;
class GraphicsEngine;
class GraphicsShader2;
class GraphicsTexture;
class Region;
class RenderSurface;

// The scene renderer that draws one light's shadow casters into a shadow map: only what callers
// add explicitly (entities' AddToScene) is drawn, with the light's own shader parameters, into
// the map's surface through the matrix the map was fitted with. Lives inside one light's shadow
// step of one frame. Main thread.
class GAME_API GraphicsShadowMapRenderer : public GraphicsSceneRenderer {
public:
    // The style directional maps draw their casters with, and the point maps' style.
    static const Name& ShadowStyle();
    static const Name& PointShadowStyle();

    GraphicsShadowMapRenderer(const GraphicsLight& light, Region* region);

    // "lightDirection" (directional), "lightPosition" and "lightMaxDistance" (point, with a
    // region), "depthLookupTexture" (on R200 only) and "time".
    void SetPassShaderParameters(GraphicsCanvas& canvas, GraphicsShader2* shader) override;
    bool IsShadowOnly() const override { return true; }
    // Regions add nothing: only what is added explicitly is drawn.
    void AddRegionContents(Region*, const Coords&, const Frustum&, const WorldFrustum*) override {}
    const Viewport& GetViewport() const override { return mapViewport_; }

    // The matrix and the map's viewport.
    void SetWorldToScreenMatrix(const Mat4& matrix, const Viewport& viewport);
    const GraphicsLight& GetLight() const { return light_; }

    // Targets the surface, clipped to the map alone, clears it to white and the far depth, draws
    // the style's passes and, for a directional light, the portals of every region in the scene
    // as shadow casters (the portal mask shader's "shadow" style); then the canvas's default
    // state, with the clipping rectangle at the frame's whole size.
    void Render(GraphicsCanvas& canvas, RenderSurface* surface, const Name& style);

    // "System/Textures/DepthMapLookup.tex", loaded with the graphics engine.
    static void CreateResources(GraphicsEngine& graphics);
    static void DestroyResources(GraphicsEngine& graphics);

private:
    GraphicsLight light_;
    Viewport mapViewport_;
};

} // namespace GAME
