#pragma once

#include "core/EngineApi.h"
#include "core/math/Frustum.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/threads/Timer.h"
#include "graphics/Viewport.h"
#include "graphics/scene/Camera.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldFrustum.h"
#include "world/coords/WorldRay.h"
#include "world/coords/WorldVec3.h"

namespace GAME {

class Region;

// The base of a host's game cameras: an orbit camera that follows the target its subclass names,
// at a yaw, pitch and distance from it, optionally easing towards where it should be, and that
// turns its plain camera (in the target region's coordinates) into region-aware answers: picking
// rays, image points, projections and frusta. It also places the sound listener. Every answer
// takes the target's region as the camera's region.
//
// Angles are in radians, distances in world units. Setters store the value only. Main thread.
class GAME_API WorldCamera {
public:
    // Smoothing eases towards a view position closer than this; a farther one is jumped to.
    static constexpr float kSmoothingReach = 10.0f;

    WorldCamera();
    virtual ~WorldCamera() = default;

    // Computes the view and sets the plain camera: the view position (eased when an
    // acceleration is set, then moved by the camera offset) looking at the target with +y up.
    // Nothing happens to the frame while there is no target.
    virtual void Update();
    // What the camera follows; a point without a region means there is no target.
    virtual WorldVec3 GetTargetPosition() const = 0;
    // Where the camera wants to be: the target moved by GetOffsetFromTarget in its region.
    virtual WorldVec3 CalculateViewPosition(const WorldVec3& target);
    // The subclass's handling of input, run by UpdateFromInput.
    virtual void ProcessInput() = 0;
    void UpdateFromInput() { ProcessInput(); }

    float GetCameraDistance() const { return distance_; }
    void SetCameraDistance(float distance) { distance_ = distance; }
    float GetDistance() const { return distance_; }
    float GetCameraYaw() const { return yaw_; }
    void SetCameraYaw(float yaw) { yaw_ = yaw; }
    float GetCameraPitch() const { return pitch_; }
    void SetCameraPitch(float pitch) { pitch_ = pitch; }
    float GetCameraFOV() const { return fov_; }
    void SetCameraFOV(float fov) { fov_ = fov; }
    float GetCameraNearPlane() const { return nearPlane_; }
    void SetCameraNearPlane(float distance) { nearPlane_ = distance; }
    float GetCameraFarPlane() const { return farPlane_; }
    void SetCameraFarPlane(float distance) { farPlane_ = distance; }
    // The host's defaults, kept for it; the pitch default is in degrees.
    float GetCameraDistanceDefault() const { return distanceDefault_; }
    void SetCameraDistanceDefault(float distance) { distanceDefault_ = distance; }
    float GetCameraPitchDefault() const { return pitchDefault_; }
    void SetCameraPitchDefault(float degrees) { pitchDefault_ = degrees; }
    // The share of the way to the wanted view position covered each update; 0 jumps there.
    void SetAcceleration(float acceleration) { acceleration_ = acceleration; }

    const Camera& GetRegionCamera() const { return regionCamera_; }
    void SetRegionCamera(const Camera& camera) { regionCamera_ = camera; }

    // (cos pitch sin yaw, sin pitch, cos pitch cos yaw) times the distance.
    Vec3 GetOffsetFromTarget() const;
    // The target's region; null without a target.
    Region* GetRegion() const;
    WorldCoords GetCoords() const;
    WorldVec3 GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;
    WorldRay GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;
    // A point of any region, in viewport pixels.
    Vec2 Project(const WorldVec3& point, const Viewport& viewport) const;
    Frustum GetRegionFrustum(const Viewport& viewport) const;
    WorldFrustum GetFrustum(const Viewport& viewport) const;
    WorldFrustum GetSubFrustum(const Vec2& a, const Vec2& b, float farDistance, const Viewport& viewport) const;
    WorldFrustum GetSubFrustum(const Vec2& a, const Vec2& b, const Viewport& viewport) const;

    // Puts the engine's sound listener at the target, raised by the sound manager's camera lerp,
    // facing the camera's horizontal direction; nothing without a target or a sound manager.
    void SetListenerPosition();

protected:
    SystemTimer& GetZoomTimer() { return zoomTimer_; }
    Vec3& GetCameraOffset() { return offset_; }
    const Vec3& GetCameraOffset() const { return offset_; }

private:
    float distanceDefault_ = 40.0f;
    float pitchDefault_ = 40.0f;
    float distance_ = 40.0f;
    float yaw_;
    float pitch_;
    float fov_;
    float farPlane_ = 750.0f;
    float nearPlane_ = 1.0f;
    Vec3 offset_;
    Camera regionCamera_;
    SystemTimer zoomTimer_;
    float acceleration_ = 0.0f;
};

} // namespace GAME
