/*
 * Draws a frame of the scene through lighting passes. Render first builds a record for each light
 * on screen (scissor rectangle, scene-space sphere, shadow surface and matrix) and sorts them. It
 * then draws the opaque sort ranges once per light, adding ambient on the first light, followed by
 * emissive, transparency and fog. After that it optionally makes a blurred mask and composites a
 * blended frame onto the final target. Every renderer shares the file-level targets made by
 * CreateRenderTargets, and when they are absent the shadow, mask and composite steps fall back or
 * are skipped. SetPassShaderParameters reads currentLight_, which each pass sets just before
 * drawing and clears afterwards.
 */
#include "graphics/lighting/GraphicsNormalRenderer.h"

#include "core/Engine.h"
#include "core/system/TimeSystem.h"
#include "entities/Entity.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/device/RenderTexture.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/lighting/GraphicsShadowMap.h"
#include "graphics/lighting/LightScissor.h"
#include "graphics/lighting/LightingRenderTargets.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace GAME {

namespace {

// The targets every normal renderer draws through; main thread.
std::unique_ptr<LightingRenderTargets> gTargets;

// Null when no engine exists, so every caller checks the result before using it.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// A full-alpha white tint, so textured rectangles draw their texels unchanged.
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// The whole of a texture, in its pixels.
Rect WholeTexture(const RenderTexture* texture)
{
    // A null texture gives an empty Rect; for example, a 256x128 texture gives Rect(0, 0, 256,
    // 128).
    return texture != nullptr ? Rect(0.0f, 0.0f, static_cast<float>(texture->GetWidth()),
                                     static_cast<float>(texture->GetHeight()))
                              : Rect();
}

// 1 / (end - start), finite when the two meet.
float InverseRange(float start, float end)
{
    // When start equals end the range is zero and the division is not finite, so
    // kStepFogInverseRange is used; for example, start 10 and end 50 give 0.025.
    const float range = end - start;
    const float inverse = 1.0f / range;
    return std::isfinite(inverse) ? inverse : GraphicsNormalRenderer::kStepFogInverseRange;
}

} // namespace

// Each accessor creates its Name once, on first call, as a function-local static and returns that
// same reference afterwards.
#define GAME_STYLE_NAME(function, text)                                                                                \
    const Name& GraphicsNormalRenderer::function()                                                                    \
    {                                                                                                                  \
        static const Name name = Name::Create(text);                                                                   \
        return name;                                                                                                   \
    }
GAME_STYLE_NAME(AmbientLightStyle, "ambientLightStyle")
GAME_STYLE_NAME(DirectionalAmbientStyle, "dLightDiffuseAmbientStyle")
GAME_STYLE_NAME(PointAmbientStyle, "pLightDiffuseAmbientStyle")
GAME_STYLE_NAME(DirectionalStyle, "dLightDiffuseStyle")
GAME_STYLE_NAME(PointStyle, "pLightDiffuseStyle")
GAME_STYLE_NAME(DepthStyle, "depthStyle")
GAME_STYLE_NAME(TransparencyMaskStyle, "transparencyMaskStyle")
GAME_STYLE_NAME(EmissiveStyle, "emissiveStyle")
GAME_STYLE_NAME(FogStyle, "fogStyle")
GAME_STYLE_NAME(MaskStyle, "mask")
#undef GAME_STYLE_NAME

GraphicsNormalRenderer::GraphicsNormalRenderer() : creationTime_(static_cast<std::uint32_t>(GetGameTime())) {}

// --- Settings ---

void GraphicsNormalRenderer::SetBackgroundColor(const Color& colour)
{
    // Alpha is forced to 1 whatever the caller passes, so the clear colour is always opaque.
    background_ = Color(colour.r, colour.g, colour.b, 1.0f);
}

void GraphicsNormalRenderer::SetClippingPlane(const Plane& plane)
{
    // Nothing here resets hasClippingPlane_, so every later Render applies this plane.
    clippingPlane_ = plane;
    hasClippingPlane_ = true;
}

void GraphicsNormalRenderer::SetDepthFogParams(float start, float end, float maximum)
{
    // Packed as (start, 1 / (end - start), maximum); the maximum in z also gates the fog pass in
    // RenderScenePasses.
    depthFog_ = Vec3(start, InverseRange(start, end), maximum);
}

void GraphicsNormalRenderer::SetHeightFogParams(float start, float end, float maximum)
{
    heightFog_ = Vec3(start, InverseRange(start, end), maximum);
}

// --- Scene building ---

void GraphicsNormalRenderer::BuildScene(bool includeUnloaded)
{
    Region* viewer = GetViewerRegion();
    if (viewer == nullptr)
        return;
    // Without a world, only the viewer's own region is drawn.
    std::vector<Region*> regions;
    if (const World* world = viewer->GetWorld())
        world->GetRegionsInFrustum(regions, viewer, GetFrustum(), false);
    else
        regions.push_back(viewer);
    for (Region* region : regions) {
        // Regions whose level has not loaded are skipped unless includeUnloaded is set.
        if (includeUnloaded || region->IsLevelLoaded())
            AddRegionToScene(region);
    }
}

