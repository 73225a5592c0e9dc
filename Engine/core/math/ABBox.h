#pragma once

#include "core/EngineApi.h"
#include "core/math/Sphere.h"
#include "core/math/Vec3.h"

#include <cmath>

namespace GAME {

struct Frustum;
struct OBBox;
struct Ray;

// An axis-aligned box from center - extents to center + extents (extents are half sizes).
// All overlap tests are inclusive: boxes that touch overlap. Plain value, any thread.
struct GAME_API ABBox {
    Vec3 center;
    Vec3 extents;

    constexpr ABBox() = default;
    constexpr ABBox(const Vec3& c, const Vec3& e) : center(c), extents(e) {}

    bool operator==(const ABBox& o) const = default;

    // The smallest axis-aligned box around the oriented box.
    static ABBox FromOBBox(const OBBox& obb);

    // The box around both; on a tie of faces the other box's value is taken.
    ABBox Union(const ABBox& other) const
    {
        const Vec3 low = Min(center - extents, other.center - other.extents);
        const Vec3 high = Max(center + extents, other.center + other.extents);
        return {(low + high) * 0.5f, (high - low) * 0.5f};
    }

    // Corners in the order (-,-,-), (+,-,-), (+,-,+), (-,-,+), (-,+,-), (+,+,-), (+,+,+), (-,+,+)
    // of the x, y and z extents.
    void GetCorners(Vec3 out[8]) const
    {
        const Vec3& c = center;
        const Vec3& e = extents;
        out[0] = {c.x - e.x, c.y - e.y, c.z - e.z};
        out[1] = {c.x + e.x, c.y - e.y, c.z - e.z};
        out[2] = {c.x + e.x, c.y - e.y, c.z + e.z};
        out[3] = {c.x - e.x, c.y - e.y, c.z + e.z};
        out[4] = {c.x - e.x, c.y + e.y, c.z - e.z};
        out[5] = {c.x + e.x, c.y + e.y, c.z - e.z};
        out[6] = {c.x + e.x, c.y + e.y, c.z + e.z};
        out[7] = {c.x - e.x, c.y + e.y, c.z + e.z};
    }

    // Faces included.
    bool Contains(const Vec3& p) const
    {
        return std::fabs(p.x - center.x) <= extents.x && std::fabs(p.y - center.y) <= extents.y &&
               std::fabs(p.z - center.z) <= extents.z;
    }

    bool Intersects(const ABBox& other) const
    {
        return std::fabs(center.x - other.center.x) <= extents.x + other.extents.x
            && std::fabs(center.y - other.center.y) <= extents.y + other.extents.y
            && std::fabs(center.z - other.center.z) <= extents.z + other.extents.z;
    }

    bool IntersectsSphere(const Sphere& sphere) const
    {
        float squared = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float c = sphere.center[axis];
            const float low = center[axis] - extents[axis];
            const float high = center[axis] + extents[axis];
            if (c < low)
                squared += (low - c) * (low - c);
            else if (c > high)
                squared += (c - high) * (c - high);
        }
        return squared <= sphere.radius * sphere.radius;
    }

    // Slab test for a ray of any direction length: 0 when the origin is inside (faces
    // included), else the distance to the face it enters in units of the direction's length;
    // Infinity on a miss.
    float GetIntersection(const Ray& ray) const;

    // Separating-axis test on the 15 axes of the two boxes.
    bool IntersectsOBBox(const OBBox& obb) const;
    // Conservative plane test: false only when the whole box is behind some plane.
    bool IntersectsFrustum(const Frustum& frustum) const;
    // Exact test: a face of the box meets the frustum, or the frustum lies wholly inside the box.
    bool IntersectsFrustumExact(const Frustum& frustum) const;
};

static_assert(sizeof(ABBox) == 24);

} // namespace GAME
