#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"

namespace GAME {

// A plane: a point p is in front of it (inside) when Dot(normal, p) + d >= 0, on the plane
// included. Plain value, any thread.
struct GAME_API Plane {
    Vec3 normal;
    float d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(const Vec3& n, float d_) : normal(n), d(d_) {}

    bool operator==(const Plane& o) const = default;

    // The plane through three points; its front is the side from which a, b, c turn
    // counter-clockwise (normal along (b - a) x (c - a), made unit).
    static Plane FromPoints(const Vec3& a, const Vec3& b, const Vec3& c)
    {
        const Vec3 n = Cross(b - a, c - a).Unit();
        return {n, -Dot(n, a)};
    }

    // The plane through p with normal n, which is kept as given (not made unit).
    static Plane FromNormalAndPoint(const Vec3& n, const Vec3& p) { return {n, -Dot(n, p)}; }

    // The frame mirrored in this plane (whose normal is unit): reflection cameras.
    Coords ReflectCoords(const Coords& c) const
    {
        const auto mirror = [this](const Vec3& a) { return a - normal * (2.0f * Dot(normal, a)); };
        return {mirror(c.xAxis), mirror(c.yAxis), mirror(c.zAxis), c.origin - normal * (2.0f * GetDistance(c.origin))};
    }

    // Signed distance in units of the normal's length; 0 or more is in front.
    float GetDistance(const Vec3& p) const { return Dot(normal, p) + d; }
    // The parameter at which the ray meets the plane; Infinity when the ray runs parallel to it
    // or meets it behind its origin.
    float RayIntersection(const Ray& ray) const
    {
        const float along = Dot(normal, ray.direction);
        if (along == 0.0f)
            return Infinity;
        const float t = -GetDistance(ray.origin) / along;
        return t < 0.0f ? Infinity : t;
    }

    // The line where this plane meets the other; false (line untouched) for parallel normals.
    // The direction is normal x other.normal, not made unit.
    bool GetIntersectionLine(const Plane& other, Ray& line) const
    {
        const float a = Dot(normal, normal);
        const float b = Dot(other.normal, other.normal);
        const float c = Dot(normal, other.normal);
        const float det = a * b - c * c;
        if (det == 0.0f)
            return false;
        const float ka = (b * -d - c * -other.d) / det;
        const float kb = (a * -other.d - c * -d) / det;
        line.origin = normal * ka + other.normal * kb;
        line.direction = Cross(normal, other.normal);
        return true;
    }
};

static_assert(sizeof(Plane) == 16);

// The plane moved from a frame's local space to its parent space, so that a point in front of it
// is, once mapped through the frame, in front of the moved plane.
inline Plane TransformPlane(const Coords& coords, const Plane& plane)
{
    return {coords.TransformVector(plane.normal), plane.d + Dot(plane.normal, coords.Inverse().origin)};
}

} // namespace GAME
