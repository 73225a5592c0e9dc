/*
 * Turns a rectangular range of navigation cells into directed outline edges. Each Add*Side helper
 * builds both ends of one cell side with GridPoint, which places them at grid-point coordinates
 * and asks the height callback for their height. The helpers then hand the pair to the edge set.
 * AddOutlineEdges emits sides where a walkable cell of the range meets a blocked cell inside the
 * grid. AddSeamEdges emits the border sides that face the given neighbour region or the grid's
 * edge.
 */
#include "terrain/mesh/CellOutlineTracer.h"

namespace GAME {

// Cell (i, j) spans grid points i to i + 1 and j to j + 1, so its corners are looked up at those
// four points.
OutlineEdgeSet::Point CellOutlineTracer::GridPoint(std::int64_t p, std::int64_t q) const
{
    OutlineEdgeSet::Point point;
    point.x = float(p);
    point.y = float(q);
    point.height = height_(p, q);
    return point;
}

void CellOutlineTracer::AddUpperSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const
{
    // For cell (2, 3) this runs from (3, 4) to (2, 4), in the -x direction, which keeps the cell
    // below it on the left.
    edges.Add(GridPoint(i + 1, j + 1), GridPoint(i, j + 1));
}

void CellOutlineTracer::AddLowerSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const
{
    edges.Add(GridPoint(i, j), GridPoint(i + 1, j));
}

void CellOutlineTracer::AddRightSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const
{
    edges.Add(GridPoint(i + 1, j), GridPoint(i + 1, j + 1));
}

void CellOutlineTracer::AddLeftSide(std::int64_t i, std::int64_t j, OutlineEdgeSet& edges) const
{
    edges.Add(GridPoint(i, j + 1), GridPoint(i, j));
}

void CellOutlineTracer::AddOutlineEdges(OutlineEdgeSet& edges) const
{
    // A neighbour outside the grid is not blocked here, so no outline side is emitted along the
    // grid's border.
    const auto blockedInside = [&](std::int64_t i, std::int64_t j) { return grid_.IsInside(i, j) && grid_.IsBlocked(i, j); };
    for (std::int64_t j = range_.j0; j < range_.j1; ++j) {
        for (std::int64_t i = range_.i0; i < range_.i1; ++i) {
            // Blocked cells emit nothing; their sides come from the walkable cell across them,
            // already directed that way.
            if (grid_.IsBlocked(i, j))
                continue;
            if (blockedInside(i, j + 1))
                AddUpperSide(i, j, edges);
            if (blockedInside(i, j - 1))
                AddLowerSide(i, j, edges);
            if (blockedInside(i + 1, j))
                AddRightSide(i, j, edges);
            if (blockedInside(i - 1, j))
                AddLeftSide(i, j, edges);
        }
    }
}

void CellOutlineTracer::AddSeamEdges(std::int32_t neighbour, OutlineEdgeSet& edges) const
{
    // An empty range would give right or top below its own start and read cells outside it.
    if (range_.IsEmpty())
        return;
    const std::int64_t right = range_.i1 - 1;
    const std::int64_t top = range_.j1 - 1;
    for (std::int64_t j = range_.j0; j < range_.j1; ++j) {
        // The i0 == 0 test comes first, so the owner of column -1 is never read. A one-column
        // range tests the same cell for both its left and its right side.
        if (!grid_.IsBlocked(range_.i0, j) && (range_.i0 == 0 || grid_.GetOwner(range_.i0 - 1, j) == neighbour))
            AddLeftSide(range_.i0, j, edges);
        if (!grid_.IsBlocked(right, j) && (right == grid_.GetWidth() - 1 || grid_.GetOwner(range_.i1, j) == neighbour))
            AddRightSide(right, j, edges);
    }
    for (std::int64_t i = range_.i0; i < range_.i1; ++i) {
        // Rows work as columns do: j0 == 0 or top at the last row counts as a seam without reading
        // an owner outside the grid.
        if (!grid_.IsBlocked(i, range_.j0) && (range_.j0 == 0 || grid_.GetOwner(i, range_.j0 - 1) == neighbour))
            AddLowerSide(i, range_.j0, edges);
        if (!grid_.IsBlocked(i, top) && (top == grid_.GetHeight() - 1 || grid_.GetOwner(i, range_.j1) == neighbour))
            AddUpperSide(i, top, edges);
    }
}

} // namespace GAME
