/*
 * Builds and draws one light's shadow map for a region. Receiving surfaces come in through
 * AddSurface, which grows their bounds both in the region's space and in the light frame set up by
 * the constructor. RenderDirectional clips the view frustum to the receivers' box and sweeps it
 * towards the light. It caps that volume at the nearest caster, fits a projection to the volume's
 * corners by the chosen algorithm, and draws the entities inside. RenderPoint instead draws
 * everything within the light's radius, looking from the light along one axis.
 */
#include "graphics/lighting/GraphicsShadowMap.h"

#include "core/Engine.h"
#include "core/math/MathUtil.h"
#include "entities/Actor.h"
#include "entities/Entity.h"
#include "entities/EntityListType.h"
#include "graphics/ConvexGeometry.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/device/RenderTexture.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/lighting/GraphicsShadowMapRenderer.h"
#include "graphics/lighting/ShadowMapFit.h"
#include "graphics/scene/Camera.h"
#include "platform/InputDevice.h"
#include "world/regions/Region.h"

#include <array>
#include <cmath>
#include <limits>

namespace GAME {

namespace {

// Seeds the bounds so that the first Min or Max taken replaces them outright.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

GraphicsEngine* Graphics()
{
    // Null without an engine; each caller below checks before use.
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// An entity the engine's render filter rejects casts no shadow either.
bool IsRendered(const Entity& entity)
{
    // Without an engine no filter applies and every entity passes.
    return gEngine == nullptr || gEngine->PassesEntityRenderFilter(entity);
}

// A frame looking along a direction with y as near to up as the direction allows; a direction
// straight up or down takes z as its up instead of giving no frame.
Coords LookAlong(const Vec3& origin, const Vec3& direction)
{
    const Vec3 d = direction.Unit();
    // Example: a light shining straight down gives d = (0,-1,0). |d.y| = 1 exceeds 0.999, so z
    // becomes up, since y would lie along the direction itself.
    const Vec3 up = std::fabs(d.y) > 0.999f ? Vec3(0.0f, 0.0f, 1.0f) : Vec3(0.0f, 1.0f, 0.0f);
    return Coords::LookInDirection(origin, d, up);
}

// A renderer with the graphics engine's terrain, grid tiles and meshes, and nothing that throws
// no shadow.
void Configure(GraphicsShadowMapRenderer& renderer)
{
    // Without a graphics engine, terrain, grid tiles and meshes keep the renderer's own settings.
    // The five disables below apply either way.
    if (GraphicsEngine* graphics = Graphics()) {
        renderer.EnableTerrain(graphics->IsTerrainEnabled());
        renderer.EnableGridTiles(graphics->AreGridTilesEnabled());
        renderer.EnableMeshes(graphics->AreMeshesEnabled());
        renderer.SetGenerationId(graphics->GetGenerationId());
    }
    renderer.EnableGrass(false);
    renderer.EnableEffects(false);
    renderer.EnableDecals(false);
    renderer.EnableWater(false);
    renderer.EnableBoundingBoxes(false);
}

bool ShadowDebugStatistics()
{
    const GraphicsEngine* graphics = Graphics();
    // Both shadow debugging and statistics must be on for the directional map to print its plane
    // count and matrix.
    return graphics != nullptr && graphics->GetShadowDebugging() && graphics->AreStatsEnabled();
}

Viewport SurfaceViewport(const RenderSurface& surface)
{
    // The texture's size is preferred, falling back to the surface's own when it has no texture.
    const RenderTexture* texture = surface.GetTexture();
    return texture != nullptr ? Viewport(0, 0, texture->GetWidth(), texture->GetHeight())
                              : Viewport(0, 0, surface.GetWidth(), surface.GetHeight());
}

// The smallest distance along a direction of a box's points.
float NearestAlong(const ABBox& box, const Vec3& direction)
{
    // The centre's projection less the box's half-width along the direction. Example: centre
    // (0,5,0), extents (1,2,1), direction (0,-1,0) give -5 - 2 = -7, which is the projection of
    // the top face at y = 7.
    return Dot(box.center, direction) - (std::fabs(box.extents.x * direction.x) +
                                         std::fabs(box.extents.y * direction.y) +
                                         std::fabs(box.extents.z * direction.z));
}

} // namespace

GraphicsShadowMap::GraphicsShadowMap(const GraphicsLight& light, Region* region)
    : light_(light), region_(region), lightMin_(kInfinity, kInfinity, kInfinity),
      lightMax_(-kInfinity, -kInfinity, -kInfinity), sceneMin_(kInfinity, kInfinity, kInfinity),
      sceneMax_(-kInfinity, -kInfinity, -kInfinity)
{
    const WorldCoords& frame = light.GetObjectToWorldCoords();
    // A directional light's frame sits at the origin with z along the light's -z axis. Any other
    // light with a region is only translated to its position there, keeping the region's axes.
    // Without a region the frame stays default-constructed.
    if (light.GetType() == GraphicsLight::TYPE_DIRECTIONAL)
        lightToScene_ = LookAlong(Vec3(), -frame.GetZAxis());
    else if (region != nullptr)
        lightToScene_ = Coords::Translation(region->GetRelativePosition(frame.GetOrigin()));
    // AddSurface reads sceneToLight_ for every box, so the inverse is taken once here.
    sceneToLight_ = lightToScene_.Inverse();
}

bool GraphicsShadowMap::AddSurface(const RenderablePass& pass)
{
    const ABBox& box = pass.boundingBox;
    // A box that is not finite would make every bound infinite: it is refused before it
    // touches any of them.
    if (!box.center.IsFinite() || !box.extents.IsFinite())
        return false;
    // The centre maps into light space exactly; the extents cannot, since the box turns.
    const Vec3 centre = sceneToLight_.TransformPoint(box.center);
    const Vec3 axes[3] = {sceneToLight_.xAxis, sceneToLight_.yAxis, sceneToLight_.zAxis};
    Vec3 extent;
    // Each light-space half-extent sums the box's extents weighted by one absolute row of the
    // rotation. This gives the half-size of the rotated box's axis-aligned bound; with an identity
    // rotation it is the box's own extents.
    for (int axis = 0; axis < 3; ++axis) {
        // Row `axis` of the rotation into light space.
        const Vec3 row(axes[0][axis], axes[1][axis], axes[2][axis]);
        extent[axis] = std::fabs(row.x * box.extents.x) + std::fabs(row.y * box.extents.y) +
                       std::fabs(row.z * box.extents.z);
    }
    lightMin_ = Min(lightMin_, centre - extent);
    lightMax_ = Max(lightMax_, centre + extent);
    // The scene bounds stay axis-aligned in the region's space; BuildCasterVolume turns them into
    // six planes.
    sceneMin_ = Min(sceneMin_, box.center - box.extents);
    sceneMax_ = Max(sceneMax_, box.center + box.extents);
    surfaces_.push_back(pass);
    return true;
}

void GraphicsShadowMap::BuildCasterVolume(const Frustum& viewFrustum)
{
    // The receivers' box clips the view frustum, so only space both in view and around handed-in
    // surfaces bounds the volume.
    std::vector<Plane> planes = viewFrustum.planes;
    // Each pair of planes bounds one axis at sceneMin_ and sceneMax_.
    planes.push_back(Plane(Vec3(1, 0, 0), -sceneMin_.x));
    planes.push_back(Plane(Vec3(-1, 0, 0), sceneMax_.x));
    planes.push_back(Plane(Vec3(0, 1, 0), -sceneMin_.y));
    planes.push_back(Plane(Vec3(0, -1, 0), sceneMax_.y));
    planes.push_back(Plane(Vec3(0, 0, 1), -sceneMin_.z));
    planes.push_back(Plane(Vec3(0, 0, -1), sceneMax_.z));
    // Whatever lies between the volume and the light can throw a shadow into it: the volume is
    // swept back against the light's travel, towards the light (the light-to-scene z axis).
    casterVolume_.planes = ExtrudePlanes(planes, ShineDirection());
}

bool GraphicsShadowMap::RenderDirectional(GraphicsCanvas& canvas, const Camera& camera, const Frustum& viewFrustum,
                                          Algorithm algorithm, RenderSurface* surface, Mat4& worldToShadow)
{
    if (surface == nullptr)
        return false;
    // Any other algorithm draws nothing and leaves worldToShadow untouched.
    if (algorithm != ALGORITHM_ORTHOGRAPHIC && algorithm != ALGORITHM_LIGHT_SPACE_PERSPECTIVE &&
        algorithm != ALGORITHM_TRAPEZOID)
        return false;
    GraphicsShadowMapRenderer renderer(light_, region_);
    Configure(renderer);
    // Reset on each call. With no surfaces the map is drawn with this matrix, and worldToShadow
    // holds ShadowClipToTexture alone.
    fitted_ = Mat4();
    worldToShadow = ShadowClipToTexture();

    // Without surfaces nothing is gathered and the map is rendered with no entities.
    if (!surfaces_.empty()) {
        BuildCasterVolume(viewFrustum);
        std::vector<Entity*> entities;
        if (region_ != nullptr)
            region_->GetEntitiesInFrustum(entities, casterVolume_, false, ENTITY_LIST_INITIALIZED);

        // The near limit: nothing nearer the light than the nearest caster needs the map's depth.
        const Vec3 shine = ShineDirection();
        float nearest = kInfinity;
        // Only visible actors that cast shadows set the near limit. Every entity in the volume
        // that passes the render filter is still drawn below.
        for (Entity* entity : entities) {
            Region* entityRegion = entity->GetRegion();
            if (entityRegion == nullptr || !entity->IsA(Actor::classInfo) || !entity->GetVisibility() ||
                !static_cast<const Actor*>(entity)->GetCastsShadows())
                continue;
            ABBox box = entity->GetRegionBoundingBox();
            // Boxes of entities in other regions are carried into region_'s space. Only the centre
            // moves, so the extents keep the entity region's axes.
            if (region_ != nullptr)
                box.center = region_->GetRelativeTransformation(entityRegion).TransformPoint(box.center);
            nearest = std::min(nearest, NearestAlong(box, shine));
        }
        // When no caster is found, the receivers' box sets the near limit instead.
        if (nearest == kInfinity)
            nearest = NearestAlong(ABBox((sceneMin_ + sceneMax_) * 0.5f, (sceneMax_ - sceneMin_) * 0.5f), shine);
        // The cap faces along the shine direction at the nearest distance. A non-finite nearest
        // adds no cap.
        if (std::isfinite(nearest))
            casterVolume_.planes.push_back(Plane(shine, -nearest));
        // A non-finite plane would give non-finite corners. The map is skipped instead, with
        // worldToShadow left at ShadowClipToTexture.
        for (const Plane& plane : casterVolume_.planes) {
            if (!std::isfinite(plane.d) || !plane.normal.IsFinite())
                return false;
        }

        std::array<Vec3, kMaxVolumeCorners> corners;
        // Only the first count corners are passed to the fit.
        const unsigned count = GetConvexVertices(corners.data(), kMaxVolumeCorners, casterVolume_.planes);
        const std::span<const Vec3> points(corners.data(), count);
        const Vec3 eye = camera.GetCoords().origin;
        const Vec3 view = camera.GetCoords().zAxis;
        bool fittedOk = false;
        float eta = 0.0f;
        switch (algorithm) {
        case ALGORITHM_ORTHOGRAPHIC: fittedOk = FitOrthographicShadow(points, shine, fitted_); break;
        case ALGORITHM_LIGHT_SPACE_PERSPECTIVE:
            fittedOk = FitLightSpacePerspectiveShadow(points, eye, view, shine, fitted_);
            break;
        case ALGORITHM_TRAPEZOID: {
            InputDevice* input = gEngine != nullptr ? gEngine->GetInputDevice() : nullptr;
            const bool frozen = input != nullptr && input->IsKeyDown(InputDevice::KEY_CAPS_LOCK);
            // Holding caps lock keeps the eye and direction of the last unfrozen frame, so the
            // fitted trapezoid stays put while the camera moves. The first call always takes the
            // camera's.
            if (!hasTrapezoidView_ || !frozen) {
                trapezoidView_ = {eye, view};
                hasTrapezoidView_ = true;
            }
            fittedOk = FitTrapezoidShadow(points, trapezoidView_.eye, trapezoidView_.direction, shine, kTrapezoidFocus,
                                          fitted_, &eta);
            if (fittedOk && gEngine != nullptr && Graphics() != nullptr && Graphics()->AreStatsEnabled())
                gEngine->AddStatisticText("eta = %f", eta);
            break;
        }
        }
        if (!fittedOk)
            return false;
        // Maps points through the fitted projection, then from clip space into the map's texture
        // space.
        worldToShadow = ShadowClipToTexture() * fitted_;

        for (Entity* entity : entities) {
            Region* entityRegion = entity->GetRegion();
            if (entityRegion == nullptr || !IsRendered(*entity))
                continue;
            renderer.AddRegionToScene(entityRegion);
            entity->AddToScene(renderer, nullptr);
        }

        if (ShadowDebugStatistics()) {
            gEngine->AddStatisticText("Directional shadow: %d planes in frustum.",
                                      static_cast<int>(casterVolume_.planes.size()));
            for (int row = 0; row < 4; ++row) {
                gEngine->AddStatisticText(row == 0 ? " matrix: <%.4f, %.4f, %.4f, %.4f>"
                                                   : "         <%.4f, %.4f, %.4f, %.4f>",
                                          worldToShadow.At(row, 0), worldToShadow.At(row, 1),
                                          worldToShadow.At(row, 2), worldToShadow.At(row, 3));
            }
        }
    }

    // fitted_ is the matrix the map is drawn with; worldToShadow differs only by the
    // clip-to-texture step.
    renderer.SetWorldToScreenMatrix(fitted_, SurfaceViewport(*surface));
    renderer.Render(canvas, surface, GraphicsShadowMapRenderer::ShadowStyle());
    return true;
}

bool GraphicsShadowMap::RenderPoint(GraphicsCanvas& canvas, const Vec3& axis, RenderSurface* surface,
                                    Mat4& worldToShadow)
{
    if (surface == nullptr)
        return false;
    GraphicsShadowMapRenderer renderer(light_, region_);
    Configure(renderer);
    // The light's origin in region_'s space, or the origin without a region.
    const Vec3 position = region_ != nullptr ? region_->GetRelativePosition(light_.GetObjectToWorldCoords().GetOrigin())
                                             : Vec3();
    Coords frame;
    frame.origin = position;
    // The map looks along -axis as its y. When that unit is not finite, y falls back to +y.
    frame.yAxis = (-axis).Unit();
    if (!frame.yAxis.IsFinite())
        frame.yAxis = Vec3(0.0f, 1.0f, 0.0f);
    // The helper axis is x unless y lies within about 26 degrees of it (|y.x| ≥ 0.9), in which
    // case it is z. This keeps the cross product away from zero.
    const Vec3 other = std::fabs(frame.yAxis.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f);
    frame.zAxis = Cross(other, frame.yAxis).Unit();
    // y and z are unit and at right angles, so x needs no normalising.
    frame.xAxis = Cross(frame.yAxis, frame.zAxis);
    const Mat4 view = Mat4::FromCoords(frame.Inverse());
    renderer.SetWorldToScreenMatrix(view, SurfaceViewport(*surface));

    std::vector<Entity*> entities;
    if (region_ != nullptr)
        region_->GetEntitiesInSphere(entities, Sphere(position, light_.GetRadius()), false, ENTITY_LIST_INITIALIZED);
    for (Entity* entity : entities) {
        Region* entityRegion = entity->GetRegion();
        if (entityRegion == nullptr || !IsRendered(*entity))
            continue;
        renderer.AddRegionToScene(entityRegion);
        entity->AddToScene(renderer, nullptr);
    }
    // An empty map is cleared all the same, so that no earlier light's depth is read as this
    // one's.
    renderer.Render(canvas, surface, GraphicsShadowMapRenderer::PointShadowStyle());
    // For the point map, worldToShadow is the view matrix alone, without the clip-to-texture step.
    worldToShadow = view;
    return true;
}

void GraphicsShadowMap::DebugStatistics() const
{
    if (gEngine == nullptr)
        return;
    gEngine->AddStatisticText("numSurfaces = %d", GetNumSurfaces());
    // Sizes of the light-space bounds. With no surfaces added they print as negative infinity.
    gEngine->AddStatisticText("xSize       = %f", lightMax_.x - lightMin_.x);
    gEngine->AddStatisticText("ySize       = %f", lightMax_.y - lightMin_.y);
}

void GraphicsShadowMap::DrawLabels(const char* text, const Color& colour) const
{
    DebugRenderManager* debug = DebugRenderManager::Get();
    if (debug == nullptr)
        return;
    // One label at the centre of each surface's box, in region_'s space.
    for (const RenderablePass& pass : surfaces_)
        debug->RenderText(text, region_, pass.boundingBox.center, colour);
}

} // namespace GAME