void GraphicsNormalRenderer::AddElementsInBox(Region* region, const OBBox& box, const Coords& regionToScene)
{
    if (region == nullptr)
        return;
    // The frame is set before any entity is added, so their AddToScene calls place them through
    // it.
    SetRegionToSceneCoords(region, regionToScene);
    // Six planes, two per box axis, sit at the faces origin - a*h and origin + a*h, with normals a
    // and -a pointing into the box.
    Frustum boxFrustum;
    const Vec3 axes[3] = {box.coords.xAxis, box.coords.yAxis, box.coords.zAxis};
    for (int i = 0; i < 3; ++i) {
        const Vec3& a = axes[i];
        const float h = box.extents[i];
        boxFrustum.planes.push_back(Plane::FromNormalAndPoint(a, box.coords.origin - a * h));
        boxFrustum.planes.push_back(Plane::FromNormalAndPoint(-a, box.coords.origin + a * h));
    }
    Level* level = region->GetLevel(false);
    if (level == nullptr)
        return;
    std::vector<Entity*> entities;
    // Only entities that render across portals and pass the engine's filter are added, each one
    // limited to the box frustum.
    level->GetEntitiesInFrustum(entities, &boxFrustum, 1, false);
    for (Entity* entity : entities) {
        if (entity->GetShouldRenderAcrossPortals() && (gEngine == nullptr || gEngine->PassesEntityRenderFilter(*entity)))
            entity->AddToScene(*this, &boxFrustum);
    }
}

void GraphicsNormalRenderer::AddRegionContents(Region* region, const Coords& regionToScene, const Frustum& regionFrustum,
                                               const WorldFrustum* transparencyFrustum)
{
    if (region != nullptr)
        region->AddToScene(*this, regionToScene, regionFrustum, transparencyFrustum);
}

// --- The frame ---

RenderTexture* GraphicsNormalRenderer::Render(GraphicsCanvas& canvas, bool makeMask, bool unused)
{
    // A plain frame draws straight into the canvas's current target, with no blending.
    return Render(canvas, 0.0f, nullptr, makeMask, false, canvas.GetTargetSurface(), unused);
}

RenderTexture* GraphicsNormalRenderer::RenderBlended(GraphicsCanvas& canvas, float blend, RenderTexture* blendTexture,
                                                     bool makeMask, bool unused)
{
    // A blended frame draws into the shared scene target, and Composite then blends it into the
    // canvas's current target.
    return Render(canvas, blend, blendTexture, makeMask, true, canvas.GetTargetSurface(), unused);
}

RenderTexture* GraphicsNormalRenderer::Render(GraphicsCanvas& canvas, float blend, RenderTexture* blendTexture,
                                              bool makeMask, bool toSceneTarget, RenderSurface* target, bool)
{
    // When rendering is off, this returns null without touching the canvas.
    if (!rendering_)
        return nullptr;
    // The caller's viewport is restored at the end.
    const Viewport remembered = canvas.GetViewport();
    // Records are rebuilt every frame. With lighting off they stay empty, and the lit passes fall
    // back to ambient only.
    records_.clear();
    if (lighting_)
        BuildLightRecords(canvas);

    if (hasClippingPlane_) {
        // The clip-space plane is kept so that RenderBlurredMask can apply it again later.
        clipSpacePlane_ = GetClipSpacePlane(clippingPlane_);
        canvas.SetClippingPlane(0, clipSpacePlane_);
    }

    RenderSurface* sceneTarget = gTargets != nullptr ? gTargets->GetSceneTarget() : nullptr;
    RenderSurface* drawTarget = toSceneTarget ? sceneTarget : target;
    canvas.SetTargetSurface(drawTarget);
    // The passes draw within the target.
    drawViewport_ = GetViewport();
    const RenderTexture* targetTexture = drawTarget != nullptr ? drawTarget->GetTexture() : nullptr;
    // The viewport is clamped to the target texture's size, or to the canvas size when the target
    // has no texture; for example, a 1920-wide viewport drawn into a 1024-wide texture becomes
    // 1024 wide.
    const int limitWidth = targetTexture != nullptr ? targetTexture->GetWidth() : canvas.GetWidth();
    const int limitHeight = targetTexture != nullptr ? targetTexture->GetHeight() : canvas.GetHeight();
    drawViewport_.width = std::min(drawViewport_.width, limitWidth);
    drawViewport_.height = std::min(drawViewport_.height, limitHeight);
    canvas.SetViewport(drawViewport_);
    canvas.SetClearColor(background_);

    if (backgroundTexture_ == nullptr || backgroundTexture_->GetTexture() == nullptr) {
        canvas.Clear(clearFlags_);
    } else {
        // The colour clear is masked out, and the texture is drawn over the whole rect with depth
        // writes off, so it does not block the scene's depth.
        canvas.Clear(clearFlags_ & ~static_cast<unsigned int>(RENDER_CLEAR_COLOR));
        canvas.SetDepthWriteMode(RENDER_WRITE_DISABLED);
        const RenderTexture* texture = backgroundTexture_->GetTexture();
        canvas.RenderRect(FullRect(), WholeTexture(texture), texture, RENDER_BLEND_ONE, RENDER_BLEND_ZERO, kWhite, false);
    }

    RenderScenePasses(canvas, drawTarget);

    // Without a mask request the clip plane is cleared here; RenderBlurredMask clears it itself.
    RenderTexture* mask = nullptr;
    if (makeMask)
        mask = RenderBlurredMask(canvas);
    else if (hasClippingPlane_)
        canvas.ClearClippingPlane(0);

    canvas.SetDefaultState();
    canvas.SetViewport(drawViewport_);
    canvas.EnableWireframe(false);
    if (toSceneTarget)
        Composite(canvas, blend, blendTexture, target);
    // The shadow debug view is drawn only when graphics exist and shadow debugging is on.
    if (const GraphicsEngine* graphics = Graphics(); graphics != nullptr && graphics->GetShadowDebugging())
        RenderShadowDebugView(canvas);
    canvas.SetViewport(remembered);
    // Cleared so that later shader parameter calls see no light.
    currentLight_ = nullptr;
    return mask;
}

