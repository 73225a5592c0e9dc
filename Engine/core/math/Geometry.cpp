/*
 * Implements the geometry tests declared in the header, which build on one another. The triangle
 * tests form the triangle's plane, run the plane test, and keep the hit only if PointInTriangle
 * accepts it. The sphere sweep falls back to the nearest edge point and casts it back against the
 * sphere. The frustum tests clip polygons plane by plane through ClipPolygonToPlane, and the exact
 * box test clips each face this way before solving for frustum corners.
 */
#include "core/math/Geometry.h"

#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "core/math/PolygonGeometry.h"

#include <algorithm>
#include <cmath>

namespace GAME {

bool PolygonIntersectsFrustum(const Vec3* points, std::size_t count, const Frustum& frustum)
{
    // Clipping alternates between two buffers; each clip can at most double the count, so small
    // polygons stay in the inline arrays and only large ones touch the heap.
    constexpr std::size_t INLINE_POINTS = 32;
    Vec3 inlineBuffers[2][INLINE_POINTS];
    // These are two separate vectors, so resizing the one being written never moves the points
    // still being read from the other.
    std::vector<Vec3> heapBuffers[2];

    const Vec3* current = points;
    std::size_t currentCount = count;
    int next = 0;
    for (const Plane& plane : frustum.planes) {
        if (currentCount == 0)
            return false;
        Vec3* out = inlineBuffers[next];
        // For example, 20 points need room for 40, which is more than the 32 inline slots, so this
        // clip writes to a heap buffer.
        if (currentCount * 2 > INLINE_POINTS) {
            heapBuffers[next].resize(currentCount * 2);
            out = heapBuffers[next].data();
        }
        currentCount = ClipPolygonToPlane(current, currentCount, plane, out);
        current = out;
        // Flipping next makes the following clip read this output and write to the other buffer,
        // so no buffer is ever clipped onto itself.
        next = 1 - next;
    }
    // With no planes the loop never runs, so the answer is just whether the input had any points.
    return currentCount != 0;
}

bool PolygonIntersectsFrustum(const std::vector<Vec3>& polygon, const Frustum& frustum)
{
    return PolygonIntersectsFrustum(polygon.data(), polygon.size(), frustum);
}

bool SphereIntersectsCone(const Vec3& apex, const Vec3& axis, float angle, const Vec3& center, float radius)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    // The apex moved back so that the widened cone just holds every sphere touching the cone.
    Vec3 d = center - (apex - axis * (radius / s));
    float along = Dot(axis, d);
    // A center behind the moved-back apex cannot reach the cone.
    if (along <= 0.0f)
        return false;
    // This compares cos² of the angle between d and the axis with cos² of the half angle, without
    // a square root; a wider angle puts the center outside the widened cone.
    if (c * c * Dot(d, d) > along * along)
        return false;
    d = center - apex;
    along = Dot(axis, d);
    // The center is inside the widened cone; if it is also level with or in front of the real
    // apex, the sphere meets the cone.
    if (-along <= 0.0f)
        return true;
    // The center is behind the apex but far enough off the reversed axis that the cone's side, not
    // its apex, is the nearest part, so the widened test is kept.
    if (s * s * Dot(d, d) > along * along)
        return true;
    // Otherwise the apex is the cone's nearest point, so the sphere must hold it.
    return Dot(d, d) <= radius * radius;
}

float IntersectRayPlane(const Vec3& origin, const Vec3& direction, const Plane& plane, Vec3& point)
{
    const float s = plane.GetDistance(origin);
    const float k = Dot(plane.normal, direction);
    // The tolerance grows with |s|. Because this check comes first, an origin on the plane hits at
    // 0 even when the ray is parallel to it.
    if (std::fabs(s) <= (std::fabs(s) + 1.0f) * 1e-7f) {
        point = origin;
        return 0.0f;
    }
    if (k == 0.0f)
        return Infinity;
    const float t = -s / k;
    // The plane is behind the origin. Either side of the plane can be hit, since there is no
    // front-face check, and point is left unwritten on every miss.
    if (t < 0.0f)
        return Infinity;
    point = origin + direction * t;
    return t;
}

