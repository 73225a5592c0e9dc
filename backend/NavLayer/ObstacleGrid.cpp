/*
 * Sorts boxes into a uniform grid over their joint bounds, stored row by row: cellStart_ gives
 * each cell's slice of items_, which holds box indices. Build must come before any query. Near and
 * NearSegment visit only the cells that a box, or a segment grown by a radius, crosses. Each box
 * listed there is tested against the query box, and the indices found are appended after what the
 * caller already had, sorted and without repeats.
 */
#include "ObstacleGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME::Nav {

namespace {

// Cells per side at most: the grid stays small for a few large boxes and never outgrows memory.
constexpr std::int64_t kMaxCellsPerSide = 1024;

} // namespace

void ObstacleGrid::Build(const std::vector<Box>& boxes, double across)
{
    boxes_ = boxes;
    // Reset first, so an empty list leaves an empty grid that queries return from at once.
    bounds_ = Box();
    items_.clear();
    cellStart_.clear();
    width_ = height_ = 0;
    if (boxes_.empty())
        return;
    double area = 0.0;
    for (const Box& box : boxes_) {
        bounds_ = bounds_.Union(box);
        // Boxes are inclusive, hence the +1: a box from 0 to 9 is 10 units wide.
        area += double(box.maxX - box.minX + 1) * double(box.maxY - box.minY + 1);
    }
    // Cells about `across` boxes across on average, and about as many cells as boxes over the
    // bounds, whichever is coarser: a box then lies in a few cells, and a cell holds a few boxes.
    const double spanX = double(bounds_.maxX - bounds_.minX + 1), spanY = double(bounds_.maxY - bounds_.minY + 1);
    // With 100 boxes of 10 by 10 and across 2, byBoxes is 20. Over bounds of 1000 by 1000, byCount
    // is 100 and byLimit about 0.98, so cells are 100 wide and the grid is 10 by 10.
    const double byBoxes = across * std::sqrt(area / double(boxes_.size()));
    const double byCount = std::sqrt(spanX * spanY / double(boxes_.size()));
    const double byLimit = std::max(spanX, spanY) / double(kMaxCellsPerSide);
    cellSize_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::max({byBoxes, byCount, byLimit}))));
    // Cells counted from the bounds' minimum: bounds 0 to 999 with cells of 100 give 10 columns.
    width_ = static_cast<int>((bounds_.maxX - bounds_.minX) / cellSize_ + 1);
    height_ = static_cast<int>((bounds_.maxY - bounds_.minY) / cellSize_ + 1);
    // Shifted by one: counts[c + 1] holds cell c's count, so after the running sum counts[c] is
    // where cell c starts and the last entry is the total.
    std::vector<std::int32_t> counts(static_cast<std::size_t>(width_) * height_ + 1, 0);
    const auto forCells = [this](const Box& box, auto&& visit) {
        for (int y = CellY(box.minY); y <= CellY(box.maxY); ++y)
            for (int x = CellX(box.minX); x <= CellX(box.maxX); ++x)
                visit(static_cast<std::size_t>(y) * width_ + x);
    };
    for (const Box& box : boxes_)
        forCells(box, [&](std::size_t cell) { ++counts[cell + 1]; });
    for (std::size_t i = 1; i < counts.size(); ++i)
        counts[i] += counts[i - 1];
    // The starts are copied before the second pass uses counts as write cursors; each cell then
    // lists its boxes in ascending index.
    cellStart_ = counts;
    items_.assign(static_cast<std::size_t>(counts.back()), 0);
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        forCells(boxes_[i], [&](std::size_t cell) { items_[counts[cell]++] = static_cast<std::int32_t>(i); });
}

int ObstacleGrid::CellX(std::int64_t x) const
{
    // Clamped, so a coordinate beyond the bounds falls into an edge cell.
    return static_cast<int>(std::clamp<std::int64_t>((x - bounds_.minX) / cellSize_, 0, width_ - 1));
}

int ObstacleGrid::CellY(std::int64_t y) const
{
    return static_cast<int>(std::clamp<std::int64_t>((y - bounds_.minY) / cellSize_, 0, height_ - 1));
}

void ObstacleGrid::AppendOverlapping(int x, int y, const Box& box, std::vector<int>& out) const
{
    const std::size_t cell = static_cast<std::size_t>(y) * width_ + x;
    for (std::int32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i)
        if (boxes_[items_[i]].Overlaps(box))
            out.push_back(items_[i]);
}

void ObstacleGrid::SortUniqueFrom(std::size_t first, std::vector<int>& out)
{
    // An obstacle spanning several cells is met once in each.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()), out.end());
}

void ObstacleGrid::Near(const Box& box, std::vector<int>& out) const
{
    if (items_.empty() || !box.Overlaps(bounds_))
        return;
    const std::size_t first = out.size();
    for (int y = CellY(box.minY); y <= CellY(box.maxY); ++y) {
        for (int x = CellX(box.minX); x <= CellX(box.maxX); ++x)
            AppendOverlapping(x, y, box, out);
    }
    SortUniqueFrom(first, out);
}

// Finds boxes meeting the segment's box grown by the radius, but in each row visits only the
// columns that the part of the segment inside that row's band reaches. The result is still a box
// test, not a distance test.
void ObstacleGrid::NearSegment(const Point& a, const Point& b, std::int64_t radius, std::vector<int>& out) const
{
    const Point ends[2] = {a, b};
    const Box box = Box::Of(ends, 2).Grown(radius);
    if (items_.empty() || !box.Overlaps(bounds_))
        return;
    const std::size_t first = out.size();
    const double infinity = std::numeric_limits<double>::infinity();
    const double ax = double(a.x), ay = double(a.y), dx = double(b.x - a.x), dy = double(b.y - a.y);
    for (int y = CellY(box.minY); y <= CellY(box.maxY); ++y) {
        // The row's band of y, grown by the radius; the edge rows hold all beyond the bounds.
        const double low = y == 0 ? -infinity : double(bounds_.minY + std::int64_t(y) * cellSize_ - radius);
        const double high = y == height_ - 1 ? infinity : double(bounds_.minY + std::int64_t(y + 1) * cellSize_ + radius);
        double t0 = 0.0, t1 = 1.0;
        if (dy == 0.0) {
            if (ay < low || ay > high)
                continue;
        } else {
            // Clips the segment's parameter to the band; e.g. ay 0, dy 10 and a band from 2 to 5
            // give t from 0.2 to 0.5.
            const double u = (low - ay) / dy, v = (high - ay) / dy;
            t0 = std::max(t0, std::min(u, v));
            t1 = std::min(t1, std::max(u, v));
            if (t0 > t1)
                continue;
        }
        const double x0 = ax + dx * t0, x1 = ax + dx * t1;
        // The clipped part's x span, grown by the radius and one unit more.
        const std::int64_t minX = static_cast<std::int64_t>(std::floor(std::min(x0, x1))) - radius - 1;
        const std::int64_t maxX = static_cast<std::int64_t>(std::ceil(std::max(x0, x1))) + radius + 1;
        // The columns are also held within the query box.
        for (int x = CellX(std::max(minX, box.minX)); x <= CellX(std::min(maxX, box.maxX)); ++x)
            AppendOverlapping(x, y, box, out);
    }
    SortUniqueFrom(first, out);
}

} // namespace GAME::Nav
