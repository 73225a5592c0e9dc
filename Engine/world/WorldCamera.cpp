/*
 * Places the plain camera each frame and wraps its answers with the region of the target the
 * subclass names. Update builds the view from yaw, pitch and distance around the target, eases
 * towards it when an acceleration is set and the gap is under kSmoothingReach, then shifts it by
 * the camera offset. Every query reads the frame the last Update set and labels it with the
 * current target's region, so they assume the target has not changed region since.
 */
#include "world/WorldCamera.h"

#include "core/Engine.h"
#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "platform/SoundManager.h"
#include "world/regions/Region.h"

#include <cmath>

namespace GAME {

// pitch_ reads pitchDefault_, which is declared earlier in the class and so already holds 40
// degrees; the member order must stay that way.
WorldCamera::WorldCamera()
    : yaw_(DegreesToRadians(50.0f)), pitch_(DegreesToRadians(pitchDefault_)), fov_(DegreesToRadians(30.0f))
{
    zoomTimer_.Reset();
    zoomTimer_.Update();
}

Vec3 WorldCamera::GetOffsetFromTarget() const
{
    // across is the horizontal share of the distance: pitch 0, yaw 0, distance 40 gives (0, 0,
    // 40); pitch 90 degrees gives (0, 40, 0), straight above.
    const float across = std::cos(pitch_);
    return Vec3(across * std::sin(yaw_), std::sin(pitch_), across * std::cos(yaw_)) * distance_;
}

WorldVec3 WorldCamera::CalculateViewPosition(const WorldVec3& target)
{
    return WorldVec3(target.GetRegion(), target.GetRegionPosition() + GetOffsetFromTarget());
}

void WorldCamera::Update()
{
    regionCamera_.SetFOV(fov_);
    regionCamera_.SetFarPlane(farPlane_);
    regionCamera_.SetNearPlane(nearPlane_);
    const WorldVec3 target = GetTargetPosition();
    Region* const region = target.GetRegion();
    if (region == nullptr)
        return;

    WorldVec3 view = CalculateViewPosition(target);
    // With acceleration 0.25, a wanted view 8 units from the current origin moves the camera 2
    // units this update; one 12 units away is jumped to, and a zero gap leaves the view as
    // computed.
    if (acceleration_ != 0.0f) {
        const WorldVec3 current(region, regionCamera_.GetCoords().origin);
        const Vec3 delta = view - current;
        const float length = delta.Length();
        if (length > 0.0f && length < kSmoothingReach) {
            view = current;
            view.Translate(delta * acceleration_, false);
        }
    }
    // The offset is added after easing, so it is never smoothed.
    view.TranslateInRegion(offset_);
    // Easing or the subclass may leave the view in another region (through a portal): the frame
    // is built in the target's region, where the camera's coordinates live.
    view.MakeRelative(region);
    regionCamera_.SetCoords(Coords::LookAt(view.GetRegionPosition(), target.GetRegionPosition(), Vec3(0.0f, 1.0f, 0.0f)));
}

Region* WorldCamera::GetRegion() const
{
    return GetTargetPosition().GetRegion();
}

WorldCoords WorldCamera::GetCoords() const
{
    return WorldCoords(GetRegion(), regionCamera_.GetCoords());
}

WorldVec3 WorldCamera::GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    return WorldVec3(GetRegion(), regionCamera_.GetImagePoint(imagePoint, viewport));
}

WorldRay WorldCamera::GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    const Vec3 eye = regionCamera_.GetCoords().origin;
    // Unit direction from the eye through the image point, both in the target region's
    // coordinates.
    const Vec3 direction = (regionCamera_.GetImagePoint(imagePoint, viewport) - eye).Unit();
    return WorldRay(WorldVec3(GetRegion(), eye), direction);
}

Vec2 WorldCamera::Project(const WorldVec3& point, const Viewport& viewport) const
{
    const Region* region = GetRegion();
    // Without a target, the point's own region coordinates are used as they are.
    const Vec3 inRegion = region != nullptr ? region->GetRelativePosition(point) : point.GetRegionPosition();
    return regionCamera_.Project(inRegion, viewport);
}

Frustum WorldCamera::GetRegionFrustum(const Viewport& viewport) const
{
    return regionCamera_.GetFrustum(viewport);
}

WorldFrustum WorldCamera::GetFrustum(const Viewport& viewport) const
{
    return WorldFrustum(GetRegion(), GetRegionFrustum(viewport));
}

WorldFrustum WorldCamera::GetSubFrustum(const Vec2& a, const Vec2& b, float farDistance,
                                        const Viewport& viewport) const
{
    return WorldFrustum(GetRegion(), regionCamera_.GetSubFrustum(a, b, farDistance, viewport));
}

WorldFrustum WorldCamera::GetSubFrustum(const Vec2& a, const Vec2& b, const Viewport& viewport) const
{
    return WorldFrustum(GetRegion(), regionCamera_.GetSubFrustum(a, b, viewport));
}

void WorldCamera::SetListenerPosition()
{
    SoundManager* sound = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
    WorldVec3 ears = GetTargetPosition();
    if (sound == nullptr || ears.GetRegion() == nullptr)
        return;
    ears.TranslateInRegion(Vec3(0.0f, sound->GetCameraLerp(), 0.0f));
    sound->SetEarsPosition(ears);
    Vec3 forward = regionCamera_.GetCoords().zAxis;
    // Flattened so the listener faces horizontally whatever the pitch.
    forward.y = 0.0f;
    // The sound layer's listener takes the horizontal view direction first and "up" as (0, -1, 0).
    sound->SetEarsOrientation(forward.Unit(), Vec3(0.0f, -1.0f, 0.0f));
}

} // namespace GAME