float IntersectRaySphere(const Vec3& origin, const Vec3& direction, const Sphere& sphere, Vec3& point)
{
    const float length = direction.Length();
    const Vec3 unit = direction * (1.0f / length);
    const Vec3 toCenter = sphere.center - origin;
    const float tc = Dot(toCenter, unit);
    const float l2 = Dot(toCenter, toCenter);
    const float r2 = sphere.radius * sphere.radius;
    if (l2 < r2)
        return 0.0f;
    // The origin is outside the sphere and the sphere is behind it.
    if (tc < 0.0f && l2 > r2)
        return Infinity;
    // m2 is the squared distance from the center to the ray's line, and tc is the center's
    // distance along the unit ray.
    const float m2 = l2 - tc * tc;
    if (m2 > r2)
        return Infinity;
    const float h = std::sqrt(r2 - m2);
    // Example: origin (0,0,0), direction (2,0,0), center (5,0,0), radius 1 gives tc = 5, m2 = 0, h
    // = 1 and t = 4, so the result is 4 / 2 = 2 with point (4,0,0).
    const float t = l2 == r2 ? tc + h : tc - h;
    const float distance = t / length;
    point = origin + direction * distance;
    return distance;
}

float SweepSpherePlane(const Sphere& sphere, const Vec3& direction, const Plane& plane, Vec3& point)
{
    const float k = Dot(plane.normal, direction);
    // Moving along the normal, away from the front, is a miss. This runs before the touching test,
    // so a touching sphere that moves away also gets Infinity.
    if (k > (std::fabs(k) + 1.0f) * 1e-7f)
        return Infinity;
    const float s = plane.GetDistance(sphere.center);
    // When not yet touching, the sphere point nearest the plane is cast as a ray. Example: center
    // (0,3,0), radius 1, plane y = 0 with normal (0,1,0) and direction (0,-1,0) cast from (0,2,0)
    // and hit at 2, point (0,0,0).
    if (std::fabs(s) >= sphere.radius + (std::fabs(s) + 1.0f) * 1e-7f)
        return IntersectRayPlane(sphere.center - plane.normal * sphere.radius, direction, plane, point);
    // The center is moved back along the normal by its distance, which lands on the plane when the
    // normal has unit length.
    point = sphere.center - plane.normal * s;
    return 0.0f;
}

bool PointInTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& normal, const Vec3& p)
{
    // Project onto the plane of the two axes the normal is least aligned with.
    int u = 1;
    int v = 2;
    switch (normal.GetDominantAxis()) {
    case 0: u = 1, v = 2; break;
    case 1: u = 0, v = 2; break;
    default: u = 1, v = 0; break;
    }
    const Vec2 a2{a[u], a[v]};
    const Vec2 ab = Vec2{b[u], b[v]} - a2;
    const Vec2 ac = Vec2{c[u], c[v]} - a2;
    const Vec2 ap = Vec2{p[u], p[v]} - a2;
    const float area = Cross(ab, ac);
    // These are the barycentric weights of b and c. Dividing by the projected area cancels its
    // sign, so either winding, and the swapped axes of the last case, give the same answer.
    const float beta = Cross(ap, ac) / area;
    const float gamma = Cross(ab, ap) / area;
    return beta >= 0.0f && gamma >= 0.0f && 1.0f - beta - gamma >= 0.0f;
}

float IntersectRayTriangle(
    const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& point)
{
    const Plane plane = Plane::FromPoints(a, b, c);
    Vec3 hit;
    const float t = IntersectRayPlane(origin, direction, plane, hit);
    if (t == Infinity || !PointInTriangle(a, b, c, plane.normal, hit))
        return Infinity;
    point = hit;
    return t;
}

float SweepSphereTriangle(
    const Sphere& sphere, const Vec3& direction, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& point)
{
    const Plane plane = Plane::FromPoints(a, b, c);
    Vec3 contact;
    const float t = SweepSpherePlane(sphere, direction, plane, contact);
    if (t == Infinity)
        return Infinity;
    if (PointInTriangle(a, b, c, plane.normal, contact)) {
        point = contact;
        return t;
    }
    // The face is missed: the sphere can still reach the edge point nearest the plane contact.
    // Casting back from that point against the sphere gives how far the sphere travels to it.
    Vec3 edgePoint;
    ClosestPointOnTriangleEdges(a, b, c, contact, edgePoint);
    // point is set first because IntersectRaySphere returns 0 without writing point when the edge
    // point already lies inside the sphere.
    point = edgePoint;
    return IntersectRaySphere(edgePoint, -direction, sphere, point);
}