// Moves the light's origin into scene space, through its region's frame when that region is in the
// map, otherwise relative to the viewer region, otherwise leaving it unchanged. The radius is kept
// as is.
Sphere GraphicsNormalRenderer::SceneSphere(const GraphicsLight& light) const
{
    const WorldVec3& origin = light.GetObjectToWorldCoords().GetOrigin();
    Vec3 centre = origin.GetRegionPosition();
    const auto& regionFrames = GetRegionToSceneCoordsMap();
    const auto found = regionFrames.find(origin.GetRegion());
    if (found != regionFrames.end())
        centre = found->second.TransformPoint(centre);
    else if (GetViewerRegion() != nullptr)
        centre = GetViewerRegion()->GetRelativePosition(origin);
    return Sphere(centre, light.GetRadius());
}

void GraphicsNormalRenderer::BuildLightRecords(GraphicsCanvas& canvas)
{
    const std::vector<GraphicsLight>& lights = GetLights();
    const Viewport& viewport = GetViewport();
    for (const GraphicsLight& light : lights) {
        LightRecord record;
        record.light = &light;
        // Every record starts with the whole viewport as its scissor. Only point lights narrow it
        // to their projected sphere, and a record with an empty scissor (a light off screen) is
        // dropped.
        record.scissor = viewport.GetRect();
        if (light.GetType() == GraphicsLight::TYPE_POINT) {
            record.sphere = SceneSphere(light);
            const Vec3& centre = record.sphere.center;
            if (showLights_) {
                if (DebugRenderManager* debug = DebugRenderManager::Get())
                    debug->RenderSphere(GetViewerRegion(), record.sphere, Color(1.0f, 1.0f, 0.0f, 1.0f));
            }
            record.scissor = GetLightScissorRect(GetCamera(), viewport, GetWorldToViewCoords().TransformPoint(centre),
                                                 light.GetRadius());
        }
        if (record.scissor.width > 0.0f && record.scissor.height > 0.0f)
            records_.push_back(record);
    }

    // Stable, so that lights of equal rank keep the scene's order and the shadow surfaces go to
    // the same lights every run.
    const auto area = [](const LightRecord& record) {
        // The area is truncated to an integer, so scissors of 100.3 and 100.7 square pixels rank
        // equal and keep their scene order.
        return static_cast<long long>(record.scissor.width * record.scissor.height);
    };
    const GraphicsEngine* graphics = Graphics();
    const bool lowQuality = graphics != nullptr && graphics->UseLowQualityLighting();
    // With low-quality lighting, shadow casters go first; otherwise the larger scissor area goes
    // first. The first record is the one drawn with ambient and without a scissor.
    std::stable_sort(records_.begin(), records_.end(), [&](const LightRecord& a, const LightRecord& b) {
        if (lowQuality && a.light->GetCastsShadows() != b.light->GetCastsShadows())
            return a.light->GetCastsShadows();
        return area(a) > area(b);
    });

    // Shadow surfaces are handed out after sorting, so the earliest records claim the limited
    // surfaces.
    AssignShadowMaps(canvas);
    if (graphics != nullptr && graphics->AreStatsEnabled() && showLights_ && gEngine != nullptr)
        gEngine->AddStatisticText("%d lights", static_cast<int>(records_.size()));
}

