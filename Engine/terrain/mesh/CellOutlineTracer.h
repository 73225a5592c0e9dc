#pragma once

#include "core/EngineApi.h"
#include "terrain/mesh/NavigationCellGrid.h"
#include "terrain/mesh/OutlineEdgeSet.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace GAME {

// Traces the edges of one region's walkable cells on a navigation cell grid: each cell side is
// directed with the walkable cell on its left (x to the right, z upward), and its ends carry the
// height of their grid point.
//
// Threads: one at a time; the grid must not change while it traces.
class GAME_API CellOutlineTracer {
public:
    // The region's cells: columns i0 <= i < i1, rows j0 <= j < j1, inside the grid.
    struct Range {
        std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
        bool IsEmpty() const { return i0 >= i1 || j0 >= j1; }
    };
    // The height of grid point (p, q), for the points around the range's cells.
    using HeightAt = std::function<float(std::int64_t p, std::int64_t q)>;

    // Keeps a reference to the grid, which outlives the tracer.
    CellOutlineTracer(const NavigationCellGrid& grid, const Range& range, HeightAt height)
        : grid_(grid), range_(range), height_(std::move(height))
    {
    }

    // The sides between the range's walkable cells and blocked cells of the grid, cell by cell,
    // rows outermost, in the order above, below, right, left. Sides on the grid's edge are not
    // outline.
    void AddOutlineEdges(OutlineEdgeSet& edges) const;
    // The sides of the walkable cells on the range's border where the cell across belongs to
    // region `neighbour`, or where the grid ends.
    void AddSeamEdges(std::int32_t neighbour, OutlineEdgeSet& edges) const;

private:
    OutlineEdgeSet::Point GridPoint(std::int64_t p, std::int64_t q) const;
    void AddUpperSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const;
    void AddLowerSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const;
    void AddRightSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const;
    void AddLeftSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const;

    const NavigationCellGrid& grid_;
    const Range range_;
    const HeightAt height_;
};

} // namespace GAME
