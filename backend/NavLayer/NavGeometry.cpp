/*
 * Implements the exact integer predicates and hulls of the plan geometry, plus floating-point
 * helpers for clipping, nearest points and ellipse bounds. Both ConvexHull and SweptHull feed
 * points sorted by Before into one monotone-chain core, HullOfSorted. Overlap tests apply the
 * separating-axis theorem through Meets, whose strict flag decides whether touching sets count as
 * apart; MeetsInterior and MeetsClosed are its two public forms. Ellipse queries rebuild their
 * quadratic form through FormOf on each call.
 */
#include "NavGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME::Nav {

Box Box::Of(const Point* points, int count)
{
    Box box;
    // With no points the default box is returned; its max is below its min, so IsEmpty holds.
    if (count <= 0)
        return box;
    box = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i) {
        box.minX = std::min(box.minX, points[i].x);
        box.maxX = std::max(box.maxX, points[i].x);
        box.minY = std::min(box.minY, points[i].y);
        box.maxY = std::max(box.maxY, points[i].y);
    }
    return box;
}

Box Box::Union(const Box& o) const
{
    // Empty boxes are skipped so their default -1 corners never widen the result.
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return {std::min(minX, o.minX), std::min(minY, o.minY), std::max(maxX, o.maxX), std::max(maxY, o.maxY)};
}

namespace {

bool Before(const Point& a, const Point& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// The monotone chain over points sorted by x, then y; keeping only strict right turns gives a
// clockwise hull without collinear points.
Polygon HullOfSorted(std::vector<Point> points)
{
    // Duplicates sit next to each other because the input is sorted, so unique drops them all.
    // With fewer than three distinct points, those points come back as they are.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const std::size_t n = points.size();
    if (n < 3)
        return points;
    // Each pass pushes at most n points, so 2n slots suffice.
    Polygon hull(2 * n);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Orient >= 0 pops left turns and collinear points. Only strict right turns remain, which
        // traces the upper chain from left to right; e.g. (0,0),(1,1),(2,0) gives -2 and keeps
        // (1,1).
        while (k >= 2 && Orient(hull[k - 2], hull[k - 1], points[i]) >= 0)
            --k;
        hull[k++] = points[i];
    }
    // The second pass runs right to left for the lower chain. Setting lower to k + 1 stops pops
    // from reaching back into the upper chain past its last point.
    for (std::size_t i = n - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Orient(hull[k - 2], hull[k - 1], points[i]) >= 0)
            --k;
        hull[k++] = points[i];
    }
    // The last point pushed is the first point again, so it is dropped.
    hull.resize(k - 1);
    return hull;
}

} // namespace

Polygon ConvexHull(std::vector<Point> points)
{
    std::sort(points.begin(), points.end(), Before);
    return HullOfSorted(std::move(points));
}

Polygon SweptHull(const Polygon& sorted, const Point& from, const Point& to)
{
    // Both copies keep the sorted order, so merging them sorts the lot.
    std::vector<Point> points(sorted.size() * 2);
    std::size_t i = 0, j = 0, k = 0;
    while (i < sorted.size() || j < sorted.size()) {
        // Takes from the from-copy unless the to-copy's next point comes strictly before it, so
        // ties go to the from-copy. Equal points then end up adjacent, where HullOfSorted's unique
        // removes them.
        if (j == sorted.size() || (i < sorted.size() && !Before(sorted[j] + to, sorted[i] + from)))
            points[k++] = sorted[i++] + from;
        else
            points[k++] = sorted[j++] + to;
    }
    return HullOfSorted(std::move(points));
}

bool IsStrictlyConvexClockwise(const Point* points, int count)
{
    if (count < 3)
        return false;
    // Every turn to the right, and the edge directions go round exactly once.
    double turned = 0.0;
    for (int i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % count];
        const Point& c = points[(i + 2) % count];
        // Orient >= 0 is a left turn or a collinear triple, and either one refuses the polygon.
        if (Orient(a, b, c) >= 0)
            return false;
        const Point u = b - a;
        const Point v = c - b;
        // Each signed turn lies in (-pi, 0) because every turn is to the right. A simple convex
        // polygon totals exactly -2pi, while a star that winds twice totals -4pi and fails the
        // test below.
        turned += std::atan2(static_cast<double>(Cross(u, v)), static_cast<double>(Dot(u, v)));
    }
    // The small tolerance absorbs rounding in atan2 and in the sum.
    return turned > -2.0 * M_PI - 1e-6 && turned < -2.0 * M_PI + 1e-6;
}

