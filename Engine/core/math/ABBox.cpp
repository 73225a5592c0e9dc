/*
 * Tests an axis-aligned box (centre and half extents) against rays, oriented boxes and frustums,
 * and builds one from an oriented box.
 */
#include "core/math/ABBox.h"

#include "core/math/Frustum.h"
#include "core/math/Geometry.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"

#include <cmath>
#include <utility>

namespace GAME {

ABBox ABBox::FromOBBox(const OBBox& obb)
{
    const Coords& c = obb.coords;
    const Vec3& h = obb.extents;
    // Each half axis adds its absolute components. Example: a box turned 45 degrees about z with
    // extents (1,1,0) gives about (1.414, 1.414, 0).
    const Vec3 extents = (c.xAxis * h.x).Abs() + (c.yAxis * h.y).Abs() + (c.zAxis * h.z).Abs();
    return {c.origin, extents};
}

// Slab test: each axis narrows the interval [entry, exit] of ray parameters inside the box. The
// result is in units of the direction's length, and Infinity marks a miss.
float ABBox::GetIntersection(const Ray& ray) const
{
    // Starting at 0 makes an origin inside the box give 0, and a box wholly behind the origin ends
    // with entry > exit.
    float entry = 0.0f;
    float exit = Infinity;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = center[axis] - extents[axis];
        const float high = center[axis] + extents[axis];
        const float origin = ray.origin[axis];
        const float direction = ray.direction[axis];
        // A ray parallel to a slab misses unless its origin lies between the slab's faces.
        if (direction == 0.0f) {
            if (origin < low || origin > high)
                return Infinity;
            continue;
        }
        float near = (low - origin) / direction;
        float far = (high - origin) / direction;
        if (near > far)
            std::swap(near, far);
        entry = Max(entry, near);
        exit = Min(exit, far);
        if (entry > exit)
            return Infinity;
    }
    return entry;
}

// Separating-axis test over 15 axes: this box's 3, the oriented box's 3 and the 9 pairwise
// crosses. Touching boxes count as overlapping.
bool ABBox::IntersectsOBBox(const OBBox& obb) const
{
    // Rotation of the oriented box in this box's (identity) frame: r[i][j] = axis i . obb axis j.
    const Vec3* const axes[3] = {&obb.coords.xAxis, &obb.coords.yAxis, &obb.coords.zAxis};
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Component i of the oriented box's axis j.
            r[i][j] = (*axes[j])[i];
            // The epsilon keeps near-parallel edge pairs, whose cross product is almost zero, from
            // separating boxes that overlap.
            absR[i][j] = std::fabs(r[i][j]) + 0.0001f;
        }
    const Vec3 t = obb.coords.origin - center;
    const Vec3& a = extents;
    const Vec3& b = obb.extents;

    // The axes of this box; the centre offset along each is t[i].
    for (int i = 0; i < 3; ++i) {
        const float rb = b.x * absR[i][0] + b.y * absR[i][1] + b.z * absR[i][2];
        if (std::fabs(t[i]) > a[i] + rb)
            return false;
    }
    // The oriented box's axes; the offset is t projected onto axis j.
    for (int j = 0; j < 3; ++j) {
        const float ra = a.x * absR[0][j] + a.y * absR[1][j] + a.z * absR[2][j];
        const float distance = t.x * r[0][j] + t.y * r[1][j] + t.z * r[2][j];
        if (std::fabs(distance) > ra + b[j])
            return false;
    }
    // Crosses of this box's axis i with the oriented box's axis j, written out in components.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            const float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            const float distance = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            if (std::fabs(distance) > ra + rb)
                return false;
        }
    }
    return true;
}

// A box whose farthest corner along a plane's normal lies on that plane's negative side is
// rejected. A box that is outside near a frustum corner can still pass. An empty plane list gives
// false.
bool ABBox::IntersectsFrustum(const Frustum& frustum) const
{
    if (frustum.planes.empty())
        return false;
    for (const Plane& plane : frustum.planes) {
        const Vec3& n = plane.normal;
        // The corner farthest along the normal.
        const Vec3 corner{center.x + (n.x >= 0.0f ? extents.x : -extents.x),
            center.y + (n.y >= 0.0f ? extents.y : -extents.y), center.z + (n.z >= 0.0f ? extents.z : -extents.z)};
        if (plane.GetDistance(corner) < 0.0f)
            return false;
    }
    return true;
}

bool ABBox::IntersectsFrustumExact(const Frustum& frustum) const
{
    Vec3 corners[8];
    // The eight corners are passed along with the centre and extents to the shared exact test.
    GetCorners(corners);
    return GeometryDetail::BoxIntersectsFrustumExact(corners, frustum, center, extents, nullptr);
}

} // namespace GAME