void GraphicsNormalRenderer::AssignShadowMaps(GraphicsCanvas& canvas)
{
    // The count starts at zero each frame; RenderShadowDebugView reads it afterwards.
    pointShadowsHandedOut_ = 0;
    bool directionalTaken = false;
    RenderSurface* white = gTargets != nullptr ? gTargets->GetWhiteSurface() : nullptr;
    for (LightRecord& record : records_) {
        // Every record starts with the targets' white surface, which is null when there are no
        // targets.
        record.shadowSurface = white;
        const GraphicsLight& light = *record.light;
        // Non-casters, frames with shadows off, and frames without targets keep the starting
        // surface and a default matrix.
        if (!light.GetCastsShadows() || !shadows_ || gTargets == nullptr)
            continue;
        RenderSurface* surface = nullptr;
        const bool directional = light.GetType() == GraphicsLight::TYPE_DIRECTIONAL;
        // Only the first directional light in sorted order gets the directional surface. Point
        // lights take surfaces 0, 1 and so on, up to kMaxPointShadows - 1, and the lights after
        // that get none.
        if (directional && !directionalTaken) {
            directionalTaken = true;
            surface = gTargets->GetDirectionalShadowSurface();
        } else if (light.GetType() == GraphicsLight::TYPE_POINT && pointShadowsHandedOut_ < kMaxPointShadows) {
            surface = gTargets->GetPointShadowSurface(pointShadowsHandedOut_++);
        }
        if (surface == nullptr)
            continue;

        GraphicsShadowMap map(light, GetViewerRegion());
        PassList casters;
        const Sphere* sphere = directional ? nullptr : &record.sphere;
        // Casters are gathered with the light's own style over the full sort range, limited to the
        // light's sphere for point lights; only passes whose renderable casts shadows enter the
        // map.
        GatherPasses(casters, directional ? DirectionalStyle() : PointStyle(), kMinSortOrder, kMaxSortOrder, sphere);
        for (const RenderablePass& pass : casters) {
            if (pass.renderable->GetCastsShadows())
                map.AddSurface(pass);
        }
        // A successful render also fills record.worldToShadow.
        const bool rendered = directional
                                  ? map.RenderDirectional(canvas, GetCamera(), GetFrustum(),
                                                          GraphicsShadowMap::ALGORITHM_LIGHT_SPACE_PERSPECTIVE, surface,
                                                          record.worldToShadow)
                                  : map.RenderPoint(canvas, Vec3(0.0f, -1.0f, 0.0f), surface, record.worldToShadow);
        // A map that did not render holds nothing of this frame: the light goes unshadowed.
        if (rendered)
            record.shadowSurface = surface;
        else
            record.worldToShadow = Mat4();
    }
}

void GraphicsNormalRenderer::RenderScenePasses(GraphicsCanvas& canvas, RenderSurface* target)
{
    canvas.SetDefaultState();
    canvas.EnableWireframe(wireframe_);

    PassList transparent;
    // The transparent passes are collected before anything is drawn, so the mask can be made
    // first.
    GatherPasses(transparent, AmbientLightStyle(), kTransparentOrder, kTransparentOrder, nullptr);
    RenderSurface* maskSurface = gTargets != nullptr ? gTargets->GetTransparencyMaskSurface() : nullptr;
    // When there are transparent passes, the mask surface is cleared to opaque red along with
    // depth, the mask style is drawn into it, and then the target and viewport are restored.
    if (!transparent.empty() && maskSurface != nullptr) {
        canvas.SetTargetSurface(maskSurface);
        canvas.SetViewport(drawViewport_);
        canvas.SetClearColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
        canvas.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        RenderStyleRange(canvas, TransparencyMaskStyle(), kMinSortOrder, kMaxSortOrder, nullptr);
        canvas.SetTargetSurface(target);
        canvas.SetViewport(drawViewport_);
    }

    // The opaque range is drawn first, with ambient carried by the first light.
    RenderLitRange(canvas, kMinSortOrder, kOpaqueMax, true);
    // When the first light is a point light, this range draws ambient in its own pass and then
    // every light without ambient; otherwise the first light carries ambient, as in the opaque
    // range.
    if (!records_.empty() && records_.front().light->GetType() == GraphicsLight::TYPE_POINT) {
        RenderStyleRange(canvas, AmbientLightStyle(), kSecondMin, kSecondMax, nullptr);
        RenderLitRange(canvas, kSecondMin, kSecondMax, false);
    } else {
        RenderLitRange(canvas, kSecondMin, kSecondMax, true);
    }

    // Emissive passes get the first record as the current light, or none when there are no lights.
    currentLight_ = records_.empty() ? nullptr : &records_.front();
    canvas.EnableWireframe(wireframe_);
    RenderStyleRange(canvas, EmissiveStyle(), kMinSortOrder, kMaxSortOrder, nullptr);
    currentLight_ = nullptr;

    // Transparency follows the opaque and emissive passes, so it draws over them.
    RenderTransparency(canvas, transparent);

    // Fog is drawn only when it is enabled and at least one fog maximum is above zero.
    if (fog_ && (depthFog_.z > 0.0f || heightFog_.z > 0.0f)) {
        canvas.SetDefaultState();
        RenderStyleRange(canvas, FogStyle(), kMinSortOrder, kMaxSortOrder, nullptr);
    }
}

