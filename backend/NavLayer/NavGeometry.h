#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// The integer geometry of the path-finding layer. Coordinates are mesh units kept within
// kCoordinateLimit, so that every product of two differences fits 64 bits and every predicate
// below is exact. Plan orientation: X right, Y up; polygons are clockwise.
namespace GAME::Nav {

constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 28;

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;

    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    Point operator-() const { return {-x, -y}; }
    bool operator==(const Point& o) const = default;
};

inline bool InCoordinateRange(const Point& p)
{
    return p.x > -kCoordinateLimit && p.x < kCoordinateLimit && p.y > -kCoordinateLimit && p.y < kCoordinateLimit;
}
inline std::int64_t Cross(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }
inline std::int64_t Dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y; }
// Positive when o, a, b turn left (counter-clockwise), negative when they turn right.
inline std::int64_t Orient(const Point& o, const Point& a, const Point& b) { return Cross(a - o, b - o); }
inline double Distance(const Point& a, const Point& b)
{
    // Differences stay within 2^29, so their squares are exact and nothing overflows.
    const double dx = static_cast<double>(a.x - b.x), dy = static_cast<double>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// A closed plan box.
struct Box {
    std::int64_t minX = 0, minY = 0, maxX = -1, maxY = -1;

    static Box Of(const Point* points, int count);
    static Box Around(const Point& p, std::int64_t radius) { return {p.x - radius, p.y - radius, p.x + radius, p.y + radius}; }
    bool IsEmpty() const { return maxX < minX || maxY < minY; }
    bool Overlaps(const Box& o) const { return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY; }
    bool Contains(const Point& p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
    Box Grown(std::int64_t by) const { return {minX - by, minY - by, maxX + by, maxY + by}; }
    Box Union(const Box& o) const;
};

using Polygon = std::vector<Point>;

// The convex hull, clockwise, without collinear points; fewer than three points when the input
// spans no area.
Polygon ConvexHull(std::vector<Point> points);
// Whether the points are at least three, clockwise and strictly convex (no collinear triple).
bool IsStrictlyConvexClockwise(const Point* points, int count);
// Whether the point lies strictly inside the convex polygon (clockwise).
bool StrictlyInside(const Point* polygon, int count, const Point& p);
// Whether the convex set b (one point, a segment or a polygon) reaches into the interior of the
// convex polygon a. Sets that only touch do not.
bool MeetsInterior(const Point* a, int countA, const Point* b, int countB);
// The same for a segment (or a point, when a == b), in linear time.
bool SegmentMeetsInterior(const Point* polygon, int count, const Point& a, const Point& b);
// Whether two convex sets share a point (touching counts).
bool MeetsClosed(const Point* a, int countA, const Point* b, int countB);
// Whether p lies in the closed triangle (any orientation).
bool InTriangle(const Point& a, const Point& b, const Point& c, const Point& p);
// The hull of a convex polygon moved from one point to another, from its vertices sorted by x,
// then y (the order ConvexHull sorts by, so that the answer is the same): sorted copies merge in
// linear time.
Polygon SweptHull(const Polygon& sorted, const Point& from, const Point& to);
// The polygon moved by an offset, and the Minkowski sum of a convex polygon with an obstacle
// reflected through the reference point: where the polygon's reference may not stand without
// overlapping the obstacle. (For a segment, the sweep of the reflected shape along it.)
Polygon Translated(const Polygon& polygon, const Point& by);
Polygon ForbiddenRegion(const Polygon& shape, const Polygon& obstacle);

// Plan points in floating point, for lengths and the funnel.
struct DPoint {
    double x = 0.0;
    double y = 0.0;
};
inline DPoint ToD(const Point& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
inline double Length(const DPoint& a, const DPoint& b)
{
    // Coordinates stay far below where the squares could overflow, so no hypot is needed.
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
inline double CrossD(const DPoint& o, const DPoint& a, const DPoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// A point of whole units strictly inside the convex polygon, and strictly inside the second one
// too when it is given, looked for round the middle of their common part; false when none is
// found there (a sliver narrower than a unit has none). `scratch` lends room for the common part.
bool PointInside(const Polygon& a, const Polygon* b, Point& out, std::vector<DPoint> (&scratch)[2]);

// The points whose distances from two points add up to at most a length: where every way
// between the two points no longer than that runs.
struct Ellipse {
    DPoint a, b;
    double length = 0.0;

    // The box round it, in whole units.
    Box Bounds() const;
    // The least and the most x of its points with y in [y0, y1]; false when it has none there.
    bool XRange(double y0, double y1, double& x0, double& x1) const;
};

// The part [t0, t1] of the segment a + t (b - a), t in [0, 1], that lies inside the open convex
// polygon; false when none does.
bool ClipSegment(const Polygon& polygon, const DPoint& a, const DPoint& b, double& t0, double& t1);
// The point of the closed triangle nearest p.
DPoint ClosestPointOnTriangle(const DPoint& a, const DPoint& b, const DPoint& c, const DPoint& p);
DPoint ClosestPointOnSegment(const DPoint& a, const DPoint& b, const DPoint& p);

} // namespace GAME::Nav
