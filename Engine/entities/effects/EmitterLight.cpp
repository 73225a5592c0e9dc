/*
 * Turns an emitter's light into a point light for the scene renderer. AddToScene returns early
 * while the light is disabled, or when a sphere of the light's radius around the position the
 * emitter set misses the frustum. Otherwise it scales the colour by the intensity, places the
 * light by a translation to that position and hands it to the renderer.
 */
#include "entities/effects/EmitterLight.h"

#include "core/Engine.h"
#include "core/math/Frustum.h"
#include "core/math/Sphere.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "world/coords/WorldCoords.h"

namespace GAME {

namespace {

constexpr float kDebugSphereRadius = 0.25f;

bool UseLowQualityLighting()
{
    // With no engine or no graphics engine, lighting counts as full quality, so shadows follow the
    // light's own setting.
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr && graphics->UseLowQualityLighting();
}

} // namespace

void EmitterLight::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    if (!IsEnabled())
        return;
    const Vec3& position = position_.GetRegionPosition();
    if (frustum != nullptr && !Sphere(position, GetRadius()).IntersectsFrustum(*frustum))
        return;
    const Color& colour = GetColor();
    const float intensity = GetIntensity();
    GraphicsLight light;
    light.SetType(GraphicsLight::TYPE_POINT);
    // Intensity scales only red, green and blue: colour (1, 0.5, 0) at intensity 2 gives (2, 1, 0,
    // 1).
    light.SetColor(Color(colour.r * intensity, colour.g * intensity, colour.b * intensity, 1.0f));
    light.SetObjectToWorldCoords(WorldCoords::Translation(position_));
    light.SetRadius(GetRadius());
    light.SetCastsShadows(GetShadowCasting() && !UseLowQualityLighting());
    renderer.AddLight(light);
    if (renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_BOUNDING_BOXES))
        DebugRenderManager::Get()->RenderSphere(position_.GetRegion(), Sphere(position, kDebugSphereRadius), colour);
}

} // namespace GAME
