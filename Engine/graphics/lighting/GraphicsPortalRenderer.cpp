/*
 * Draws a view of the world region by region through portals. Render starts at the viewer's
 * region, and DrawRegion recurses into the regions behind portals, giving each one a transform to
 * the viewer's space, a frustum, and camera and fade points carried into its space. Each region
 * gets a fresh GraphicsNormalRenderer set up with its sunlight, ambient colours, engine switches
 * and fog, the regions it sees and the entities that reach across its portals. For the viewer's
 * region only, regions behind front-facing portals are drawn before its own view; regions behind
 * back-facing portals are drawn after it, and the texture each render returns becomes the mask of
 * the next. path_ holds the regions of the current recursion chain so no region is entered twice
 * in one chain, and portals fade with the fade point's distance from them.
 */
#include "graphics/lighting/GraphicsPortalRenderer.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/math/OBBox.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/lighting/GraphicsReflectionManager.h"
#include "graphics/lighting/GraphicsTransparencyManager.h"
#include "world/AmbianceManager.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

GraphicsEngine* Graphics()
{
    // Null when there is no engine, so every caller checks the result before using it.
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// Underground by its level; a region whose level is not there (or still loading) counts as
// above ground this frame rather than being loaded on the main thread.
bool IsUnderground(Region* region)
{
    const Level* level = region != nullptr ? region->GetLevel(true) : nullptr;
    return level != nullptr && level->IsUnderground();
}

// The regions seen from a region in a frustum of its space, that region always among them (first
// when the world leaves it out): a viewer that has stepped through a portal without changing
// regions yet looks away from its region's box, and still draws it and its portals.
void GetRegionsSeen(Region* from, const Frustum& frustum, bool connectedOnly, std::vector<Region*>& regions)
{
    if (const World* world = from->GetWorld())
        world->GetRegionsInFrustum(regions, from, frustum, connectedOnly);
    if (std::find(regions.begin(), regions.end(), from) == regions.end())
        regions.insert(regions.begin(), from);
}

Color Multiplied(const Color& a, const Color& b)
{
    // Alpha is set to 1 rather than multiplied, so the products stay opaque whatever alphas the
    // inputs carry.
    return Color(a.r * b.r, a.g * b.g, a.b * b.b, 1.0f);
}

Frustum Transformed(const Frustum& frustum, const Coords& coords)
{
    Frustum out = frustum;
    out.Transform(coords);
    return out;
}

// The sun of a region and the two ambient colours it is lit with.
struct Sunlight {
    GraphicsLight sun;
    Color sky;
    Color ground;
};

Sunlight MakeSunlight(Region* region, bool underground)
{
    Sunlight light;
    // Underground the sun still exists and casts shadows but is black, and both ambients start
    // white, so the ambiance manager's colours below decide the lighting alone.
    light.sun.SetType(GraphicsLight::TYPE_DIRECTIONAL);
    light.sun.SetCastsShadows(true);
    AmbianceManager::Environment environment = AmbianceManager::UNDERGROUND;
    if (!underground) {
        environment = AmbianceManager::OUTSIDE;
        const DayNightManager* dayNight = DayNightManager::Get();
        const GraphicsEngine* graphics = Graphics();
        // With low-quality lighting at night the sun keeps its colour but stops casting shadows.
        if (graphics != nullptr && graphics->UseLowQualityLighting() && !dayNight->IsDay())
            light.sun.SetCastsShadows(false);
        light.sun.SetColor(dayNight->GetLightColor());
        const Vec3 direction = dayNight->GetLightDirection();
        // Straight up or down, the up vector cannot orient the frame: any other one does.
        const Vec3 up = std::fabs(direction.Unit().y) > 0.999f ? Vec3(0.0f, 0.0f, 1.0f) : Vec3(0.0f, 1.0f, 0.0f);
        // The sun's frame looks along the light direction from the region's origin; only this
        // branch gives the sun a region, which later decides whether reflections are rendered.
        light.sun.SetObjectToWorldCoords(WorldCoords(region, Coords::LookInDirection(Vec3(), direction, up)));
        light.sky = dayNight->GetSkyAmbientColor();
        light.ground = dayNight->GetGroundAmbientColor();
    } else {
        light.sun.SetColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        light.sky = Color(1.0f, 1.0f, 1.0f, 1.0f);
        light.ground = Color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // Every colour is scaled per channel by the ambiance of the chosen environment; without an
    // ambiance manager the day/night or white colours stay as they are.
    if (const AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr) {
        light.sun.SetColor(Multiplied(light.sun.GetColor(), ambiance->GetLightColor(environment)));
        light.sky = Multiplied(light.sky, ambiance->GetSkyAmbientColor(environment));
        light.ground = Multiplied(light.ground, ambiance->GetGroundAmbientColor(environment));
    }
    return light;
}

// The engine's switches and fog, as a region's renderer takes them.
void ApplyGraphicsSettings(GraphicsNormalRenderer& renderer, const GraphicsEngine& graphics)
{
    // Copies every engine switch onto the renderer; it runs after the sun and transparency are
    // set, so it overrides nothing set earlier.
    renderer.ShowLights(graphics.IsShowLightsEnabled());
    renderer.EnableBoundingBoxes(graphics.IsShowBoundingBoxesEnabled());
    renderer.EnableShadows(graphics.AreShadowsEnabled());
    renderer.EnableLighting(graphics.IsLightingEnabled());
    renderer.EnableTransparency(graphics.IsTransparencyEnabled());
    renderer.EnableTerrain(graphics.IsTerrainEnabled());
    renderer.EnableGrass(graphics.IsGrassEnabled());
    renderer.EnableGridTiles(graphics.AreGridTilesEnabled());
    renderer.EnableMeshes(graphics.AreMeshesEnabled());
    renderer.EnableDecals(graphics.AreDecalsEnabled());
    renderer.EnableEffects(graphics.AreEffectsEnabled());
    renderer.EnableWater(graphics.IsWaterEnabled());
    renderer.EnableFog(graphics.IsFogEnabled());
    renderer.SetFogColor(graphics.GetFogColor());
    const Vec3& depthFog = graphics.GetDepthFog();
    // The engine's fog vectors are read as (start, end, maximum), the order the renderer's setters
    // take.
    renderer.SetDepthFogParams(depthFog.x, depthFog.y, depthFog.z);
    const Vec3& heightFog = graphics.GetHeightFog();
    renderer.SetHeightFogParams(heightFog.x, heightFog.y, heightFog.z);
}

} // namespace

// The frustum is built once from the camera and viewport in the viewer's space; each region pass
// transforms a copy of it.
GraphicsPortalRenderer::GraphicsPortalRenderer(GraphicsCanvas& canvas, Region* viewer, const Camera& camera,
                                               const Viewport& viewport, bool underground)
    : canvas_(canvas), viewport_(viewport), viewer_(viewer), camera_(camera), frustum_(camera.GetFrustum(viewport)),
      underground_(underground)
{
    // Without a graphics engine regionList_ keeps its default.
    if (const GraphicsEngine* graphics = Graphics())
        regionList_ = graphics->IsRegionListEnabled();
}

GraphicsPortalRenderer::~GraphicsPortalRenderer() = default;

void GraphicsPortalRenderer::SetFadeParameters(float start, float end)
{
    fadeStart_ = start;
    fadeEnd_ = end;
}

float GraphicsPortalRenderer::FadeByDistance(float distance, float start, float end)
{
    // A zero-width range is a step: fully visible up to start, gone beyond it.
    if (end == start)
        return distance <= start ? 1.0f : 0.0f;
    // Linear fade between start and end; with start 2 and end 6, a distance of 4 gives 1 - 0.5 =
    // 0.5, and anything past 6 gives 0.
    return 1.0f - std::clamp((distance - start) / (end - start), 0.0f, 1.0f);
}

float GraphicsPortalRenderer::GetPortalFade(const Portal& portal, const Vec3& point, float start, float end)
{
    const Plane plane = portal.GetPlane();
    const Vec3 choke = portal.GetChokePoint().GetOrigin().GetRegionPosition();
    // Signed distance in front of the portal's plane, with points behind it counted as 0.
    const float inFront = std::max(Dot(plane.normal, point) + plane.d, 0.0f);
    // The offset from the choke point with the in-front part removed; for a point behind the plane
    // nothing is removed, so this is its whole distance from the choke point.
    const float across = ((point - choke) - plane.normal * inFront).Length();
    // The smaller fade wins, so a point must be near the portal both along its normal and across
    // it to see it fully.
    return std::min(FadeByDistance(inFront, start, end), FadeByDistance(across, start, end));
}

float GraphicsPortalRenderer::GetPortalFade(const Portal& portal, const Vec3& point) const
{
    return GetPortalFade(portal, point, fadeStart_, fadeEnd_);
}

std::string GraphicsPortalRenderer::GetRegionListIndent(int depth)
{
    // One dash per level plus one, clamped to [0, kMaxIndent]: depth 0 gives "-", depth -1 gives
    // "".
    return std::string(static_cast<std::size_t>(std::clamp(depth + 1, 0, kMaxIndent)), '-');
}

bool GraphicsPortalRenderer::IsOnPath(const Region* region) const
{
    // A linear search; the path grows by one region per recursion level.
    return std::find(path_.begin(), path_.end(), region) != path_.end();
}

void GraphicsPortalRenderer::Render()
{
    if (viewer_ == nullptr)
        return;
    // Fades are measured from the target when there is one, else from the camera; both are
    // carried from the viewer's space like the camera.
    fadePoint_ = camera_.GetCoords().origin;
    if (transparencyManager_ != nullptr && transparencyManager_->GetTargetPosition().GetRegion() != nullptr)
        fadePoint_ = viewer_->GetRelativePosition(transparencyManager_->GetTargetPosition());
    // The viewer's region is drawn with one minus its blend amount, or 0 when there is no
    // transparency manager.
    const float blend =
        transparencyManager_ != nullptr ? 1.0f - transparencyManager_->GetRegionBlendAmount(viewer_) : 0.0f;
    // Cleared so a render that follows starts with an empty chain.
    path_.clear();
    DrawRegion(viewer_, Coords::Identity(), nullptr, blend, nullptr, 0);
}

RenderTexture* GraphicsPortalRenderer::DrawRegion(Region* region, const Coords& toViewer, Region* cameFrom,
                                                  float blend, RenderTexture* mask, int depth)
{
    RegionPass pass;
    pass.region = region;
    pass.toViewer = toViewer;
    pass.fromViewer = toViewer.Inverse();
    // The viewer frustum and camera and fade points are carried into this region's space by the
    // inverse of its transform to the viewer.
    pass.frustum = Transformed(frustum_, pass.fromViewer);
    pass.cameraPoint = pass.fromViewer.TransformPoint(camera_.GetCoords().origin);
    pass.fadePoint = pass.fromViewer.TransformPoint(fadePoint_);
    pass.depth = depth;
    // The world is asked for connected regions only when both the renderer and this region are
    // underground.
    GetRegionsSeen(region, pass.frustum, underground_ && IsUnderground(region), pass.regions);

    // Pushed before any portal is followed, so DrawPortals skips this region when a portal leads
    // back into it.
    path_.push_back(region);
    const FadingPortal back = FindFadingPortal(pass, false);
    bool frontFound = false;
    if (back.portal == nullptr && mask == nullptr)
        frontFound = FindFadingPortal(pass, true).portal != nullptr;
    // Only the top call (cameFrom null) draws the regions behind front-facing portals, and their
    // result becomes the mask of this region's own view.
    if ((back.portal != nullptr || mask != nullptr || frontFound) && cameFrom == nullptr)
        mask = DrawPortals(pass, true, nullptr, depth + 1, mask);

    // A back-facing portal that is only in view at the top gives no clipping plane.
    const bool clipAtBack = back.portal != nullptr && !(cameFrom == nullptr && back.fade == 0.0f);
    // The region's own texture is what it hands on as the mask for the regions behind its
    // back-facing portals and what it returns to its caller.
    RenderTexture* const own = DrawOwnView(pass, blend, mask, back, clipAtBack, frontFound);
    if (back.portal != nullptr)
        DrawPortals(pass, false, cameFrom, depth + 1, own);
    // Popped after both portal passes so sibling branches may visit this region again.
    path_.pop_back();
    return own;
}

template <typename Visit>
void GraphicsPortalRenderer::VisitPortals(const RegionPass& pass, bool frontFacing, Visit&& visit) const
{
    // Each seen region is visited in its own space: the pass frustum and points are mapped by that
    // region's transform relative to the pass region.
    for (Region* region : pass.regions) {
        PortalSight sight;
        sight.region = region;
        sight.toRegion = region->GetRelativeTransformation(pass.region);
        sight.frustum = Transformed(pass.frustum, sight.toRegion);
        const Vec3 cameraPoint = sight.toRegion.TransformPoint(pass.cameraPoint);
        const Vec3 fadePoint = sight.toRegion.TransformPoint(pass.fadePoint);
        for (int i = 0; i < region->GetNumPortals(); ++i) {
            const Portal* portal = region->GetPortal(i);
            // Only portals whose front-facing test against the camera point matches the requested
            // side are visited.
            if (portal == nullptr || portal->IsFrontFacing(cameraPoint) != frontFacing)
                continue;
            sight.portal = portal;
            sight.fade = GetPortalFade(*portal, fadePoint);
            // A visitor that returns true ends the whole walk, over all regions, at once.
            if (visit(sight))
                return;
        }
    }
}

GraphicsPortalRenderer::FadingPortal GraphicsPortalRenderer::FindFadingPortal(const RegionPass& pass,
                                                                              bool frontFacing) const
{
    FadingPortal found;
    VisitPortals(pass, frontFacing, [&found](const PortalSight& sight) {
        // The first connected portal that is either still fading in or intersects the frustum is
        // taken; later ones are not looked at.
        if (sight.portal->GetConnectedRegion() == nullptr ||
            (sight.fade <= 0.0f && !sight.portal->TestIntersection(sight.frustum)))
            return false;
        found = {sight.portal, sight.region, sight.fade};
        return true;
    });
    return found;
}

RenderTexture* GraphicsPortalRenderer::DrawPortals(const RegionPass& pass, bool frontFacing, Region* excluded,
                                                   int depth, RenderTexture* mask)
{
    if (regionList_ && gEngine != nullptr)
        gEngine->AddStatisticText(frontFacing ? "%s Rendering FRONT facing portals of region %s"
                                              : "%s Rendering BACK facing portals of region %s",
                                  GetRegionListIndent(depth).c_str(), pass.region->GetName().c_str());
    // Deeper than this, regions seen through portals are left out (a cycle of regions that
    // avoids the path check cannot recurse without end either).
    if (depth > kMaxDepth)
        return mask;
    VisitPortals(pass, frontFacing, [&](const PortalSight& sight) {
        // This value is the blend passed to the region behind the portal when there is no
        // transparency manager.
        float blend = 2.0f;
        if (transparencyManager_ != nullptr) {
            blend = transparencyManager_->GetRegionBlendAmount(sight.region);
            if (!frontFacing)
                blend = 1.0f - sight.fade + blend;
        }
        if (sight.fade <= 0.0f && !sight.portal->TestIntersection(sight.frustum))
            return false;
        Coords backToFront;
        Region* other = nullptr;
        // Portals leading into the excluded region (the one just come from) or into any region on
        // the current chain are skipped, which keeps the recursion from looping.
        if (!sight.portal->GetBackToFrontCoords(backToFront, other) || other == nullptr || other == excluded ||
            IsOnPath(other))
            return false;
        // Maps the far region into the portal's region by backToFront, then into the pass region
        // by the inverse of toRegion, then into the viewer's space.
        const Coords otherToViewer = pass.toViewer * sight.toRegion.Inverse() * backToFront;
        // The mask is chained: each region behind a portal receives the texture returned for the
        // previous one and replaces it with its own.
        mask = DrawRegion(other, otherToViewer, sight.region, blend, mask, depth);
        return false;
    });
    return mask;
}

RenderTexture* GraphicsPortalRenderer::DrawOwnView(const RegionPass& pass, float blend, RenderTexture* mask,
                                                   const FadingPortal& back, bool clipAtBack, bool frontFound)
{
    Region* const region = pass.region;
    const bool underground = IsUnderground(region);
    // One renderer per region view; it is destroyed when this method returns.
    GraphicsNormalRenderer renderer;
    renderer.EnableWireframe(wireframe_);
    Camera camera = camera_;
    // The camera is moved into this region's space so the renderer draws it as if the region were
    // the world.
    camera.SetCoords(pass.fromViewer * camera_.GetCoords());
    renderer.SetViewer(region, camera, viewport_, camera.GetFrustum(viewport_));

    Sunlight light = MakeSunlight(region, underground);
    GraphicsEngine* graphics = Graphics();
    // Reflections need them enabled, a pixel shader above version 1.3 and a sun that has a region,
    // which only the above-ground sun gets.
    if (graphics != nullptr && graphics->AreReflectionsEnabled() &&
        graphics->GetPixelShaderVersion() > GraphicsEngine::PIXEL_SHADER_1_3 &&
        light.sun.GetObjectToWorldCoords().GetRegion() != nullptr) {
        GraphicsReflectionManager reflections;
        const GraphicsReflectionManager::RenderSet set(&camera, region, viewport_, &light.sun, &light.sky,
                                                       &light.ground);
        graphics->IncrementReflectionCount(reflections.RenderReflections(canvas_, set));
    }

    renderer.SetSkyAmbientColor(light.sky);
    renderer.SetGroundAmbientColor(light.ground);
    renderer.AddLight(light.sun);
    if (transparencyManager_ != nullptr) {
        renderer.SetTransparency(transparencyManager_->GetTransparencyFrustum(),
                                 transparencyManager_->GetTransparencyHeight());
        renderer.SetTransparencyTarget(pass.fadePoint);
    }
    if (const World* world = region->GetWorld())
        renderer.SetShadowSoftness(world->GetShadowSoftness());
    if (graphics != nullptr) {
        renderer.SetGenerationId(graphics->GetGenerationId());
        ApplyGraphicsSettings(renderer, *graphics);
    }

    for (Region* seen : pass.regions) {
        if (regionList_ && gEngine != nullptr)
            gEngine->AddStatisticText("%s> Rendering Region %s", GetRegionListIndent(pass.depth).c_str(),
                                      seen->GetName().c_str());
        // Each seen region is placed by its transform relative to the region being drawn, so the
        // scene space is this region's space.
        renderer.AddRegionToScene(seen, region->GetRelativeTransformation(seen), nullptr);
    }
    renderer.SetPortalRegions(&pass.regions);
    renderer.SetRegionToSceneCoords(viewer_, pass.fromViewer);

    // Entities that draw across portals, found on the far side of each portal in view.
    for (Region* seen : pass.regions) {
        // Portals are tested against the pass frustum carried into the seen region's own space.
        const Coords seenToScene = region->GetRelativeTransformation(seen);
        const Frustum frustum = Transformed(pass.frustum, seenToScene.Inverse());
        for (int i = 0; i < seen->GetNumPortals(); ++i) {
            const Portal* portal = seen->GetPortal(i);
            Coords frontToBack;
            Region* other = nullptr;
            if (portal == nullptr || !portal->TestIntersection(frustum) ||
                !portal->GetFrontToBackCoords(frontToBack, other) || other == nullptr)
                continue;
            // The portal's box is mapped to the far side, and entities there are placed in scene
            // space back through the portal and then by the seen region's transform.
            renderer.AddElementsInBox(other, TransformOBBox(frontToBack, portal->GetRegionBoundingBox()),
                                      seenToScene * frontToBack.Inverse());
        }
    }

    if (clipAtBack) {
        Plane plane = back.portal->GetPlane();
        // The plane is pushed by kClipPlaneOffset before it is carried into this region's space.
        plane.d += kClipPlaneOffset;
        renderer.SetClippingPlane(TransformPlane(region->GetRelativeTransformation(back.region), plane));
    }

    RegionView view;
    view.region = region;
    view.depth = pass.depth;
    view.blend = blend;
    view.blendTexture = mask;
    // A mask is produced only when there is a back-facing portal, whose regions then draw over it.
    view.makeMask = back.portal != nullptr;
    // The scene goes through the scene target whenever there is an incoming mask or a front-facing
    // portal was found, so it can be composited with the blend.
    view.toSceneTarget = mask != nullptr || frontFound;
    view.underground = underground;
    return RenderRegionView(renderer, view);
}

RenderTexture* GraphicsPortalRenderer::RenderRegionView(GraphicsNormalRenderer& renderer, const RegionView& view)
{
    // No render surface is given, and the region's underground flag goes into the final parameter.
    return renderer.Render(canvas_, view.blend, view.blendTexture, view.makeMask, view.toSceneTarget, nullptr,
                           view.underground);
}

} // namespace GAME