// Types other than directional and point get null, and callers skip those lights.
const Name* GraphicsNormalRenderer::LightStyle(const GraphicsLight& light, bool withAmbient)
{
    switch (light.GetType()) {
    case GraphicsLight::TYPE_DIRECTIONAL: return withAmbient ? &DirectionalAmbientStyle() : &DirectionalStyle();
    case GraphicsLight::TYPE_POINT: return withAmbient ? &PointAmbientStyle() : &PointStyle();
    default: return nullptr;
    }
}

void GraphicsNormalRenderer::RenderLitRange(GraphicsCanvas& canvas, int minOrder, int maxOrder, bool withAmbient)
{
    // With no lights, ambient is drawn only when withAmbient is set; otherwise nothing is drawn.
    if (records_.empty()) {
        if (withAmbient)
            RenderStyleRange(canvas, AmbientLightStyle(), minOrder, maxOrder, nullptr);
        return;
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const LightRecord& record = records_[i];
        // Only the first record combines ambient. It draws without a scissor or sphere, while the
        // others are clipped to their scissor and point lights are limited to their sphere.
        const bool ambient = i == 0 && withAmbient;
        const Name* style = LightStyle(*record.light, ambient);
        if (style == nullptr)
            continue;
        const bool point = record.light->GetType() == GraphicsLight::TYPE_POINT;
        canvas.SetClippingRect(ambient ? FullRect() : record.scissor);
        currentLight_ = &record;
        RenderStyleRange(canvas, *style, minOrder, maxOrder, !ambient && point ? &record.sphere : nullptr);
        currentLight_ = nullptr;
        canvas.ClearClippingRect();
    }
}

// Copies each pass with its shader style reselected for the given style name; for example, three
// passes where one shader lacks the style return two.
GraphicsSceneRenderer::PassList GraphicsNormalRenderer::Reresolve(const PassList& list, const Name& style) const
{
    PassList out;
    out.reserve(list.size());
    // Each pass is taken by value, so the input list keeps its original styles.
    for (RenderablePass pass : list) {
        // A record whose shader lacks the style is skipped rather than drawn through a style
        // its shader refuses.
        const unsigned int index =
            pass.shader->FindStyleByName(pass.renderable->GetShaderStyle(pass.pass, style, GetGenerationId()));
        if (index == GraphicsShader2::kNoStyle)
            continue;
        pass.shaderStyle = index;
        out.push_back(pass);
    }
    return out;
}

void GraphicsNormalRenderer::RenderLitList(GraphicsCanvas& canvas, const PassList& list)
{
    if (records_.empty()) {
        // With no lights, the list is drawn with ambient only.
        PassList ambient = Reresolve(list, AmbientLightStyle());
        RenderPassList(canvas, ambient, AmbientLightStyle());
        return;
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const LightRecord& record = records_[i];
        // As in RenderLitRange, the first record carries ambient and is unclipped, but no pass
        // here is limited to a light sphere.
        const Name* style = LightStyle(*record.light, i == 0);
        if (style == nullptr)
            continue;
        PassList lit = Reresolve(list, *style);
        canvas.SetClippingRect(i == 0 ? FullRect() : record.scissor);
        currentLight_ = &record;
        RenderPassList(canvas, lit, *style);
        currentLight_ = nullptr;
        canvas.ClearClippingRect();
    }
}

void GraphicsNormalRenderer::RenderTransparency(GraphicsCanvas& canvas, PassList& list)
{
    if (!transparency_ || list.empty())
        return;
    RenderSurface* maskSurface = gTargets != nullptr ? gTargets->GetTransparencyMaskSurface() : nullptr;
    // The mask drawn in RenderScenePasses reaches each pass through SetPassShaderParameters.
    alphaMaskTexture_ = maskSurface != nullptr ? maskSurface->GetTexture() : nullptr;
    const Vec3 eye = GetCamera().GetCoords().origin;
    // Passes are sorted far to near by the squared distance from the camera to each bounding-box
    // centre; the sort is stable, so equal distances keep their order.
    std::stable_sort(list.begin(), list.end(), [&](const RenderablePass& a, const RenderablePass& b) {
        return (a.boundingBox.center - eye).LengthSquared() > (b.boundingBox.center - eye).LengthSquared();
    });
    // Runs of records of one opacity.
    std::vector<PassList> runs;
    // Consecutive passes of equal opacity form a run; for example, opacities 0.5, 0.5, 1, 0.5 give
    // three runs.
    for (const RenderablePass& pass : list) {
        if (runs.empty() || runs.back().back().opacity != pass.opacity)
            runs.emplace_back();
        runs.back().push_back(pass);
    }
    // The first sweep uses mask factor 1 and writes each run's depth and then its lighting. The
    // second sweep uses factor 0 and draws the lighting again.
    alphaMaskFactor_ = 1.0f;
    for (const PassList& run : runs) {
        PassList depth = Reresolve(run, DepthStyle());
        RenderPassList(canvas, depth, DepthStyle());
        RenderLitList(canvas, run);
    }
    alphaMaskFactor_ = 0.0f;
    for (const PassList& run : runs)
        RenderLitList(canvas, run);
    // Reset so that later passes see no mask texture.
    alphaMaskTexture_ = nullptr;
}

