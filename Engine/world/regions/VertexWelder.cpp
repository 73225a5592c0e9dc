/*
 * Welds nearby points in two passes. Weld files each point's index under its unit cell, then walks
 * the points in order. Each point not yet taken calls WeldGroup, which takes the untaken points of
 * the nearby cells lying within kRadius and appends their mean to the welded list. The member
 * tables are rebuilt by each Weld, so the getters describe the last weld.
 */
#include "world/regions/VertexWelder.h"

#include <cmath>
#include <limits>

namespace GAME {

namespace {

// Floor or ceiling of a coordinate as a cell number; huge or non-finite values are held inside
// the 32-bit range (such points only meet points in the same state).
std::int32_t ToCell(double v)
{
    // NaN has no order, and casting it or a value outside the 32-bit range to an int is undefined,
    // so NaN becomes cell 0 and large values are clamped first.
    if (std::isnan(v))
        return 0;
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    if (v <= kLow)
        return std::numeric_limits<std::int32_t>::min();
    if (v >= kHigh)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::int32_t FloorCell(float v)
{
    return ToCell(std::floor(static_cast<double>(v)));
}

std::int32_t CeilCell(float v)
{
    return ToCell(std::ceil(static_cast<double>(v)));
}

float DistanceSquared(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

VertexWelder::Cell VertexWelder::CellOf(const Vec3& p)
{
    return {FloorCell(p.x), FloorCell(p.y), FloorCell(p.z)};
}

void VertexWelder::Weld(std::vector<Vec3>& points)
{
    // Every entry starts at -1, and every point is visited by the end of the second loop, so each
    // index is set before the last loop reads it.
    indices_.assign(points.size(), -1);
    visited_.assign(points.size(), false);
    welded_.clear();
    cells_.clear();
    cells_.reserve(100);
    for (std::size_t i = 0; i < points.size(); ++i)
        cells_[CellOf(points[i])].push_back(static_cast<std::uint32_t>(i));

    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!visited_[i])
            WeldGroup(points, i);
    }
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = welded_[static_cast<std::size_t>(indices_[i])];
}

void VertexWelder::WeldGroup(std::vector<Vec3>& points, std::size_t first)
{
    const Vec3 p = points[first];
    visited_[first] = true;
    group_.clear();
    group_.push_back(static_cast<std::uint32_t>(first));

    constexpr float kRadiusSquared = 0.0001f; // kRadius squared; a point exactly at kRadius stays apart
    // The window runs from the floor of p - kRadius to the ceiling of p + kRadius, inclusive: x =
    // 0.995 covers cells 0 to 2. The bounds are 64-bit so that ++cx past a clamped INT32_MAX bound
    // cannot overflow.
    const std::int64_t x0 = FloorCell(p.x - kRadius), x1 = CeilCell(p.x + kRadius);
    const std::int64_t y0 = FloorCell(p.y - kRadius), y1 = CeilCell(p.y + kRadius);
    const std::int64_t z0 = FloorCell(p.z - kRadius), z1 = CeilCell(p.z + kRadius);
    for (std::int64_t cx = x0; cx <= x1; ++cx) {
        for (std::int64_t cy = y0; cy <= y1; ++cy) {
            for (std::int64_t cz = z0; cz <= z1; ++cz) {
                const auto found = cells_.find(
                    Cell{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), static_cast<std::int32_t>(cz)});
                if (found == cells_.end())
                    continue;
                for (const std::uint32_t j : found->second) {
                    // Written as !(d < r²) so that a NaN distance also skips: a point with a NaN
                    // coordinate joins only its own group.
                    if (visited_[j] || !(DistanceSquared(p, points[j]) < kRadiusSquared))
                        continue;
                    visited_[j] = true;
                    group_.push_back(j);
                }
            }
        }
    }

    // The mean in double, so that large groups far from the origin do not drift.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (const std::uint32_t j : group_) {
        sx += points[j].x;
        sy += points[j].y;
        sz += points[j].z;
    }
    // n is at least 1 because the first point is always in the group. Example: 0.5 and 0.505 on x
    // are 0.005 apart (0.000025 < 0.0001), so both become 0.5025.
    const double n = static_cast<double>(group_.size());
    const auto index = static_cast<std::int32_t>(welded_.size());
    welded_.push_back(Vec3(static_cast<float>(sx / n), static_cast<float>(sy / n), static_cast<float>(sz / n)));
    for (const std::uint32_t j : group_)
        indices_[j] = index;
}

} // namespace GAME
