/*
 * Answers corner, containment and ray queries for a box whose centre is a region-relative point.
 * Containment and ray tests work on offsets from that centre.
 */
#include "world/coords/WorldABBox.h"

#include "core/math/Geometry.h"
#include "core/math/Ray.h"
#include "world/coords/WorldRay.h"

namespace GAME {

WorldVec3 WorldABBox::GetMin() const
{
    WorldVec3 corner = center_;
    corner.Translate(-half_, false);
    return corner;
}

WorldVec3 WorldABBox::GetMax() const
{
    WorldVec3 corner = center_;
    corner.Translate(half_, false);
    return corner;
}

bool WorldABBox::Contains(const WorldVec3& point) const
{
    const Vec3 d = point - center_;
    // Each axis compares the offset with the half extent inclusively, so a point exactly on a face
    // counts as inside.
    return -half_.x <= d.x && d.x <= half_.x && -half_.y <= d.y && d.y <= half_.y && -half_.z <= d.z &&
           d.z <= half_.z;
}

float WorldABBox::GetIntersection(const WorldRay& ray) const
{
    // Moving the ray's origin by the centre lets a box centred on the zero vector answer the
    // query. The direction, and so the distance, is unchanged.
    const Ray local(ray.origin - center_, ray.direction);
    return ABBox(Vec3(), half_).GetIntersection(local);
}

} // namespace GAME
