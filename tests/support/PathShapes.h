#pragma once

// Agent shapes of the path finder and the geometry path tests check paths against.

#include "core/math/Vec3.h"
#include "entities/pathing/Path.h"
#include "world/coords/WorldVec3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace GAME::TestSupport {

// The half sizes of the agent octagons, in metres: vertices (a, b), (b, a), ... round the centre.
inline constexpr float kOctagons[3][2] = {{0.2f, 0.4f}, {0.45f, 0.9f}, {0.7f, 1.4f}};

inline std::vector<Vec3> Octagon(int shape, float x, float z)
{
    const float a = kOctagons[shape][0], b = kOctagons[shape][1];
    const float v[8][2] = {{a, b}, {b, a}, {b, -a}, {a, -b}, {-a, -b}, {-b, -a}, {-b, a}, {-a, b}};
    std::vector<Vec3> points;
    for (const auto& p : v)
        points.push_back(Vec3(x + p[0], 0.0f, z + p[1]));
    return points;
}

// Whether two convex outlines (x, z) overlap by more than the tolerance.
inline bool Overlaps(const std::vector<Vec3>& a, const std::vector<Vec3>& b, float tolerance)
{
    for (const std::vector<Vec3>* polygon : {&a, &b}) {
        for (std::size_t i = 0; i < polygon->size(); ++i) {
            const Vec3& p = (*polygon)[i];
            const Vec3& q = (*polygon)[(i + 1) % polygon->size()];
            const float nx = -(q.z - p.z), nz = q.x - p.x;
            const float length = std::hypot(nx, nz);
            float minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
            for (const Vec3& v : a)
                minA = std::min(minA, (v.x * nx + v.z * nz) / length), maxA = std::max(maxA, (v.x * nx + v.z * nz) / length);
            for (const Vec3& v : b)
                minB = std::min(minB, (v.x * nx + v.z * nz) / length), maxB = std::max(maxB, (v.x * nx + v.z * nz) / length);
            if (maxA <= minB + tolerance || maxB <= minA + tolerance)
                return false;
        }
    }
    return true;
}

// The shortest way from s to g round a convex polygon (x, z), by the hull of the three.
inline double AroundConvex(const Vec3& s, const Vec3& g, const std::vector<Vec3>& polygon)
{
    std::vector<std::pair<double, double>> points{{s.x, s.z}, {g.x, g.z}};
    for (const Vec3& p : polygon)
        points.push_back({p.x, p.z});
    std::sort(points.begin(), points.end());
    const auto cross = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> hull(points.size() * 2);
    std::size_t k = 0;
    for (const auto& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    const auto at = [&](const Vec3& v) {
        for (std::size_t i = 0; i < hull.size(); ++i)
            if (hull[i] == std::make_pair(double(v.x), double(v.z)))
                return i;
        return hull.size();
    };
    const std::size_t is = at(s), ig = at(g);
    EXPECT_LT(is, hull.size());
    EXPECT_LT(ig, hull.size());
    double one = 0.0, other = 0.0;
    for (std::size_t i = is; i != ig; i = (i + 1) % hull.size())
        one += std::hypot(hull[(i + 1) % hull.size()].first - hull[i].first, hull[(i + 1) % hull.size()].second - hull[i].second);
    for (std::size_t i = ig; i != is; i = (i + 1) % hull.size())
        other += std::hypot(hull[(i + 1) % hull.size()].first - hull[i].first, hull[(i + 1) % hull.size()].second - hull[i].second);
    return std::min(one, other);
}

// The square [x0, x1] x [z0, z1] grown by the octagon of the shape: the region its centre must
// keep out of.
inline std::vector<Vec3> GrownSquare(int shape, float x0, float z0, float x1, float z1)
{
    const float a = kOctagons[shape][0], b = kOctagons[shape][1];
    return {{x0 - b, 0, z1 + a}, {x0 - a, 0, z1 + b}, {x1 + a, 0, z1 + b}, {x1 + b, 0, z1 + a},
            {x1 + b, 0, z0 - a}, {x1 + a, 0, z0 - b}, {x0 - a, 0, z0 - b}, {x0 - b, 0, z0 - a}};
}

// Walks the whole path in steps, handing each position to the check; the last position.
inline WorldVec3 WalkPath(Path& path, float step, const std::function<void(const WorldVec3&)>& check = {})
{
    WorldVec3 position = path.GetStart();
    Vec3 direction;
    for (int i = 0; i < 200000; ++i) {
        WorldVec3 before = position;
        path.Advance(step, position, direction);
        if (check)
            check(position);
        if (position == before && i > 0)
            break;
    }
    return position;
}

} // namespace GAME::TestSupport
