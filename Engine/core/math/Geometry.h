#pragma once

#include "core/EngineApi.h"
#include "core/math/Frustum.h"
#include "core/math/Plane.h"
#include "core/math/Sphere.h"
#include "core/math/Vec3.h"

#include <cstddef>
#include <vector>

namespace GAME {

// Stateless overlap, ray and sweep tests; any thread. Every ray test returns the distance along
// the ray in units of the direction's length, or Infinity when nothing is hit.

// Clips a copy of the convex polygon by every plane in turn: true when something is left. A
// non-empty polygon meets a frustum without planes.
GAME_API bool PolygonIntersectsFrustum(const std::vector<Vec3>& polygon, const Frustum& frustum);
GAME_API bool PolygonIntersectsFrustum(const Vec3* points, std::size_t count, const Frustum& frustum);

// Whether a sphere meets the cone with apex, unit axis and half angle (radians).
GAME_API bool SphereIntersectsCone(const Vec3& apex, const Vec3& axis, float angle, const Vec3& center, float radius);

// An origin on the plane hits at distance 0; a ray parallel to the plane otherwise misses.
GAME_API float IntersectRayPlane(const Vec3& origin, const Vec3& direction, const Plane& plane, Vec3& point);
// An origin strictly inside gives 0 and leaves point untouched; an origin on the sphere gives the
// far side's distance.
GAME_API float IntersectRaySphere(const Vec3& origin, const Vec3& direction, const Sphere& sphere, Vec3& point);
// How far the sphere moves along direction until it touches the plane from the front; 0 (point =
// the touching point) when it touches it already.
GAME_API float SweepSpherePlane(const Sphere& sphere, const Vec3& direction, const Plane& plane, Vec3& point);

// Whether p, a point on the triangle's plane, lies in the triangle, edges included.
GAME_API bool PointInTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& normal, const Vec3& p);
GAME_API float IntersectRayTriangle(
    const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& point);
// How far the sphere moves along direction until it touches the triangle (its face from the
// front, or an edge); point is where it touches.
GAME_API float SweepSphereTriangle(
    const Sphere& sphere, const Vec3& direction, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& point);

GAME_API Vec3 ClosestPointOnSegment(const Vec3& a, const Vec3& b, const Vec3& p);
// The nearest point of the triangle's edges to p; returns its squared distance. On ties c-a is
// preferred over b-c over a-b.
GAME_API float ClosestPointOnTriangleEdges(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p, Vec3& point);
// The unit direction after bouncing off the sphere at position + t * direction.
GAME_API Vec3 ReflectOffSphere(const Vec3& position, const Vec3& direction, float t, const Vec3& center);

namespace GeometryDetail {
// Shared by the exact box tests. Corners in the ABBox order; toBox maps world points into the
// space where the box is center +- extents.
bool BoxIntersectsFrustumExact(const Vec3 corners[8], const Frustum& frustum, const Vec3& center,
    const Vec3& extents, const Coords* toBox);
} // namespace GeometryDetail

} // namespace GAME