RenderTexture* GraphicsNormalRenderer::RenderBlurredMask(GraphicsCanvas& canvas)
{
    canvas.SetDefaultState();
    if (hasClippingPlane_)
        canvas.ClearClippingPlane(0);
    // The draw viewport in pixels, used as the rectangle for the inverted mask.
    const Rect whole(0.0f, 0.0f, static_cast<float>(drawViewport_.width), static_cast<float>(drawViewport_.height));
    // Alpha of the whole picture to 0, colour and depth untouched.
    canvas.SetColorWriteMode(RENDER_WRITE_DISABLED);
    canvas.SetDepthWriteMode(RENDER_WRITE_DISABLED);
    canvas.RenderRect(FullRect(), RENDER_BLEND_ONE, RENDER_BLEND_ZERO, Color(0.0f, 0.0f, 0.0f, 0.0f));
    // Where nothing was drawn (the far depth), the inverted mask gives the alpha.
    const GraphicsTexture* inverse = gTargets != nullptr ? gTargets->GetInvTransparencyMask() : nullptr;
    if (inverse != nullptr && inverse->GetTexture() != nullptr) {
        // The rectangle is drawn at depth 1 and then set back to 0.
        canvas.SetDepth(1.0f);
        canvas.SetDepthTestFunction(RENDER_TEST_GREATER_EQUAL);
        canvas.SetColorWriteMode(RENDER_WRITE_DISABLED);
        canvas.SetAlphaWriteMode(RENDER_WRITE_ENABLED);
        canvas.SetDepthWriteMode(RENDER_WRITE_DISABLED);
        const RenderTexture* texture = inverse->GetTexture();
        canvas.RenderRect(whole, WholeTexture(texture), texture, RENDER_BLEND_ONE, RENDER_BLEND_ZERO, kWhite, false);
        canvas.SetDepth(0.0f);
    }
    // The clip plane is applied only around the mask style pass.
    if (hasClippingPlane_)
        canvas.SetClippingPlane(0, clipSpacePlane_);
    RenderStyleRange(canvas, MaskStyle(), kMinSortOrder, kMaxSortOrder, nullptr);
    if (hasClippingPlane_)
        canvas.ClearClippingPlane(0);
    // The blur runs at one eighth of the draw viewport in each dimension, using integer division;
    // for example, 1280x720 gives 160x90.
    RenderSurface* blurred = canvas.BlurFrameBuffer(static_cast<unsigned int>(drawViewport_.width / 8),
                                                    static_cast<unsigned int>(drawViewport_.height / 8), FullRect());
    // Null when the blur produced no surface.
    return blurred != nullptr ? blurred->GetTexture() : nullptr;
}

