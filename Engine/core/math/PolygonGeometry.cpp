#include "core/math/PolygonGeometry.h"

#include <cmath>
#include <utility>

namespace GAME {

namespace {

int SideOf(float distance)
{
    return distance > 0.0f ? 1 : (distance < 0.0f ? -1 : 0);
}

// How far p lies to the left of the line a to b (y up), scaled by the length of a to b.
float CrossValue(const Vec2& a, const Vec2& b, const Vec2& p)
{
    return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
}

} // namespace

std::size_t ClipPolygonToPlane(const Vec3* points, std::size_t count, const Plane& plane, Vec3* out)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& a = points[i];
        const Vec3& b = points[i + 1 == count ? 0 : i + 1];
        const float distanceA = plane.GetDistance(a);
        const int sideA = SideOf(distanceA);
        const int sideB = SideOf(plane.GetDistance(b));
        if (sideA >= 0 && sideB >= 0) {
            out[written++] = b;
            continue;
        }
        if (sideA == sideB)
            continue;
        const Vec3 edge = b - a;
        const float t = -distanceA / Dot(plane.normal, edge);
        out[written++] = a + edge * t;
        if (sideA < 0)
            out[written++] = b;
    }
    return written < 3 ? 0 : written;
}

void ClipPolygonToPlane(std::vector<Vec3>& polygon, const Plane& plane)
{
    std::vector<Vec3> clipped(polygon.size() * 2);
    clipped.resize(ClipPolygonToPlane(polygon.data(), polygon.size(), plane, clipped.data()));
    polygon = std::move(clipped);
}

void ComputeConvexHull2D(const std::vector<Vec2>& points, std::vector<Vec2>& hull)
{
    if (points.empty())
        return;
    std::size_t minIndex = 0;
    std::size_t maxIndex = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].x < points[minIndex].x)
            minIndex = i;
        if (points[i].x > points[maxIndex].x)
            maxIndex = i;
    }
    const Vec2 min = points[minIndex];
    const Vec2 max = points[maxIndex];

    if (min.x == max.x) {
        // Every point on one vertical line: the split below would find no side, so the hull is
        // the segment's two ends (one point when they coincide).
        std::size_t low = 0;
        std::size_t high = 0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (points[i].y < points[low].y)
                low = i;
            if (points[i].y > points[high].y)
                high = i;
        }
        hull.push_back(points[low]);
        if (points[high].y != points[low].y)
            hull.push_back(points[high]);
        return;
    }

    // Each task is an edge a to b with the points strictly outside it. Tasks are done depth first
    // from an explicit stack, so that long runs of points cannot exhaust the call stack. Every set
    // is smaller than the one it came from (the farthest point leaves it), so the work ends.
    struct Task {
        Vec2 a;
        Vec2 b;
        std::vector<Vec2> outside;
    };
    std::vector<Task> stack;
    std::vector<Vec2> upper;
    std::vector<Vec2> lower;
    for (const Vec2& p : points)
        (CrossValue(min, max, p) > 0.0f ? upper : lower).push_back(p);
    // Lower points go through the filter of the max-to-min edge like every other task's points.
    std::vector<Vec2> lowerOutside;
    for (const Vec2& p : lower)
        if (CrossValue(max, min, p) > 0.0f)
            lowerOutside.push_back(p);
    stack.push_back({max, min, std::move(lowerOutside)});
    stack.push_back({min, max, std::move(upper)});

    while (!stack.empty()) {
        Task task = std::move(stack.back());
        stack.pop_back();
        if (task.outside.empty()) {
            hull.push_back(task.a);
            continue;
        }
        std::size_t farthest = 0;
        float farthestValue = CrossValue(task.a, task.b, task.outside[0]);
        for (std::size_t i = 1; i < task.outside.size(); ++i) {
            const float value = CrossValue(task.a, task.b, task.outside[i]);
            if (value > farthestValue) {
                farthestValue = value;
                farthest = i;
            }
        }
        const Vec2 f = task.outside[farthest];
        std::vector<Vec2> first;
        std::vector<Vec2> second;
        for (const Vec2& p : task.outside) {
            if (CrossValue(task.a, f, p) > 0.0f)
                first.push_back(p);
            if (CrossValue(f, task.b, p) > 0.0f)
                second.push_back(p);
        }
        // The edge a-f comes out first, so it goes on the stack last.
        stack.push_back({f, task.b, std::move(second)});
        stack.push_back({task.a, f, std::move(first)});
    }
}

bool FindLineIntersection2D(const Vec2& p0, const Vec2& d0, const Vec2& p1, const Vec2& d1, Vec2& e,
    float& d0LengthSquared, int& kind, float params[2])
{
    e = p1 - p0;
    d0LengthSquared = d0.LengthSquared();
    const float c = Cross(d1, d0);
    if (c * c > 1e-6f * d0LengthSquared * d1.LengthSquared()) {
        kind = LINES_CROSSING;
        params[0] = Cross(d1, e) / c;
        params[1] = Cross(d0, e) / c;
        return true;
    }
    const float apart = Cross(d0, e);
    if (apart * apart > 1e-6f * e.LengthSquared() * d0LengthSquared) {
        kind = LINES_PARALLEL;
        return false;
    }
    kind = LINES_COINCIDENT;
    return true;
}

bool GetSegmentIntersection2D(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, float& s, float& t)
{
    if (a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1)
        return false;
    Vec2 e;
    float d0LengthSquared = 0.0f;
    int kind = LINES_PARALLEL;
    float params[2] = {0.0f, 0.0f};
    FindLineIntersection2D(a0, a1 - a0, b0, b1 - b0, e, d0LengthSquared, kind, params);
    if (kind != LINES_CROSSING)
        return false;
    if (!(params[0] >= 0.0f && params[0] <= 1.0f && params[1] >= 0.0f && params[1] <= 1.0f))
        return false;
    s = params[0];
    t = params[1];
    return true;
}

bool SegmentsIntersect2D(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1)
{
    float s = 0.0f;
    float t = 0.0f;
    return GetSegmentIntersection2D(a0, a1, b0, b1, s, t);
}

bool IntersectCircles(const Vec2& c0, float r0, const Vec2& c1, float r1, Vec2& p, Vec2& q)
{
    const Vec2 delta = c1 - c0;
    const float d = std::sqrt(delta.LengthSquared());
    if (r0 + r1 < d || std::fabs(r0 - r1) > d || d == 0.0f)
        return false;
    const float a = (d * d + r0 * r0 - r1 * r1) / (2.0f * d);
    // Rounding can leave a touching pair slightly negative here.
    const float h = std::sqrt(std::fmax(r0 * r0 - a * a, 0.0f));
    const Vec2 m = c0 + delta * (a / d);
    p = {m.x - delta.y * h / d, m.y + delta.x * h / d};
    q = {m.x + delta.y * h / d, m.y - delta.x * h / d};
    return true;
}

void EvaluateCubicBezier2D(const Vec2 controlPoints[4], float t, Vec2& out)
{
    const float u = 1.0f - t;
    out = controlPoints[0] * (u * u * u) + (controlPoints[1] * u + controlPoints[2] * t) * (3.0f * u * t)
        + controlPoints[3] * (t * t * t);
}

} // namespace GAME