bool StrictlyInside(const Point* polygon, int count, const Point& p)
{
    for (int i = 0; i < count; ++i)
        if (Orient(polygon[i], polygon[(i + 1) % count], p) >= 0)
            return false;
    return true;
}

namespace {

// Needs count >= 1, since points[0] seeds both bounds.
void Project(const Point* points, int count, const Point& axis, std::int64_t& low, std::int64_t& high)
{
    low = high = Dot(points[0], axis);
    for (int i = 1; i < count; ++i) {
        const std::int64_t d = Dot(points[i], axis);
        low = std::min(low, d);
        high = std::max(high, d);
    }
}

// Whether some edge normal of `edges` separates the two sets; `strict` counts touching
// projections as separated.
bool SeparatedByEdgesOf(const Point* edges, int countEdges, const Point* a, int countA, const Point* b, int countB,
                        bool strict)
{
    // A two-point set is a segment, and its two edges share one normal line, so one axis is
    // enough.
    const int edgeCount = countEdges == 2 ? 1 : countEdges;
    for (int i = 0; i < edgeCount; ++i) {
        const Point d = edges[(i + 1) % countEdges] - edges[i];
        // A zero-length edge gives no normal, so it cannot separate anything.
        if (d.x == 0 && d.y == 0)
            continue;
        const Point axis{-d.y, d.x};
        std::int64_t lowA, highA, lowB, highB;
        Project(a, countA, axis, lowA, highA);
        Project(b, countB, axis, lowB, highB);
        // With strict set, projections [0,5] and [5,9] count as separated; without it they meet at
        // 5.
        if (strict ? (highA <= lowB || highB <= lowA) : (highA < lowB || highB < lowA))
            return true;
    }
    return false;
}

bool Meets(const Point* a, int countA, const Point* b, int countB, bool strict)
{
    if (countA <= 0 || countB <= 0)
        return false;
    // The axes come from the edges of both sets, which for convex plane sets are the axes the
    // separating-axis theorem needs.
    if (countA >= 2 && SeparatedByEdgesOf(a, countA, a, countA, b, countB, strict))
        return false;
    if (countB >= 2 && SeparatedByEdgesOf(b, countB, a, countA, b, countB, strict))
        return false;
    // Two single points give no axes at all, so they are compared directly; in strict mode a point
    // has no interior to reach.
    if (countA == 1 && countB == 1)
        return !strict && a[0] == b[0];
    return true;
}

} // namespace

bool MeetsInterior(const Point* a, int countA, const Point* b, int countB)
{
    // Fewer than three points have no interior.
    if (countA < 3)
        return false;
    // A segment whose ends coincide is treated as a point, so its zero edge adds no axis.
    if (countB == 2 && b[0] == b[1])
        countB = 1;
    return Meets(a, countA, b, countB, true);
}

bool SegmentMeetsInterior(const Point* polygon, int count, const Point& a, const Point& b)
{
    if (count < 3)
        return false;
    // Separating axes, touching counting as apart: the polygon's edges (inside a clockwise
    // polygon is right of each), then the segment's own line.
    for (int i = 0; i < count; ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[i + 1 == count ? 0 : i + 1];
        // If both ends are on or outside one edge's line, the whole segment stays off the
        // interior.
        if (Orient(p, q, a) >= 0 && Orient(p, q, b) >= 0)
            return false;
    }
    // A single point that passed every edge test is strictly inside.
    if (a == b)
        return true;
    bool left = false, right = false;
    // Otherwise the segment's own line must have polygon vertices strictly on both sides. If all
    // vertices lie on one side or on the line, that line separates the two.
    for (int i = 0; i < count; ++i) {
        const std::int64_t side = Orient(a, b, polygon[i]);
        left = left || side > 0;
        right = right || side < 0;
    }
    return left && right;
}

bool MeetsClosed(const Point* a, int countA, const Point* b, int countB)
{
    return Meets(a, countA, b, countB, false);
}

bool InTriangle(const Point& a, const Point& b, const Point& c, const Point& p)
{
    const std::int64_t d1 = Orient(a, b, p);
    const std::int64_t d2 = Orient(b, c, p);
    const std::int64_t d3 = Orient(c, a, p);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    // Mixed signs mean outside. Zeros allow the boundary, and either winding works because only
    // mixed signs reject.
    return !(negative && positive);
}

Polygon Translated(const Polygon& polygon, const Point& by)
{
    Polygon out(polygon.size());
    for (std::size_t i = 0; i < polygon.size(); ++i)
        out[i] = polygon[i] + by;
    return out;
}

