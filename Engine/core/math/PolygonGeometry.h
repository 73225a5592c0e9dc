#pragma once

#include "core/EngineApi.h"
#include "core/math/Plane.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

#include <cstddef>
#include <vector>

namespace GAME {

// Stateless polygon and curve functions; any thread.

// Clips a convex polygon (vertices in order) in place to the part in front of the plane. A vertex
// on the plane counts as in front; one that follows a vertex behind is kept twice (once as the
// crossing point). Fewer than three points left empty the polygon.
GAME_API void ClipPolygonToPlane(std::vector<Vec3>& polygon, const Plane& plane);

// The same from count points into out, which has room for 2 * count points; returns the number
// of points written (0 when fewer than three were left). In and out must not overlap.
GAME_API std::size_t ClipPolygonToPlane(const Vec3* points, std::size_t count, const Plane& plane, Vec3* out);

// Appends the convex hull of the points to hull: it starts at the point of least x (the first on
// ties) and runs first through the points on the positive side of the line to the point of
// greatest x. Points on a hull edge are left out.
GAME_API void ComputeConvexHull2D(const std::vector<Vec2>& points, std::vector<Vec2>& hull);

// Line kinds of FindLineIntersection2D.
enum LineIntersectionKind : int {
    LINES_PARALLEL = 0,
    LINES_CROSSING = 1,
    LINES_COINCIDENT = 2,
};

// Classifies the lines p0 + s d0 and p1 + t d1. Writes e = p1 - p0, the squared length of d0
// and the kind; for crossing lines also params = {s, t}. False only for parallel, separate lines.
GAME_API bool FindLineIntersection2D(const Vec2& p0, const Vec2& d0, const Vec2& p1, const Vec2& d1, Vec2& e,
    float& d0LengthSquared, int& kind, float params[2]);

// Whether the segments cross, ends included. Segments that share an end point, or that lie on one
// line, do not count as crossing.
GAME_API bool SegmentsIntersect2D(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1);
// The same, also giving the crossing's parameter s on a0-a1 and t on b0-b1.
GAME_API bool GetSegmentIntersection2D(
    const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, float& s, float& t);

// The two crossing points of two circles (equal when they touch). False when they are apart,
// when one lies inside the other, or when they are the same circle.
GAME_API bool IntersectCircles(const Vec2& c0, float r0, const Vec2& c1, float r1, Vec2& p, Vec2& q);

GAME_API void EvaluateCubicBezier2D(const Vec2 controlPoints[4], float t, Vec2& out);

} // namespace GAME
