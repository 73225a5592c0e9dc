/*
 * Draws one light's shadow casters into a shadow-map surface. SetWorldToScreenMatrix hands the
 * fitted matrix to the base scene renderer and keeps the map's viewport. Render uses that viewport
 * to target, clip and clear the surface, then draws the style's passes and, for directional
 * lights, the regions' portals. SetPassShaderParameters gives a shader the light's direction, or
 * its position and radius, plus the time. The depth lookup texture is shared by every instance and
 * is set only between CreateResources and DestroyResources.
 */
#include "graphics/lighting/GraphicsShadowMapRenderer.h"

#include "core/Engine.h"
#include "core/system/TimeSystem.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

namespace GAME {

namespace {

// Shared by every shadow-map renderer; main thread.
const GraphicsTexture* gDepthLookupTexture = nullptr;

constexpr const char* kDepthLookupTexture = "System/Textures/DepthMapLookup.tex";

} // namespace

const Name& GraphicsShadowMapRenderer::ShadowStyle()
{
    static const Name name = Name::Create("shadow");
    return name;
}

const Name& GraphicsShadowMapRenderer::PointShadowStyle()
{
    static const Name name = Name::Create("pLightShadowStyle");
    return name;
}

GraphicsShadowMapRenderer::GraphicsShadowMapRenderer(const GraphicsLight& light, Region* region) : light_(light)
{
    // The camera, viewport and frustum are defaults; only the region is used here, as the space
    // that point-light positions are expressed in.
    SetViewer(region, Camera(), Viewport(), Frustum());
}

void GraphicsShadowMapRenderer::SetWorldToScreenMatrix(const Mat4& matrix, const Viewport& viewport)
{
    GraphicsSceneRenderer::SetWorldToScreenMatrix(matrix);
    mapViewport_ = viewport;
}

void GraphicsShadowMapRenderer::SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2* shader)
{
    static const Name lightDirection = Name::Create("lightDirection");
    static const Name lightPosition = Name::Create("lightPosition");
    static const Name lightMaxDistance = Name::Create("lightMaxDistance");
    static const Name depthLookupTexture = Name::Create("depthLookupTexture");
    static const Name time = Name::Create("time");
    if (shader == nullptr)
        return;
    const WorldCoords& frame = light_.GetObjectToWorldCoords();
    if (light_.GetType() == GraphicsLight::TYPE_DIRECTIONAL) {
        // Directional lights pass only the light frame's z axis; neither position nor radius is
        // set for them.
        shader->SetFloat3(lightDirection, 0, frame.GetZAxis());
    } else if (Region* region = GetViewerRegion(); region != nullptr) {
        // Point lights need the viewer region to place the light in scene space; without one,
        // neither position nor radius is set.
        shader->SetFloat3(lightPosition, 0, region->GetRelativePosition(frame.GetOrigin()));
        shader->SetFloat(lightMaxDistance, 0, light_.GetRadius());
    }
    // Bound only on R200, and only once CreateResources has loaded the texture.
    if (GetGenerationId() == RENDER_GENERATION_R200 && gDepthLookupTexture != nullptr)
        shader->SetTexture(depthLookupTexture, 0, gDepthLookupTexture->GetTexture());
    // The game time is scaled by 0.001, so 2500 becomes 2.5.
    shader->SetFloat(time, 0, static_cast<float>(GetGameTime()) * 0.001f);
}

void GraphicsShadowMapRenderer::Render(GraphicsCanvas& canvas, RenderSurface* surface, const Name& style)
{
    canvas.SetTargetSurface(surface);
    canvas.SetViewport(mapViewport_);
    // The device keeps the clipping rectangle of whatever was drawn before, such as an earlier
    // view of the frame's size: the map is clipped to itself alone, and the frame's whole size
    // is left for what follows, as a view leaves it.
    if (RenderDevice* device = canvas.GetRenderDevice())
        device->SetClippingRect(mapViewport_.GetRect());
    // Cleared before the passes draw, so texels that no caster covers stay white at the far depth.
    canvas.SetClearColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    canvas.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    RenderStyle(canvas, style);
    GraphicsShader2* portalMask = GetPortalMaskShader();
    if (light_.GetType() == GraphicsLight::TYPE_DIRECTIONAL && portalMask != nullptr) {
        // Light does not pass through the doorways into other regions' spaces.
        GraphicsPrimitiveDrawer drawer(canvas);
        drawer.SetShader(portalMask, ShadowStyle());
        drawer.SetWorldToScreenMatrix(GetWorldToScreenMatrix());
        drawer.SetColor(Color(1.0f, 0.0f, 1.0f, 1.0f));
        // Every region in the scene comes with its transform into scene space, so each portal is
        // drawn where that region sits relative to the viewer.
        for (const auto& [region, regionToScene] : GetRegionToSceneCoordsMap()) {
            for (int i = 0; i < region->GetNumPortals(); ++i) {
                if (const Portal* portal = region->GetPortal(i))
                    portal->Render(drawer, regionToScene);
            }
        }
        // Flushed while the map is still the target, before the default state is restored.
        drawer.Flush();
    }
    canvas.SetDefaultState();
    // Set again after the default state, so the canvas is left on the map's viewport.
    canvas.SetViewport(mapViewport_);
    canvas.ClearClippingRect();
}

void GraphicsShadowMapRenderer::CreateResources(GraphicsEngine& graphics)
{
    if (gDepthLookupTexture == nullptr)
        gDepthLookupTexture = graphics.LoadTexture(kDepthLookupTexture);
}

void GraphicsShadowMapRenderer::DestroyResources(GraphicsEngine& graphics)
{
    if (gDepthLookupTexture != nullptr)
        graphics.UnloadTexture(gDepthLookupTexture);
    // Reset to null so that the R200 binding stops and a later CreateResources loads the texture
    // again.
    gDepthLookupTexture = nullptr;
}

} // namespace GAME