Polygon ForbiddenRegion(const Polygon& shape, const Polygon& obstacle)
{
    std::vector<Point> points;
    // All n * m differences o - s are hulled: the obstacle summed with the shape reflected through
    // its reference point.
    points.reserve(shape.size() * obstacle.size());
    for (const Point& o : obstacle)
        for (const Point& s : shape)
            points.push_back(o - s);
    return ConvexHull(std::move(points));
}

bool ClipSegment(const Polygon& polygon, const DPoint& a, const DPoint& b, double& t0, double& t1)
{
    t0 = 0.0;
    t1 = 1.0;
    const std::size_t n = polygon.size();
    if (n < 3)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const DPoint p = ToD(polygon[i]);
        const DPoint q = ToD(polygon[(i + 1) % n]);
        // Inside a clockwise polygon is right of each edge: CrossD(p, q, x) < 0.
        const double fa = CrossD(p, q, a);
        const double fb = CrossD(p, q, b);
        // Both ends on or outside one edge means nothing of the segment is inside.
        if (fa >= 0.0 && fb >= 0.0)
            return false;
        if (fa < 0.0 && fb < 0.0)
            continue;
        // The edge's line is crossed where the signed value reaches zero: fa = 2 and fb = -6 give
        // t = 0.25. An outside start raises t0, and an inside start lowers t1.
        const double t = fa / (fa - fb);
        if (fa >= 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 >= t1)
            return false;
    }
    // An interval that has shrunk to a single point does not count, since the polygon is open.
    return t0 < t1;
}

DPoint ClosestPointOnSegment(const DPoint& a, const DPoint& b, const DPoint& p)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // A zero-length segment has only one point.
    if (length2 <= 0.0)
        return a;
    // The projection parameter is clamped so the answer stays on the segment.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return {a.x + t * dx, a.y + t * dy};
}

DPoint ClosestPointOnTriangle(const DPoint& a, const DPoint& b, const DPoint& c, const DPoint& p)
{
    const double d1 = CrossD(a, b, p);
    const double d2 = CrossD(b, c, p);
    const double d3 = CrossD(c, a, p);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    // Mixed signs mean p is outside; otherwise p is already in the closed triangle.
    if (!(negative && positive))
        return p;
    DPoint best = ClosestPointOnSegment(a, b, p);
    double bestDistance = std::hypot(best.x - p.x, best.y - p.y);
    for (const DPoint& q : {ClosestPointOnSegment(b, c, p), ClosestPointOnSegment(c, a, p)}) {
        const double d = std::hypot(q.x - p.x, q.y - p.y);
        if (d < bestDistance) {
            best = q;
            bestDistance = d;
        }
    }
    return best;
}

bool PointInside(const Polygon& a, const Polygon* b, Point& out, std::vector<DPoint> (&scratch)[2])
{
    // The common part, clipped edge by edge (inside a clockwise polygon is right of its edges).
    std::vector<DPoint>& part = scratch[0];
    std::vector<DPoint>& next = scratch[1];
    // Starts from all of a, then clips it by each edge of b in turn; clipping stops early once
    // nothing is left.
    part.clear();
    for (const Point& p : a)
        part.push_back(ToD(p));
    if (b != nullptr) {
        const std::size_t m = b->size();
        for (std::size_t k = 0; k < m && !part.empty(); ++k) {
            const DPoint p = ToD((*b)[k]), q = ToD((*b)[(k + 1) % m]);
            next.clear();
            for (std::size_t i = 0; i < part.size(); ++i) {
                const DPoint& s = part[i];
                const DPoint& e = part[(i + 1) % part.size()];
                const double ds = CrossD(p, q, s), de = CrossD(p, q, e);
                // Vertices on or right of the clipping edge are kept. A strict sign change between
                // s and e adds the point where the edge's line is crossed.
                if (ds <= 0.0)
                    next.push_back(s);
                if ((ds < 0.0 && de > 0.0) || (ds > 0.0 && de < 0.0)) {
                    const double t = ds / (ds - de);
                    next.push_back({s.x + t * (e.x - s.x), s.y + t * (e.y - s.y)});
                }
            }
            part.swap(next);
        }
    }
    // Fewer than three points leave no area to search.
    if (part.size() < 3)
        return false;
    DPoint middle;
    for (const DPoint& p : part)
        middle.x += p.x / double(part.size()), middle.y += p.y / double(part.size());
    const Point centre{std::llround(middle.x), std::llround(middle.y)};
    // The rounded middle and its eight neighbours are tried in turn. Each is checked strictly
    // against the integer polygons, because rounding can land the middle on or outside a thin
    // part.
    for (const Point& step : {Point{0, 0}, Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}, Point{1, 1},
                              Point{-1, -1}, Point{1, -1}, Point{-1, 1}}) {
        const Point p = centre + step;
        if (StrictlyInside(a.data(), static_cast<int>(a.size()), p) &&
            (b == nullptr || StrictlyInside(b->data(), static_cast<int>(b->size()), p))) {
            out = p;
            return true;
        }
    }
    return false;
}

