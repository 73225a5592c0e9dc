#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Plane.h"
#include "core/math/Sphere.h"

#include <vector>

namespace GAME {

// A convex volume: the points in front of every plane. A frustum without planes contains nothing.
// Plain value, any thread.
struct GAME_API Frustum {
    std::vector<Plane> planes;

    bool operator==(const Frustum& o) const = default;

    // Maps every plane through the frame, so that a point in front of a plane is, once mapped
    // through the same frame, in front of the mapped plane.
    void Transform(const Coords& coords)
    {
        for (Plane& plane : planes)
            plane = TransformPlane(coords, plane);
    }

    void Translate(const Vec3& v)
    {
        for (Plane& plane : planes)
            plane.d -= Dot(plane.normal, v);
    }

    // A copy pushed outward by distance on every plane (a negative distance shrinks it).
    void GetExpanded(float distance, Frustum& out) const
    {
        out.planes = planes;
        for (Plane& plane : out.planes)
            plane.d += distance;
    }

    // Whether the sphere grown by margin meets the frustum.
    bool IntersectsSphere(const Sphere& sphere, float margin) const
    {
        if (planes.empty())
            return false;
        for (const Plane& plane : planes)
            if (plane.GetDistance(sphere.center) + margin < -sphere.radius)
                return false;
        return true;
    }
};

} // namespace GAME
