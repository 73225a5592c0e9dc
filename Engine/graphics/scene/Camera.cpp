/*
 * Maps points between the camera's region space, camera space and the image for perspective and
 * orthographic cameras, and builds view frusta. Each projection first moves the point into camera
 * space through the inverse of the camera's frame, then scales it by the half field of view or the
 * half volume size. The frustum code builds its planes in camera space and carries them back
 * through the frame at the end. Image x is mirrored against camera x.
 */
#include "graphics/scene/Camera.h"

#include "core/math/MathUtil.h"
#include "core/math/Plane.h"

#include <algorithm>
#include <cmath>

namespace GAME {

Vec3 Camera::ToCamera(const Vec3& point) const
{
    return coords_.Inverse().TransformPoint(point);
}

void Camera::GetCameraToScreenMatrix(Mat4& out, const Viewport& viewport) const
{
    switch (type_) {
    case CAMERA_PERSPECTIVE: {
        // Perspective: negating x puts camera +x on the image's left, row 3 copies camera z into
        // w, and depth after the divide is q(z - near)/z. With near 1 and far 100, q is 100/99, so
        // z = 1 gives 0 and z = 100 gives 1. An infinite far gives q = 1, and depth tends to 1
        // with distance.
        const float t = std::tan(fov_ * 0.5f);
        const float s = viewport.GetAspectRatio() * cameraAspect_;
        const float q = farPlane_ == Infinity ? 1.0f : farPlane_ / (farPlane_ - nearPlane_);
        out = Mat4();
        out.At(0, 0) = -1.0f / (t * s);
        out.At(1, 1) = 1.0f / t;
        out.At(2, 2) = q;
        out.At(2, 3) = -q * nearPlane_;
        out.At(3, 2) = 1.0f;
        out.At(3, 3) = 0.0f;
        return;
    }
    case CAMERA_ORTHOGRAPHIC:
        // Orthographic: x and y are scaled to -1..1 across the volume, depth is z over the far
        // distance with no near offset, and every other entry stays as Mat4() leaves it.
        out = Mat4();
        out.At(0, 0) = -2.0f / width_;
        out.At(1, 1) = 2.0f / height_;
        out.At(2, 2) = 1.0f / farPlane_;
        return;
    default:
        return;
    }
}

bool Camera::GetScreenScale(const Vec3& point, const Viewport& viewport, float& sx, float& sy) const
{
    const Vec3 p = ToCamera(point);
    switch (type_) {
    case CAMERA_PERSPECTIVE: {
        const float t = std::tan(fov_ * 0.5f);
        // Divides by depth. With a 90 degree field of view (t = 1), aspect 2 and camera point (2,
        // 0.5, 2), sx = 2 / (1 * 2 * 2) = 0.5 and sy = 0.5 / 2 = 0.25.
        sx = p.x / (t * p.z * viewport.GetAspectRatio());
        sy = p.y / (t * p.z);
        return true;
    }
    case CAMERA_ORTHOGRAPHIC:
        sx = p.x / (width_ * 0.5f);
        sy = p.y / (height_ * 0.5f);
        return true;
    default:
        sx = sy = 0.0f;
        return false;
    }
}

Vec2 Camera::Project(const Vec3& point, const Viewport& viewport) const
{
    float sx, sy;
    // The return value is not checked. For another camera type both scales are 0, so the point
    // lands at the viewport's centre. With 800 x 600 pixels, sx 0.5 and sy 0.25 give (200, 225).
    GetScreenScale(point, viewport, sx, sy);
    return {static_cast<float>(viewport.width) * (1.0f - sx) * 0.5f,
            static_cast<float>(viewport.height) * (1.0f - sy) * 0.5f};
}

Vec2 Camera::ProjectToImageSpace(const Vec3& point, const Viewport& viewport) const
{
    float sx, sy;
    GetScreenScale(point, viewport, sx, sy);
    return {(1.0f - sx) * 0.5f, (1.0f - sy) * 0.5f};
}

Vec3 Camera::GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    // Inverts the image mapping: image x 0 gives h = 1 (the camera's +x side), and the centre
    // (0.5, 0.5) gives origin + zAxis.
    float h = 1.0f - 2.0f * imagePoint.x;
    float k = 1.0f - 2.0f * imagePoint.y;
    switch (type_) {
    case CAMERA_PERSPECTIVE: {
        const float t = std::tan(fov_ * 0.5f);
        h *= viewport.GetAspectRatio() * t;
        k *= t;
        break;
    }
    case CAMERA_ORTHOGRAPHIC:
        h *= width_ * 0.5f;
        k *= height_ * 0.5f;
        break;
    default:
        return {};
    }
    return coords_.origin + coords_.zAxis + coords_.xAxis * h + coords_.yAxis * k;
}