namespace {

// An ellipse as the quadratic form q(d) = alpha dx^2 + 2 beta dx dy + gamma dy^2 <= 1 about its
// middle m, with its half extents along x and y.
struct EllipseForm {
    DPoint m;
    double alpha = 0, beta = 0, gamma = 0;
    double halfWidth = 0, halfHeight = 0;
    bool valid = false;
};

EllipseForm FormOf(const Ellipse& e)
{
    EllipseForm f;
    const double dx = e.b.x - e.a.x, dy = e.b.y - e.a.y;
    const double c = std::sqrt(dx * dx + dy * dy) / 2.0;
    const double major = e.length / 2.0;
    // Invalid when the length is not positive (NaN included) or is shorter than the distance
    // between the foci, where no way fits.
    if (!(major > 0.0) || major < c)
        return f;
    // A way as long as the straight line is the line itself: a unit of width keeps it a region.
    const double minor = std::max(std::sqrt(major * major - c * c), 1.0);
    // This is the unit direction of the major axis; with coincident foci any direction serves, and
    // x is taken.
    const double ux = c > 0.0 ? dx / (2.0 * c) : 1.0, uy = c > 0.0 ? dy / (2.0 * c) : 0.0;
    const double a2 = major * major, b2 = minor * minor;
    f.m = {(e.a.x + e.b.x) / 2.0, (e.a.y + e.b.y) / 2.0};
    // E.g. foci (0,0) and (6,0) with length 10: c = 3, major 5, minor 4, so alpha = 1/25, beta =
    // 0, gamma = 1/16, halfWidth 5 and halfHeight 4.
    f.alpha = ux * ux / a2 + uy * uy / b2;
    f.beta = ux * uy * (1.0 / a2 - 1.0 / b2);
    f.gamma = uy * uy / a2 + ux * ux / b2;
    f.halfWidth = std::sqrt(a2 * ux * ux + b2 * uy * uy);
    f.halfHeight = std::sqrt(a2 * uy * uy + b2 * ux * ux);
    f.valid = true;
    return f;
}

} // namespace

Box Ellipse::Bounds() const
{
    const EllipseForm f = FormOf(*this);
    if (!f.valid)
        return {};
    // Floor and ceil round outward so the whole-unit box covers the ellipse. An invalid form gives
    // the default empty box.
    return {static_cast<std::int64_t>(std::floor(f.m.x - f.halfWidth)), static_cast<std::int64_t>(std::floor(f.m.y - f.halfHeight)),
            static_cast<std::int64_t>(std::ceil(f.m.x + f.halfWidth)), static_cast<std::int64_t>(std::ceil(f.m.y + f.halfHeight))};
}

bool Ellipse::XRange(double y0, double y1, double& x0, double& x1) const
{
    const EllipseForm f = FormOf(*this);
    if (!f.valid)
        return false;
    // The band is first clamped to the ellipse's own vertical extent; if nothing remains, there
    // are no points.
    const double d0 = std::max(y0 - f.m.y, -f.halfHeight), d1 = std::min(y1 - f.m.y, f.halfHeight);
    if (d0 > d1)
        return false;
    // The ends of the chord at height dy from the middle.
    const auto chord = [&](double dy, double& lo, double& hi) {
        // This solves alpha x^2 + 2 beta x dy + gamma dy^2 = 1 for x. Clamping at zero keeps
        // rounding at the top and bottom from taking the root of a negative number.
        const double root = std::sqrt(std::max(0.0, f.alpha - dy * dy * (f.alpha * f.gamma - f.beta * f.beta)));
        lo = (-f.beta * dy - root) / f.alpha;
        hi = (-f.beta * dy + root) / f.alpha;
    };
    double lo0, hi0, lo1, hi1;
    chord(d0, lo0, hi0);
    chord(d1, lo1, hi1);
    double lo = std::min(lo0, lo1), hi = std::max(hi0, hi1);
    // The sides bulge out between the band's edges where the ellipse's leftmost or rightmost
    // point lies within it.
    const double atLeft = f.beta * f.halfWidth / f.gamma;
    if (atLeft >= d0 && atLeft <= d1)
        lo = -f.halfWidth;
    if (-atLeft >= d0 && -atLeft <= d1)
        hi = f.halfWidth;
    x0 = f.m.x + lo;
    x1 = f.m.x + hi;
    return true;
}

} // namespace GAME::Nav