void GraphicsNormalRenderer::Composite(GraphicsCanvas& canvas, float blend, RenderTexture* blendTexture,
                                       RenderSurface* target)
{
    // With colour writes off, the steps below change only the alpha of the current target.
    const Rect rect = FullRect();
    canvas.SetColorWriteMode(RENDER_WRITE_DISABLED);
    canvas.SetAlphaWriteMode(RENDER_WRITE_ENABLED);
    canvas.SetDepthWriteMode(RENDER_WRITE_DISABLED);
    canvas.SetDepthTestFunction(RENDER_TEST_ALWAYS);
    // With blend at most 1, alpha comes from the blend texture drawn with tint alpha equal to
    // blend. Above 1, alpha is first filled with blend - 1 and the texture is added on top; for
    // example, 1.5 fills 0.5. Without a texture, alpha becomes 0.
    if (blendTexture != nullptr && blend <= 1.0f) {
        canvas.RenderRect(rect, WholeTexture(blendTexture), blendTexture, RENDER_BLEND_ONE, RENDER_BLEND_ZERO,
                          Color(1.0f, 1.0f, 1.0f, blend), false);
    } else if (blendTexture != nullptr) {
        canvas.RenderRect(rect, RENDER_BLEND_ONE, RENDER_BLEND_ZERO, Color(0.0f, 0.0f, 0.0f, blend - 1.0f));
        canvas.RenderRect(rect, WholeTexture(blendTexture), blendTexture, RENDER_BLEND_ONE, RENDER_BLEND_ONE, kWhite,
                          false);
    } else {
        canvas.RenderRect(rect, RENDER_BLEND_ONE, RENDER_BLEND_ZERO, Color(0.0f, 0.0f, 0.0f, 0.0f));
    }

    GraphicsShader2* portalMask = GetPortalMaskShader();
    // Portals of the listed regions are drawn through the portal mask shader while colour writes
    // stay off, so they too change only alpha.
    if (portalRegions_ != nullptr && portalMask != nullptr) {
        GraphicsPrimitiveDrawer drawer(canvas);
        drawer.SetShader(portalMask);
        drawer.SetCamera(GetViewerRegion(), GetCamera(), GetViewport());
        drawer.SetColor(Color(1.0f, 0.0f, 1.0f, 1.0f));
        for (Region* region : *portalRegions_) {
            if (region == nullptr)
                continue;
            const Coords& frame = GetRegionToSceneCoords(region);
            for (int i = 0; i < region->GetNumPortals(); ++i) {
                if (const Portal* portal = region->GetPortal(i))
                    portal->Render(drawer, frame);
            }
        }
        drawer.Flush();
    }

    // Switches to the final target with colour writes only.
    canvas.SetTargetSurface(target);
    canvas.SetViewport(drawViewport_);
    canvas.SetColorWriteMode(RENDER_WRITE_ENABLED);
    canvas.SetAlphaWriteMode(RENDER_WRITE_DISABLED);
    canvas.SetDepthTestFunction(RENDER_TEST_ALWAYS);
    RenderSurface* sceneTarget = gTargets != nullptr ? gTargets->GetSceneTarget() : nullptr;
    if (sceneTarget != nullptr && sceneTarget->GetTexture() != nullptr) {
        const RenderTexture* scene = sceneTarget->GetTexture();
        // With stored alpha a, each pixel becomes scene * (1 - a) + target * a: alpha 0 shows only
        // the scene, and alpha 1 keeps the target as it was.
        canvas.RenderRect(rect, rect, scene, RENDER_BLEND_INVERSE_SOURCE_ALPHA, RENDER_BLEND_SOURCE_ALPHA, kWhite, false);
    }
    canvas.SetDefaultState();
}

void GraphicsNormalRenderer::RenderShadowDebugView(GraphicsCanvas& canvas) const
{
    if (gTargets == nullptr)
        return;
    // Shows the surfaces as 256-pixel squares at height 64, placed 266 pixels apart from x 10.
    const auto show = [&](const RenderSurface* surface, float x) {
        const RenderTexture* texture = surface != nullptr ? surface->GetTexture() : nullptr;
        if (texture != nullptr)
            canvas.RenderRect(Rect(x, 64.0f, 256.0f, 256.0f), WholeTexture(texture), texture, RENDER_BLEND_ONE,
                              RENDER_BLEND_ZERO, kWhite, false);
    };
    show(gTargets->GetDirectionalShadowSurface(), 10.0f);
    // Point surface 0 is shown once any point surface has been handed out, and surface 4 once at
    // least five have.
    if (pointShadowsHandedOut_ >= 1)
        show(gTargets->GetPointShadowSurface(0), 276.0f);
    if (pointShadowsHandedOut_ >= 5)
        show(gTargets->GetPointShadowSurface(4), 542.0f);
}

void GraphicsNormalRenderer::RenderLightStyle(GraphicsCanvas& canvas, const GraphicsLight& light, const Name& style,
                                              unsigned int clearFlags)
{
    // A temporary record on the stack serves as the current light and is cleared before return. It
    // has no shadow surface and uses the whole viewport as its scissor.
    LightRecord record;
    record.light = &light;
    record.scissor = GetViewport().GetRect();
    // A point light's programs place it and measure its falloff from its sphere.
    if (light.GetType() == GraphicsLight::TYPE_POINT)
        record.sphere = SceneSphere(light);
    currentLight_ = &record;
    // The clear happens even when rendering is off.
    if (clearFlags != 0) {
        canvas.SetClearColor(background_);
        canvas.Clear(clearFlags);
    }
    if (rendering_) {
        canvas.EnableWireframe(wireframe_);
        RenderStyleRange(canvas, style, kMinSortOrder, kMaxSortOrder, nullptr);
        canvas.SetDefaultState();
        canvas.EnableWireframe(false);
    }
    currentLight_ = nullptr;
}

// --- Shader parameters ---

