#pragma once

#include "core/EngineApi.h"
#include "core/math/Mat3.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"

#include <cmath>

namespace GAME {

// A coordinate frame: a point p of the local space maps to p.x * xAxis + p.y * yAxis +
// p.z * zAxis + origin. The axes are the columns of the rotation R in p' = R p + origin; they may
// carry scale or a mirror. Default-constructs to the identity. Plain value, any thread.
struct GAME_API Coords {
    Vec3 xAxis{1.0f, 0.0f, 0.0f};
    Vec3 yAxis{0.0f, 1.0f, 0.0f};
    Vec3 zAxis{0.0f, 0.0f, 1.0f};
    Vec3 origin;

    constexpr Coords() = default;
    constexpr Coords(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& o)
        : xAxis(x), yAxis(y), zAxis(z), origin(o)
    {
    }

    bool operator==(const Coords& o) const = default;

    static Coords Identity() { return {}; }
    static Coords Translation(const Vec3& v) { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, v}; }

    // Right-handed rotation by angle radians about the unit axis a.
    static Coords Rotation(const Vec3& a, float angle)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float t = 1.0f - c;
        return {{a.x * a.x * t + c, a.x * a.y * t + s * a.z, a.x * a.z * t - s * a.y},
            {a.x * a.y * t - s * a.z, a.y * a.y * t + c, a.y * a.z * t + s * a.x},
            {a.x * a.z * t + s * a.y, a.y * a.z * t - s * a.x, a.z * a.z * t + c}, {}};
    }

    // A camera frame at eye looking at target: z forward, x = up x forward (the viewer's right
    // when y is up), y = forward x right. An up vector parallel to the view gives non-finite axes.
    static Coords LookAt(const Vec3& eye, const Vec3& target, const Vec3& up)
    {
        const Vec3 d = target - eye;
        const Vec3 x = Cross(up, d);
        const Vec3 y = Cross(d, x);
        return {x.Unit(), y.Unit(), d.Unit(), eye};
    }

    static Coords LookInDirection(const Vec3& origin, const Vec3& direction, const Vec3& up)
    {
        const Vec3 f = direction.Unit();
        const Vec3 x = Cross(up, f).Unit();
        return {x, Cross(f, x).Unit(), f, origin};
    }

    static Coords FromQuaternion(const Vec3& origin, const Quaternion& q)
    {
        return {{1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * q.x * q.y + 2.0f * q.z * q.w,
                    2.0f * q.x * q.z - 2.0f * q.y * q.w},
            {2.0f * q.x * q.y - 2.0f * q.z * q.w, 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
                2.0f * q.y * q.z + 2.0f * q.x * q.w},
            {2.0f * q.x * q.z + 2.0f * q.y * q.w, 2.0f * q.y * q.z - 2.0f * q.x * q.w,
                1.0f - 2.0f * (q.x * q.x + q.y * q.y)},
            origin};
    }

    // Axis j is column j of the row-major matrix.
    static Coords FromMat3(const Vec3& origin, const Mat3& m)
    {
        return {{m.At(0, 0), m.At(1, 0), m.At(2, 0)}, {m.At(0, 1), m.At(1, 1), m.At(2, 1)},
            {m.At(0, 2), m.At(1, 2), m.At(2, 2)}, origin};
    }

    Vec3 TransformVector(const Vec3& v) const { return xAxis * v.x + yAxis * v.y + zAxis * v.z; }
    Vec3 TransformPoint(const Vec3& p) const { return TransformVector(p) + origin; }

    // Applies b first, then this frame.
    Coords operator*(const Coords& b) const
    {
        return {TransformVector(b.xAxis), TransformVector(b.yAxis), TransformVector(b.zAxis), TransformPoint(b.origin)};
    }

    // The inverse of a frame with orthonormal axes (a scaled or sheared frame is not inverted).
    Coords Inverse() const
    {
        const Vec3 x{xAxis.x, yAxis.x, zAxis.x};
        const Vec3 y{xAxis.y, yAxis.y, zAxis.y};
        const Vec3 z{xAxis.z, yAxis.z, zAxis.z};
        return {x, y, z, -Vec3(Dot(xAxis, origin), Dot(yAxis, origin), Dot(zAxis, origin))};
    }

    bool IsMirrored() const { return Dot(xAxis, Cross(yAxis, zAxis)) < 0.0f; }

    // Gram-Schmidt in x, y, z order; the origin stays.
    void Orthonormalize()
    {
        xAxis = xAxis.Unit();
        yAxis = (yAxis - yAxis.ProjectOnto(xAxis)).Unit();
        zAxis = (zAxis - zAxis.ProjectOnto(xAxis) - zAxis.ProjectOnto(yAxis)).Unit();
    }
};

static_assert(sizeof(Coords) == 48);

inline Quaternion Quaternion::FromRotation(const Coords& c)
{
    const float m[9] = {c.xAxis.x, c.xAxis.y, c.xAxis.z, c.yAxis.x, c.yAxis.y, c.yAxis.z, c.zAxis.x, c.zAxis.y, c.zAxis.z};
    return FromRotation(m);
}

} // namespace GAME
