#pragma once

#include "core/EngineApi.h"
#include "graphics/device/RenderTypes.h"

#include <array>

namespace GAME {

class GraphicsCanvas;
class GraphicsEngine;
class GraphicsTexture;
class RenderSurface;

// The render targets the normal renderers share across frames: a scene target and a
// transparency mask the canvas's size, one directional shadow surface, eight point shadow
// surfaces (four of the point size, four of half of it), a small white surface for lights
// without a shadow map, and the texture "System/Textures/InvTransparencyMask.tex". The graphics
// engine makes them after device creation and remakes them after a device reset or a change of
// hardware generation. A surface the device did not make stays null; its users do without.
//
// Main thread.
class GAME_API LightingRenderTargets {
public:
    static constexpr int kPointSurfaces = 8;
    static constexpr int kWhiteSize = 16;

    LightingRenderTargets(GraphicsEngine& graphics, GraphicsCanvas& canvas, int directionalSize, int pointSize);
    ~LightingRenderTargets();
    LightingRenderTargets(const LightingRenderTargets&) = delete;
    LightingRenderTargets& operator=(const LightingRenderTargets&) = delete;

    RenderSurface* GetSceneTarget() const { return sceneTarget_; }
    RenderSurface* GetDirectionalShadowSurface() const { return directional_; }
    // Null for an index outside 0..7.
    RenderSurface* GetPointShadowSurface(int index) const;
    RenderSurface* GetWhiteSurface() const { return white_; }
    RenderSurface* GetTransparencyMaskSurface() const { return transparencyMask_; }
    const GraphicsTexture* GetInvTransparencyMask() const { return invTransparencyMask_; }

    // The colour format of the shadow surfaces on this canvas and generation.
    static RenderTextureFormat ShadowColourFormat(const GraphicsCanvas& canvas, RenderGenerationId generation);

private:
    GraphicsEngine& graphics_;
    GraphicsCanvas& canvas_;
    RenderSurface* sceneTarget_ = nullptr;
    RenderSurface* directional_ = nullptr;
    std::array<RenderSurface*, kPointSurfaces> points_{};
    RenderSurface* white_ = nullptr;
    RenderSurface* transparencyMask_ = nullptr;
    const GraphicsTexture* invTransparencyMask_ = nullptr; // counted with the graphics engine
};

} // namespace GAME
