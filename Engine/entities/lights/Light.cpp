/*
 * Implements the placed point light. Load reads its radius, colour and shadow flag from a record.
 * InitialUpdate registers it with the editor filter in editor mode and sizes its box. Each frame,
 * AddToScene builds a GraphicsLight from the current fields, and GetIntersection lets rays pick it
 * in the editor. The flag inEditorFilter_ is shared by InitialUpdate, OnDestroy and the
 * destructor, so the filter entry is removed at most once.
 */
#include "entities/lights/Light.h"

#include "core/Engine.h"
#include "core/math/Frustum.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"
#include "data/database/LoadTable.h"
#include "entities/editor/EditorFilter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/scene/GraphicsSceneRenderer.h"

#include <cmath>

namespace GAME {

GAME_DEFINE_CLASS(Light, Entity)

namespace {

constexpr float kDebugSphereRadius = 0.25f;

bool IsEditorMode()
{
    return gEngine != nullptr && gEngine->IsEditorMode();
}

bool UseLowQualityLighting()
{
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr && graphics->UseLowQualityLighting();
}

} // namespace

Light::~Light()
{
    LeaveEditorFilter();
}

void Light::Load(const LoadTable& table)
{
    radius_ = table.GetFloat("radius", 0.0f);
    colour_.r = table.GetFloat("color.r", 0.0f);
    colour_.g = table.GetFloat("color.g", 0.0f);
    colour_.b = table.GetFloat("color.b", 0.0f);
    castsShadows_ = table.GetBool("castsShadows", false);
}

void Light::SetIntensity(float intensity)
{
    // A value of 1.5 is stored as 1, and a value of -0.2 is stored as 0.
    if (intensity <= 0.0f)
        intensity_ = 0.0f;
    else if (intensity >= 1.0f)
        intensity_ = 1.0f;
    else
        intensity_ = intensity;
}

void Light::SetRadius(float radius)
{
    radius_ = radius;
    UpdateBoundingBox();
}

void Light::UpdateBoundingBox()
{
    const Vec3 position = GetCoords().GetRegionCoords().origin;
    // A radius of 10 at the origin gives a box from -10 to 10 on each axis.
    SetRegionBoundingBox(ABBox(position, Vec3(radius_, radius_, radius_)));
}

void Light::InitialUpdate()
{
    Entity::InitialUpdate();
    // An entity with id 0 is not registered, so inEditorFilter_ stays false and LeaveEditorFilter
    // then does nothing.
    if (IsEditorMode() && GetObjectId() != 0) {
        EditorFilter::Get()->AddFilterObject(GetObjectId(), EditorFilter::EDITOR_FILTER_LIGHT);
        inEditorFilter_ = true;
    }
    UpdateBoundingBox();
}

void Light::OnDestroy()
{
    LeaveEditorFilter();
    Entity::OnDestroy();
}

void Light::LeaveEditorFilter()
{
    if (!inEditorFilter_)
        return;
    // The flag is cleared before removal, so OnDestroy followed by the destructor removes the
    // entry only once.
    inEditorFilter_ = false;
    // At shut-down the filter goes before the objects still queued.
    if (EditorFilter::HasInstantiated())
        EditorFilter::Get()->RemoveFilterObject(GetObjectId());
}

void Light::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    if (!enabled_)
        return;
    const WorldCoords coords = GetCoords();
    const Vec3 position = coords.GetRegionCoords().origin;
    // A null frustum skips culling, so the light is always added.
    if (frustum != nullptr && !Sphere(position, radius_).IntersectsFrustum(*frustum))
        return;

    GraphicsLight light;
    light.SetType(GraphicsLight::TYPE_POINT);
    // Intensity scales the colour. For example, colour (1, 0.5, 0) at intensity 0.5 gives (0.5,
    // 0.25, 0), and alpha is always 1.
    light.SetColor(Color(colour_.r * intensity_, colour_.g * intensity_, colour_.b * intensity_, 1.0f));
    light.SetObjectToWorldCoords(coords);
    light.SetRadius(radius_);
    light.SetShadowIntensity(shadowIntensity_);
    // Shadows need castsShadows_, and under low-quality lighting only forceShadows_ keeps them.
    light.SetCastsShadows(castsShadows_ && (!UseLowQualityLighting() || forceShadows_));
    renderer.AddLight(light);

    if (renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_BOUNDING_BOXES))
        DebugRenderManager::Get()->RenderSphere(GetRegion(), Sphere(position, kDebugSphereRadius), colour_);
}

void Light::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    // The distance is set to Infinity first, so every early return reports a miss.
    if (!IsEditorMode() || surface == 0)
        return;
    const float distance = Sphere(GetCoords().GetRegionCoords().origin, radius_).GetIntersection(ray);
    // A distance that is not finite is treated as a miss.
    if (!std::isfinite(distance))
        return;
    hit.distance = distance;
    hit.point = ray.GetPoint(distance);
}

} // namespace GAME
