/*
 * Implements the oriented box's corner, frustum, ray and transform queries, all from the box's
 * frame: the axes scaled by the half extents give the corners, and the frustum and ray tests
 * project onto the three axes so the box can be handled as centred and axis-aligned.
 */
#include "core/math/OBBox.h"

#include "core/math/ABBox.h"
#include "core/math/Frustum.h"
#include "core/math/Geometry.h"
#include "core/math/Ray.h"

#include <cmath>
#include <utility>

namespace GAME {

OBBox OBBox::FromABBox(const ABBox& abb)
{
    return {abb.extents, Coords::Translation(abb.center)};
}

void OBBox::GetCorners(Vec3 out[8]) const
{
    const Vec3 x = coords.xAxis * extents.x;
    const Vec3 y = coords.yAxis * extents.y;
    const Vec3 z = coords.zAxis * extents.z;
    const Vec3& c = coords.origin;
    out[0] = c - x - y - z;
    out[1] = c + x - y - z;
    out[2] = c + x - y + z;
    out[3] = c - x - y + z;
    out[4] = c - x + y - z;
    out[5] = c + x + y - z;
    out[6] = c + x + y + z;
    out[7] = c - x + y + z;
}

bool OBBox::IntersectsFrustum(const Frustum& frustum) const
{
    if (frustum.planes.empty())
        return false;
    // Each plane in the box's frame: normal R^T n, distance d + n . origin; the box is then
    // centred at the origin with its own extents.
    for (const Plane& plane : frustum.planes) {
        const Vec3& n = plane.normal;
        const Vec3 local{Dot(coords.xAxis, n), Dot(coords.yAxis, n), Dot(coords.zAxis, n)};
        const float d = plane.d + Dot(n, coords.origin);
        const Vec3 corner{local.x >= 0.0f ? extents.x : -extents.x, local.y >= 0.0f ? extents.y : -extents.y,
            local.z >= 0.0f ? extents.z : -extents.z};
        if (Dot(local, corner) + d < 0.0f)
            return false;
    }
    return true;
}

bool OBBox::IntersectsFrustumExact(const Frustum& frustum) const
{
    Vec3 corners[8];
    GetCorners(corners);
    const Coords toBox = coords.Inverse();
    return GeometryDetail::BoxIntersectsFrustumExact(corners, frustum, Vec3(), extents, &toBox);
}

float OBBox::GetIntersection(const Ray& ray) const
{
    const Vec3 p = coords.origin - ray.origin;
    const Vec3* const axes[3] = {&coords.xAxis, &coords.yAxis, &coords.zAxis};
    float tmin = -Infinity;
    float tmax = Infinity;
    int inside = 0;
    for (int i = 0; i < 3; ++i) {
        // e is the box centre's offset from the ray origin along this axis and f is the
        // direction's part along it; with h 1, e 5 and f 1 the slab is entered at 4 and left at 6
        // after the swap.
        const float h = extents[i];
        const float e = Dot(*axes[i], p);
        const float f = Dot(*axes[i], ray.direction);
        if (std::fabs(e) < h)
            ++inside;
        if (std::fabs(f) > 0.0001f) {
            float t1 = (e + h) / f;
            float t2 = (e - h) / f;
            if (t1 > t2)
                std::swap(t1, t2);
            tmin = Max(tmin, t1);
            tmax = Min(tmax, t2);
            if (tmin > tmax || tmax < 0.0f)
                return Infinity;
        } else if (e < -h || e > h) {
            return Infinity;
        }
    }
    if (inside == 3)
        return 0.0f;
    // A tmin of 0 or less with no early miss means the origin lies on a face, so the exit distance
    // is the hit.
    return tmin <= 0.0f ? tmax : tmin;
}

OBBox TransformABBox(const Coords& coords, const ABBox& abb)
{
    return {abb.extents, Coords(coords.xAxis, coords.yAxis, coords.zAxis, coords.TransformPoint(abb.center))};
}

OBBox TransformOBBox(const Coords& coords, const OBBox& obb)
{
    return {obb.extents, coords * obb.coords};
}

} // namespace GAME
