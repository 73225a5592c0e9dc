#include "ObstacleGrid.h"

#include <algorithm>
#include <cmath>

namespace GAME::Nav {

namespace {

// Cells per side at most: the grid stays small for a few large boxes and never outgrows memory.
constexpr std::int64_t kMaxCellsPerSide = 1024;

} // namespace

void ObstacleGrid::Build(const std::vector<Box>& boxes)
{
    boxes_ = boxes;
    bounds_ = Box();
    items_.clear();
    cellStart_.clear();
    width_ = height_ = 0;
    if (boxes_.empty())
        return;
    double area = 0.0;
    for (const Box& box : boxes_) {
        bounds_ = bounds_.Union(box);
        area += double(box.maxX - box.minX + 1) * double(box.maxY - box.minY + 1);
    }
    // Cells about twice a box across on average, and about as many cells as boxes over the
    // bounds, whichever is coarser: a box then lies in a few cells, and a cell holds a few boxes.
    const double spanX = double(bounds_.maxX - bounds_.minX + 1), spanY = double(bounds_.maxY - bounds_.minY + 1);
    const double byBoxes = 2.0 * std::sqrt(area / double(boxes_.size()));
    const double byCount = std::sqrt(spanX * spanY / double(boxes_.size()));
    const double byLimit = std::max(spanX, spanY) / double(kMaxCellsPerSide);
    cellSize_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::max({byBoxes, byCount, byLimit}))));
    width_ = static_cast<int>((bounds_.maxX - bounds_.minX) / cellSize_ + 1);
    height_ = static_cast<int>((bounds_.maxY - bounds_.minY) / cellSize_ + 1);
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
    cellStart_ = counts;
    items_.assign(static_cast<std::size_t>(counts.back()), 0);
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        forCells(boxes_[i], [&](std::size_t cell) { items_[counts[cell]++] = static_cast<std::int32_t>(i); });
}

int ObstacleGrid::CellX(std::int64_t x) const
{
    return static_cast<int>(std::clamp<std::int64_t>((x - bounds_.minX) / cellSize_, 0, width_ - 1));
}

int ObstacleGrid::CellY(std::int64_t y) const
{
    return static_cast<int>(std::clamp<std::int64_t>((y - bounds_.minY) / cellSize_, 0, height_ - 1));
}

void ObstacleGrid::Near(const Box& box, std::vector<int>& out) const
{
    if (items_.empty() || !box.Overlaps(bounds_))
        return;
    const std::size_t first = out.size();
    for (int y = CellY(box.minY); y <= CellY(box.maxY); ++y) {
        for (int x = CellX(box.minX); x <= CellX(box.maxX); ++x) {
            const std::size_t cell = static_cast<std::size_t>(y) * width_ + x;
            for (std::int32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i)
                if (boxes_[items_[i]].Overlaps(box))
                    out.push_back(items_[i]);
        }
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()), out.end());
}

} // namespace GAME::Nav
