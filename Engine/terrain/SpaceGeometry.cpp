/*
 * Box tests on centre and half-extent boxes: containment and overlap over X and Z only,
 * finiteness, a sphere test and a plane classification. Each function reads only its arguments;
 * only ClassifyBoxAgainstPlanes writes anything, and only to the caller's mask.
 */
#include "terrain/SpaceGeometry.h"

#include <cmath>

namespace GAME {

bool IsBoxInsideBoxXZ(const Vec3& centerA, const Vec3& halfA, const Vec3& centerB, const Vec3& halfB)
{
    return centerB.x - halfB.x <= centerA.x - halfA.x && centerA.x + halfA.x <= centerB.x + halfB.x &&
           centerB.z - halfB.z <= centerA.z - halfA.z && centerA.z + halfA.z <= centerB.z + halfB.z;
}

bool DoBoxesOverlapXZ(const Vec3& centerA, const Vec3& halfA, const Vec3& centerB, const Vec3& halfB)
{
    return std::fabs(centerB.x - centerA.x) <= halfB.x + halfA.x && std::fabs(centerB.z - centerA.z) <= halfB.z + halfA.z;
}

bool IsBoxFinite(const Vec3& center, const Vec3& half)
{
    return std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) && std::isfinite(half.x) &&
           std::isfinite(half.y) && std::isfinite(half.z);
}

bool IsBoxIntersectingSphere(const Vec3& center, const Vec3& half, const Sphere& sphere)
{
    // The squared distance from the sphere's centre to the nearest point of the box, summed per
    // axis: an axis where the centre lies inside the box's span adds nothing. Example: box 0..2 on
    // X with the centre at x = 5 adds 9.
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float s = sphere.center[axis];
        const float low = center[axis] - half[axis];
        const float high = center[axis] + half[axis];
        if (s < low)
            squared += (low - s) * (low - s);
        else if (s > high)
            squared += (s - high) * (s - high);
    }
    return squared < sphere.radius * sphere.radius;
}

int ClassifyBoxAgainstPlanes(const Vec3& center, const Vec3& half, const Plane* planes, std::size_t count,
                             std::uint64_t& mask)
{
    int result = SPACE_INSIDE;
    for (std::size_t i = 0; i < count; ++i) {
        const bool masked = i < 64;
        const std::uint64_t bit = masked ? std::uint64_t(1) << i : 0;
        if (masked && (mask & bit) == 0)
            continue;
        const Vec3& n = planes[i].normal;
        // The half extents signed by the normal: center + offset is the box corner farthest along
        // the normal and center - offset the nearest, so if even the farthest corner lies behind a
        // plane, the whole box does.
        const Vec3 offset(n.x >= 0.0f ? half.x : -half.x, n.y >= 0.0f ? half.y : -half.y, n.z >= 0.0f ? half.z : -half.z);
        if (planes[i].GetDistance(center + offset) < 0.0f)
            return SPACE_OUTSIDE;
        if (planes[i].GetDistance(center - offset) < 0.0f)
            result = SPACE_INTERSECTING;
        else
            mask &= ~bit;
    }
    return result;
}

} // namespace GAME
