/*
 * Forwards to the frustum's own sphere test, passing 0.0f as its second argument, and to the
 * shared ray-sphere routine, whose point output is discarded.
 */
#include "core/math/Sphere.h"

#include "core/math/Frustum.h"
#include "core/math/Geometry.h"
#include "core/math/Ray.h"

namespace GAME {

bool Sphere::IntersectsFrustum(const Frustum& frustum) const
{
    return frustum.IntersectsSphere(*this, 0.0f);
}

float Sphere::GetIntersection(const Ray& ray) const
{
    Vec3 unused;
    return IntersectRaySphere(ray.origin, ray.direction, *this, unused);
}

} // namespace GAME
