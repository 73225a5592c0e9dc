/*
 * Answers geometric questions about the outline's point list and splices holes into it. The
 * orientation comes from the corner at the leftmost point, and containment from summing the angles
 * each edge sweeps around the query point. MergeHole looks for a bridge point on the outline in
 * two passes: first with the outline's own corner test, then with a plain inside-corner test. It
 * rejects any bridge that BridgeCrossesOutline finds crossing an edge. The only state is points_,
 * which MergeHole replaces whole when it succeeds.
 */
#include "graphics/SimplePolygon.h"

#include "core/math/PolygonGeometry.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

Vec2 ToVec2(const SimplePolygon::Point& p) { return {p.x, p.y}; }

} // namespace

int SimplePolygon::GetLeftmostPoint() const
{
    if (points_.empty())
        return -1;
    std::size_t leftmost = 0;
    for (std::size_t i = 1; i < points_.size(); ++i)
        if (points_[i].x < points_[leftmost].x)
            leftmost = i;
    return static_cast<int>(leftmost);
}

// A shoelace sum with each term taken against the previous point. For the square (0,0), (1,0),
// (1,1), (0,1) the terms are 0, 0, -1 and -1, giving an area of -1. Fewer than three points give 0
// or a degenerate result.
float SimplePolygon::GetSignedArea() const
{
    const std::size_t n = points_.size();
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points_[i];
        const Point& previous = points_[i == 0 ? n - 1 : i - 1];
        sum += p.x * previous.y - p.y * previous.x;
    }
    return 0.5f * sum;
}

bool SimplePolygon::IsClockwise() const
{
    const std::size_t n = points_.size();
    if (n < 3)
        return false;
    // The leftmost corner cannot be reflex, so the sign of its turn gives the orientation of the
    // whole outline.
    const std::size_t i = static_cast<std::size_t>(GetLeftmostPoint());
    const Point& previous = points_[(i + n - 1) % n];
    const Point& next = points_[(i + 1) % n];
    return Orient2D(previous, points_[i], next) < 0.0f;
}

bool SimplePolygon::Contains(const Vec2& p) const
{
    constexpr float PI = 3.1415927f;
    const std::size_t n = points_.size();
    float winding = 0.0f;
    // Each edge adds the angle it sweeps as seen from p, wrapped into -PI..PI. The total is near
    // ±2*PI when p is inside and near 0 when outside, so PI splits the two cases. With no points
    // the total is 0, which means outside.
    for (std::size_t i = 0; i < n; ++i) {
        const Point& start = points_[i == 0 ? n - 1 : i - 1];
        const Point& end = points_[i];
        float turn = std::atan2(end.y - p.y, end.x - p.x) - std::atan2(start.y - p.y, start.x - p.x);
        while (turn > PI)
            turn -= 2.0f * PI;
        while (turn < -PI)
            turn += 2.0f * PI;
        winding += turn;
    }
    return std::fabs(winding) >= PI;
}

void SimplePolygon::Reverse()
{
    std::reverse(points_.begin(), points_.end());
}

bool SimplePolygon::BridgeCrossesOutline(std::size_t oi, const Point& h) const
{
    const std::size_t n = points_.size();
    const Point& o = points_[oi];
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = (j + 1) % n;
        // The two edges that meet at oi share o with the bridge, so they would always count as
        // touching it.
        if (j == oi || k == oi)
            continue;
        if (SegmentsIntersect2D(ToVec2(o), ToVec2(h), ToVec2(points_[j]), ToVec2(points_[k])))
            return true;
    }
    return false;
}

void SimplePolygon::MergeHole(const SimplePolygon& hole)
{
    if (hole.points_.empty())
        return;
    const std::size_t holeStart = static_cast<std::size_t>(hole.GetLeftmostPoint());
    // The bridge is built to the hole's leftmost point, so only outer points with x at or left of
    // it are tried.
    const Point h = hole.points_[holeStart];
    const std::size_t n = points_.size();

    // The corner test of the outline's own convention.
    const auto seesHole = [&](const Point& a, const Point& o, const Point& b) {
        const float corner = Orient2D(o, b, a);
        const float towardsHole = Orient2D(o, b, h);
        const float beyond = Orient2D(h, b, a);
        if (corner > 0.0f)
            return towardsHole > 0.0f && beyond > 0.0f;
        if (corner < 0.0f)
            return !(towardsHole <= 0.0f && beyond <= 0.0f);
        return false;
    };
    // That test turns down bridges that lie wholly inside (a hole just right of the middle of a
    // square finds none), which would leave the hole unmerged. When it finds nothing, the plain
    // test of whether h lies inside the corner at o decides.
    const bool clockwise = IsClockwise();
    const auto insideCorner = [&](const Point& a, const Point& o, const Point& b) {
        // The sign makes "left" mean the interior side for either winding. A convex corner needs h
        // on the inner side of both edges; a reflex corner needs it on either side.
        const float sign = clockwise ? -1.0f : 1.0f;
        const float leftOfNext = sign * Orient2D(o, b, h);
        const float leftOfPrevious = sign * Orient2D(a, o, h);
        if (sign * Orient2D(a, o, b) > 0.0f)
            return leftOfNext > 0.0f && leftOfPrevious > 0.0f;
        return leftOfNext > 0.0f || leftOfPrevious > 0.0f;
    };

    // The corner-convention pass runs first; the plain inside-corner pass is tried only if every
    // outer point failed the first.
    for (const bool plainTest : {false, true}) {
        for (std::size_t oi = 0; oi < n; ++oi) {
            const Point& o = points_[oi];
            const Point& a = points_[(oi + n - 1) % n];
            const Point& b = points_[(oi + 1) % n];
            if (!(o.x <= h.x))
                continue;
            if (!(plainTest ? insideCorner(a, o, b) : seesHole(a, o, b)))
                continue;
            if (BridgeCrossesOutline(oi, h))
                continue;

            // Up to o, around the hole from h back to h, o again, then the rest.
            const std::size_t m = hole.points_.size();
            std::vector<Point> merged;
            merged.reserve(n + m + 2);
            merged.insert(merged.end(), points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(oi) + 1);
            // This loop visits m + 1 points, so h comes back at the end. For example, with n = 4,
            // oi = 1 and m = 3 the result has 9 points: p0, p1, h0, h1, h2, h0, p1, p2, p3.
            for (std::size_t step = 0; step <= m; ++step)
                merged.push_back(hole.points_[(holeStart + step) % m]);
            merged.push_back(o);
            merged.insert(merged.end(), points_.begin() + static_cast<std::ptrdiff_t>(oi) + 1, points_.end());
            points_ = std::move(merged);
            return;
        }
    }
}

} // namespace GAME
