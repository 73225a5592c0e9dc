/*
 * Turns obstacle shapes into the integer plan outlines the path-finding library takes. Box
 * projects the eight corners onto x and z around the box origin and keeps their convex hull, while
 * Sphere and Square emit fixed polygons. Every coordinate passes through ToMeshUnits, which rounds
 * and clamps it to ±kLimit.
 */
#include "entities/pathing/ObstacleFootprint.h"

#include "core/math/OBBox.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Far beyond any obstacle, and small enough for the library's exact arithmetic.
constexpr double kLimit = 1 << 20;

// These are 64-bit so Turn cannot overflow: clamped coordinates differ by at most 2^21, and the
// products stay near 2^42.
struct P {
    std::int64_t x, y;
    bool operator==(const P&) const = default;
};

std::int64_t Turn(const P& o, const P& a, const P& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

} // namespace

std::int32_t ObstacleFootprint::ToMeshUnits(float v, float scale)
{
    const double units = std::floor(double(v) / double(scale) + 0.5);
    // NaN fails every comparison and also lands here. For example, v 1.3 with scale 0.5 gives
    // floor(3.1) = 3.
    if (!(units > -kLimit))
        return static_cast<std::int32_t>(-kLimit);
    return static_cast<std::int32_t>(std::min(units, kLimit));
}

std::vector<std::int32_t> ObstacleFootprint::Box(const OBBox& box, float scale)
{
    Vec3 corners[8];
    box.GetCorners(corners);
    std::vector<P> points;
    for (const Vec3& corner : corners) {
        const Vec3 d = corner - box.coords.origin;
        points.push_back({ToMeshUnits(d.x, scale), ToMeshUnits(d.z, scale)});
    }
    std::sort(points.begin(), points.end(), [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Corners stacked above one another share a plan point, and only one of them is kept.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<std::int32_t> xy;
    if (points.size() < 3) {
        for (const P& p : points)
            xy.insert(xy.end(), {std::int32_t(p.x), std::int32_t(p.y)});
        return xy;
    }
    // Monotone chain keeping only right turns: clockwise, collinear points dropped.
    std::vector<P> hull(points.size() * 2);
    std::size_t k = 0;
    for (const P& p : points) {
        while (k >= 2 && Turn(hull[k - 2], hull[k - 1], p) >= 0)
            --k;
        hull[k++] = p;
    }
    // The second pass runs from the second-to-last point back to the first; lower = k + 1 keeps it
    // from popping the first chain.
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Turn(hull[k - 2], hull[k - 1], points[i]) >= 0)
            --k;
        hull[k++] = points[i];
    }
    // The last point pushed repeats the first.
    hull.resize(k - 1);
    for (const P& p : hull)
        xy.insert(xy.end(), {std::int32_t(p.x), std::int32_t(p.y)});
    return xy;
}

std::vector<std::int32_t> ObstacleFootprint::Sphere(float radius, float scale)
{
    const double r = double(radius) / double(scale);
    std::vector<std::int32_t> xy;
    for (int i = 0; i < 6; ++i) {
        const double angle = 2.0 * M_PI * i / 6.0;
        // Angles start at 0 and step by 60 degrees, with x taken from the sine, so the first point
        // is (0, r) and the rest follow clockwise.
        xy.push_back(ToMeshUnits(float(r * std::sin(angle) * scale), scale));
        xy.push_back(ToMeshUnits(float(r * std::cos(angle) * scale), scale));
    }
    return xy;
}

std::vector<std::int32_t> ObstacleFootprint::Square(float halfSize, float scale)
{
    // At least one unit, so the square never collapses; the corners run top-left, top-right,
    // bottom-right, bottom-left.
    const std::int32_t h = std::max(1, ToMeshUnits(halfSize, scale));
    return {-h, h, h, h, h, -h, -h, -h};
}

} // namespace GAME