void GraphicsNormalRenderer::SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2* shader)
{
    // Each parameter name is created once, on first call.
    static const Name cameraOrigin = Name::Create("cameraOrigin");
    static const Name time = Name::Create("time");
    static const Name fogColor = Name::Create("fogColor");
    static const Name depthFogParams = Name::Create("depthFogParams");
    static const Name heightFogParams = Name::Create("heightFogParams");
    static const Name transparencyHeight = Name::Create("transparencyHeight");
    static const Name skyAmbientColor = Name::Create("skyAmbientColor");
    static const Name groundAmbientColor = Name::Create("groundAmbientColor");
    static const Name lightColor = Name::Create("lightColor");
    static const Name lightPosition = Name::Create("lightPosition");
    static const Name lightMaxDistance = Name::Create("lightMaxDistance");
    static const Name lightShadowIntensity = Name::Create("lightShadowIntensity");
    static const Name lightDirection = Name::Create("lightDirection");
    static const Name worldToShadowMatrix = Name::Create("worldToShadowMatrix");
    static const Name shadowBluriness = Name::Create("shadowBluriness");
    static const Name shadowTexture = Name::Create("shadowTexture");
    static const Name alphaMaskTexture = Name::Create("alphaMaskTexture");
    static const Name alphaMaskFactor = Name::Create("alphaMaskFactor");
    if (shader == nullptr)
        return;

    shader->SetFloat3(cameraOrigin, 0, GetCamera().GetCoords().origin);
    // creationTime_ is set only at construction, so this value stays fixed; it is scaled by 0.001,
    // so 5000 gives 5.0.
    shader->SetFloat(time, 0, static_cast<float>(creationTime_) * 0.001f);
    shader->SetFloat3(fogColor, 0, fogColour_);
    shader->SetFloat3(depthFogParams, 0, depthFog_);
    // The height fog start becomes relative to the viewer region's world offset; for example,
    // start 100 with offset 40 gives 60.
    const float viewerHeight =
        GetViewerRegion() != nullptr ? static_cast<float>(GetViewerRegion()->GetOffsetFromWorld().y) : 0.0f;
    shader->SetFloat3(heightFogParams, 0, heightFog_.x - viewerHeight, heightFog_.y, heightFog_.z);
    shader->SetFloat(transparencyHeight, 0, GetTransparencyAmount());
    shader->SetFloat3(skyAmbientColor, 0, skyAmbient_);
    shader->SetFloat3(groundAmbientColor, 0, groundAmbient_);

    if (currentLight_ != nullptr) {
        const LightRecord& record = *currentLight_;
        const GraphicsLight& light = *record.light;
        shader->SetFloat3(lightColor, 0, light.GetColor());
        // Point lights send their scene sphere's centre and radius, with a zero direction.
        // Directional lights send their z axis moved into scene space.
        if (light.GetType() == GraphicsLight::TYPE_POINT) {
            shader->SetFloat3(lightPosition, 0, record.sphere.center);
            shader->SetFloat(lightMaxDistance, 0, record.sphere.radius);
            shader->SetFloat(lightShadowIntensity, 0, light.GetShadowIntensity());
            shader->SetFloat3(lightDirection, 0, Vec3());
        } else if (light.GetType() == GraphicsLight::TYPE_DIRECTIONAL) {
            const WorldCoords& frame = light.GetObjectToWorldCoords();
            shader->SetFloat3(lightDirection, 0,
                              GetRegionToSceneCoords(frame.GetRegion()).TransformVector(frame.GetZAxis()));
        }
        // The matrix is the default one when the light's shadow map did not render.
        shader->SetFloat4x4(worldToShadowMatrix, 0, record.worldToShadow);
        if (record.shadowSurface != nullptr) {
            // The R200 generation samples the surface's colour texture, and the others sample its
            // depth texture. The softness is divided by the texture width; for example, 2 over
            // 1024 gives about 0.002.
            const RenderTexture* texture = GetGenerationId() == RENDER_GENERATION_R200
                                               ? record.shadowSurface->GetTexture()
                                               : record.shadowSurface->GetDepthTexture();
            if (texture != nullptr) {
                shader->SetTexture(shadowTexture, 0, texture);
                shader->SetFloat(shadowBluriness, 0, shadowSoftness_ / static_cast<float>(texture->GetWidth()));
            }
        }
    }
    // Always set, and null outside the transparency sweeps.
    shader->SetTexture(alphaMaskTexture, 0, alphaMaskTexture_);
    shader->SetFloat4(alphaMaskFactor, 0, alphaMaskFactor_, alphaMaskFactor_, alphaMaskFactor_, alphaMaskFactor_);
}

// --- Shared targets ---

void GraphicsNormalRenderer::CreateRenderTargets(GraphicsEngine& graphics, int directionalSize, int pointSize)
{
    // The old targets are released first, so only one set exists at a time; they stay null when
    // the canvas or device is missing.
    gTargets.reset();
    if (graphics.GetCanvas() != nullptr && graphics.GetRenderDevice() != nullptr)
        gTargets = std::make_unique<LightingRenderTargets>(graphics, *graphics.GetCanvas(), directionalSize, pointSize);
}

void GraphicsNormalRenderer::DestroyRenderTargets()
{
    gTargets.reset();
}

const LightingRenderTargets* GraphicsNormalRenderer::GetRenderTargets()
{
    // Null before CreateRenderTargets is called and after DestroyRenderTargets.
    return gTargets.get();
}

} // namespace GAME