Vec3 ClosestPointOnSegment(const Vec3& a, const Vec3& b, const Vec3& p)
{
    const Vec3 edge = b - a;
    const float length = edge.Length();
    // A segment of no length is its one point (the unit direction would not be finite).
    if (length == 0.0f)
        return a;
    const Vec3 unit = edge * (1.0f / length);
    const float along = Dot(p - a, unit);
    if (along < 0.0f)
        return a;
    // Example: a (0,0,0), b (4,0,0) and p (6,1,0) give along = 6 > 4, so b is returned.
    if (along > length)
        return b;
    return a + unit * along;
}

float ClosestPointOnTriangleEdges(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p, Vec3& point)
{
    point = ClosestPointOnSegment(a, b, p);
    float best = (point - p).LengthSquared();
    for (const Vec3 candidate : {ClosestPointOnSegment(b, c, p), ClosestPointOnSegment(c, a, p)}) {
        const float squared = (candidate - p).LengthSquared();
        if (squared <= best) {
            best = squared;
            point = candidate;
        }
    }
    return best;
}

Vec3 ReflectOffSphere(const Vec3& position, const Vec3& direction, float t, const Vec3& center)
{
    const Vec3 hit = position + direction * t;
    const Vec3 n = (hit - center).Unit();
    const Vec3 u = direction.Unit();
    // This mirrors u across the plane tangent at the hit, and the result stays unit length.
    // Example: u = (1,0,0) meeting n = (-1,0,0) gives (-1,0,0).
    return u - n * (2.0f * Dot(u, n));
}

namespace GeometryDetail {

namespace {

// Whether some corner of the frustum (a point where three planes meet that lies in front of every
// plane) is inside the box. A bounded frustum wholly inside the box has all its corners there.
bool FrustumCornerInBox(const Frustum& frustum, const Vec3& center, const Vec3& extents, const Coords* toBox)
{
    const std::vector<Plane>& planes = frustum.planes;
    const std::size_t n = planes.size();
    // Every triple of planes is tried, and each is checked against all planes: 6 planes give 20
    // triples.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            for (std::size_t k = j + 1; k < n; ++k) {
                const Vec3& ni = planes[i].normal;
                const Vec3& nj = planes[j].normal;
                const Vec3& nk = planes[k].normal;
                const Vec3 jk = Cross(nj, nk);
                const float det = Dot(ni, jk);
                // Near-parallel planes have no single meeting point. The bound scales with the
                // normals' lengths, so planes that are not normalised are judged alike.
                if (std::fabs(det) <= 1e-6f * ni.Length() * nj.Length() * nk.Length())
                    continue;
                // Cramer's rule gives the point that all three planes place at distance zero,
                // taking a plane's distance as dot(normal, x) + d, as Frustum::Translate does.
                const Vec3 corner
                    = (jk * -planes[i].d + Cross(nk, ni) * -planes[j].d + Cross(ni, nj) * -planes[k].d) * (1.0f / det);
                // The tolerance grows with the corner's size, so rounding in the solve does not
                // drop a corner that lies on a plane.
                const float tolerance = 1e-4f * (1.0f + std::max({std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)}));
                const bool inside = std::all_of(planes.begin(), planes.end(),
                    [&](const Plane& plane) { return plane.GetDistance(corner) >= -tolerance * plane.normal.Length(); });
                if (!inside)
                    continue;
                // Without toBox the corner is already in box space; points on the faces count as
                // inside.
                const Vec3 local = toBox != nullptr ? toBox->TransformPoint(corner) : corner;
                const Vec3 offset = (local - center).Abs();
                if (offset.x <= extents.x && offset.y <= extents.y && offset.z <= extents.z)
                    return true;
            }
    return false;
}

} // namespace

bool BoxIntersectsFrustumExact(
    const Vec3 corners[8], const Frustum& frustum, const Vec3& center, const Vec3& extents, const Coords* toBox)
{
    // Indices follow the ABBox corner order, and each row walks one face around its edge, so every
    // face is a convex quad for clipping. A box wholly inside the frustum returns from this loop,
    // because its faces survive every clip.
    static constexpr int FACES[6][4] = {
        {0, 1, 2, 3}, {4, 5, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}};
    for (const auto& face : FACES) {
        const Vec3 polygon[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        if (PolygonIntersectsFrustum(polygon, 4, frustum))
            return true;
    }
    // No face meets the frustum: either they are apart, or the frustum lies wholly inside.
    return FrustumCornerInBox(frustum, center, extents, toBox);
}

} // namespace GeometryDetail

} // namespace GAME
