#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/Mat4.h"
#include "core/math/Ray.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "graphics/Viewport.h"

#include <cstdint>
#include <vector>

namespace GAME {

enum CameraType : std::int32_t {
    CAMERA_PERSPECTIVE = 0,
    CAMERA_ORTHOGRAPHIC = 1,
};

// A view: where the eye is, which way it looks and the shape of the view volume. Camera space
// looks along +z with +y up in the image and +x towards the image's left. Normalised image
// coordinates run from (0, 0) at the viewport's top left to (1, 1) at its bottom right. A far
// distance of +infinity means no far plane.
//
// The answers that depend on the screen's shape take the viewport and use its aspect ratio
// (perspective) or its pixel size. No setter checks its value: a near distance equal to the far
// one, or a point at or behind the eye, gives infinite or undefined projections. A type other
// than perspective and orthographic is accepted and makes the projections neutral (a zero image
// point, frusta without planes, an untouched matrix).
//
// Plain value, copied wherever it is kept; any thread.
class GAME_API Camera {
public:
    Camera() = default;

    CameraType GetType() const { return type_; }
    void SetType(CameraType type) { type_ = type; }
    // Full vertical field of view in radians (perspective).
    float GetFOV() const { return fov_; }
    void SetFOV(float fov) { fov_ = fov; }
    // Size of the view volume in world units (orthographic).
    void SetWidth(float width) { width_ = width; }
    void SetHeight(float height) { height_ = height; }
    const Coords& GetCoords() const { return coords_; }
    void SetCoords(const Coords& coords) { coords_ = coords; }
    float GetNearPlane() const { return nearPlane_; }
    void SetNearPlane(float distance) { nearPlane_ = distance; }
    float GetFarPlane() const { return farPlane_; }
    void SetFarPlane(float distance) { farPlane_ = distance; }
    // Extra horizontal stretch of the matrix and the frusta, on top of the viewport's aspect.
    float GetCameraAspect() const { return cameraAspect_; }
    void SetCameraAspect(float aspect) { cameraAspect_ = aspect; }

    // Camera space to the screen, for column vectors; depth runs from 0 at the near plane to 1
    // at the far plane after the divide.
    void GetCameraToScreenMatrix(Mat4& out, const Viewport& viewport) const;
    // A point of the camera's region in viewport pixels, relative to the viewport's top left.
    Vec2 Project(const Vec3& point, const Viewport& viewport) const;
    Vec2 ProjectToImageSpace(const Vec3& point, const Viewport& viewport) const;
    // The point of the image plane one unit ahead of the eye behind a normalised image point.
    Vec3 GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;
    // A picking ray with a unit direction.
    Ray GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;

    // The view volume behind the image rectangle of corners a and b (either order), in the
    // camera's region space: a perspective one has no near plane, and a far plane unless the
    // distance is infinite.
    Frustum GetSubFrustum(const Vec2& a, const Vec2& b, float farDistance, const Viewport& viewport) const;
    Frustum GetSubFrustum(const Vec2& a, const Vec2& b, const Viewport& viewport) const;
    Frustum GetFrustum(const Viewport& viewport) const;
    // The smallest image-aligned sub-frustum holding every box moved by the offset; the whole
    // frustum without boxes.
    Frustum GetMinFrustum(const Viewport& viewport, const Vec3& offset, const std::vector<ABBox>& boxes) const;

private:
    // The point in camera space.
    Vec3 ToCamera(const Vec3& point) const;
    // The point on the image as -1..1 across the view volume: +1 at the camera's +x and +y side.
    bool GetScreenScale(const Vec3& point, const Viewport& viewport, float& sx, float& sy) const;

    CameraType type_ = CAMERA_PERSPECTIVE;
    Coords coords_;
    float fov_ = 60.0f * 0.017453292f;
    float width_ = 1.0f;
    float height_ = 1.0f;
    float nearPlane_ = 1.0f;
    float farPlane_ = 100.0f;
    float cameraAspect_ = 1.0f;
};

} // namespace GAME
