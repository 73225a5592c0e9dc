#pragma once

#include "NavGeometry.h"

#include <cstdint>
#include <vector>

namespace GAME::Nav {

// Boxes filed in a uniform plan grid, so that a query near a place meets only the boxes there,
// however many the ground holds. Built once; then only read, by one thread at a time.
class ObstacleGrid {
public:
    // Files boxes 0 .. count - 1, as `boxOf(i)` gives them.
    template <typename BoxOf>
    void Build(int count, BoxOf&& boxOf)
    {
        std::vector<Box> boxes;
        boxes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            boxes.push_back(boxOf(i));
        Build(boxes);
    }
    // `across`: a cell's side in average box sides, at least; smaller cells hold fewer boxes
    // that a small query must test, at the cost of filing each box in more cells.
    void Build(const std::vector<Box>& boxes, double across = 2.0);

    bool IsEmpty() const { return items_.empty(); }
    // Appends the index of every box that meets the box, once each, in increasing order.
    void Near(const Box& box, std::vector<int>& out) const;
    // The same for the segment grown by the radius (a square round each of its points), looking
    // only in the cells that grown segment crosses: every box that meets it, and perhaps a few
    // more that meet its bounding box, once each, in increasing order.
    void NearSegment(const Point& a, const Point& b, std::int64_t radius, std::vector<int>& out) const;

private:
    // Appends the obstacles of cell (x, y) whose boxes overlap `box`.
    void AppendOverlapping(int x, int y, const Box& box, std::vector<int>& out) const;
    // Sorts what was appended from `first` on and drops repeats.
    static void SortUniqueFrom(std::size_t first, std::vector<int>& out);
    int CellX(std::int64_t x) const;
    int CellY(std::int64_t y) const;

    std::vector<Box> boxes_;
    Box bounds_;
    std::int64_t cellSize_ = 1;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::int32_t> cellStart_;
    std::vector<std::int32_t> items_;
};

} // namespace GAME::Nav