Ray Camera::GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    const Vec3 point = GetImagePoint(imagePoint, viewport);
    switch (type_) {
    case CAMERA_PERSPECTIVE:
        return {coords_.origin, (point - coords_.origin).Unit()};
    case CAMERA_ORTHOGRAPHIC:
        return {point, coords_.zAxis};
    default:
        return {coords_.origin, coords_.zAxis};
    }
}

Frustum Camera::GetSubFrustum(const Vec2& a, const Vec2& b, float farDistance, const Viewport& viewport) const
{
    Frustum frustum;
    float xScale, yScale;
    switch (type_) {
    case CAMERA_PERSPECTIVE:
        yScale = std::tan(fov_ * 0.5f);
        xScale = yScale * viewport.GetAspectRatio() * cameraAspect_;
        break;
    case CAMERA_ORTHOGRAPHIC:
        xScale = width_ * 0.5f;
        yScale = height_ * 0.5f;
        break;
    default:
        return frustum;
    }
    // Camera-space x and y of the two corners, at depth 1 for perspective. Taking min and max lets
    // a and b come in any order and absorbs the mirrored x.
    const float xa = (1.0f - 2.0f * a.x) * xScale;
    const float xb = (1.0f - 2.0f * b.x) * xScale;
    const float ya = (1.0f - 2.0f * a.y) * yScale;
    const float yb = (1.0f - 2.0f * b.y) * yScale;
    const float xmin = std::min(xa, xb), xmax = std::max(xa, xb);
    const float ymin = std::min(ya, yb), ymax = std::max(ya, yb);

    std::vector<Plane>& planes = frustum.planes;
    if (type_ == CAMERA_PERSPECTIVE) {
        // The side planes pass through the eye, unless the rectangle has no extent across them:
        // then they stand parallel to the view direction.
        const Vec3 eye;
        // A single picked point (a equal to b) has no extent either way, so all four side planes
        // come out parallel to +z.
        if (ymax - ymin > 0.0f) {
            planes.push_back(Plane::FromPoints(eye, {xmax, ymin, 1.0f}, {xmax, ymax, 1.0f}));
            planes.push_back(Plane::FromPoints(eye, {xmin, ymax, 1.0f}, {xmin, ymin, 1.0f}));
        } else {
            planes.push_back({{-1.0f, 0.0f, 0.0f}, xmax});
            planes.push_back({{1.0f, 0.0f, 0.0f}, -xmin});
        }
        if (xmax - xmin > 0.0f) {
            planes.push_back(Plane::FromPoints(eye, {xmax, ymax, 1.0f}, {xmin, ymax, 1.0f}));
            planes.push_back(Plane::FromPoints(eye, {xmin, ymin, 1.0f}, {xmax, ymin, 1.0f}));
        } else {
            planes.push_back({{0.0f, -1.0f, 0.0f}, ymax});
            planes.push_back({{0.0f, 1.0f, 0.0f}, -ymin});
        }
        if (farDistance != Infinity)
            planes.push_back({{0.0f, 0.0f, -1.0f}, farDistance});
    } else {
        planes = {{{-1.0f, 0.0f, 0.0f}, xmax},        {{1.0f, 0.0f, 0.0f}, -xmin},
                  {{0.0f, -1.0f, 0.0f}, ymax},        {{0.0f, 1.0f, 0.0f}, -ymin},
                  {{0.0f, 0.0f, -1.0f}, farDistance}, {{0.0f, 0.0f, 1.0f}, -nearPlane_}};
    }
    frustum.Transform(coords_);
    return frustum;
}

Frustum Camera::GetSubFrustum(const Vec2& a, const Vec2& b, const Viewport& viewport) const
{
    return GetSubFrustum(a, b, farPlane_, viewport);
}

Frustum Camera::GetFrustum(const Viewport& viewport) const
{
    return GetSubFrustum({0.0f, 0.0f}, {1.0f, 1.0f}, farPlane_, viewport);
}

Frustum Camera::GetMinFrustum(const Viewport& viewport, const Vec3& offset, const std::vector<ABBox>& boxes) const
{
    // Low starts above and high below every image point, so the first corner sets both. With no
    // boxes they stay at (1, 1) and (0, 0), which GetSubFrustum sorts into the whole image.
    Vec2 low(1.0f, 1.0f);
    Vec2 high(0.0f, 0.0f);
    for (const ABBox& box : boxes) {
        Vec3 corners[8];
        ABBox(box.center + offset, box.extents).GetCorners(corners);
        for (const Vec3& corner : corners) {
            const Vec2 p = ProjectToImageSpace(corner, viewport);
            low = {std::min(low.x, p.x), std::min(low.y, p.y)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y)};
        }
    }
    // Clamps to the image, so boxes reaching past its edges give no wider volume than the view
    // itself.
    low = {std::max(low.x, 0.0f), std::max(low.y, 0.0f)};
    high = {std::min(high.x, 1.0f), std::min(high.y, 1.0f)};
    return GetSubFrustum(low, high, farPlane_, viewport);
}

} // namespace GAME
