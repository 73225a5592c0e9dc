/*
 * Builds a bucket grid over plan points and answers nearest-point queries by searching outward
 * from the query's cell, ring by ring. The constructor measures the points' bounds, picks a square
 * cell so there are about two points per cell, and files point indices per cell with a counting
 * sort. Column and Row clamp any position into the grid, so a query outside the bounds starts from
 * an edge cell.
 */
#include "terrain/mesh/NearestPointGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

NearestPointGrid::NearestPointGrid(const std::vector<TriangulationData::PlanPosition>& points) : points_(points)
{
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const TriangulationData::PlanPosition& p : points) {
        minX = std::min(minX, double(p.x));
        maxX = std::max(maxX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxY = std::max(maxY, double(p.y));
    }
    // Empty or non-finite bounds collapse to the origin, giving a single cell into which every
    // point is clamped.
    if (points.empty() || !std::isfinite(maxX - minX) || !std::isfinite(maxY - minY)) {
        minX = minY = maxX = maxY = 0.0;
    }
    // For 800 points, sqrt(400) gives 20 cells along the longer side of the bounds, and that side
    // divided by 20 becomes the cell size.
    const int perSide = std::clamp(int(std::sqrt(double(points.size()) * 0.5)), 1, 4096);
    const double side = std::max(maxX - minX, maxY - minY);
    cell_ = side > 0.0 ? side / perSide : 1.0;
    originX_ = minX;
    originY_ = minY;
    // The +1 leaves room for a point on the maximum bound; the clamp keeps rounding from going
    // past perSide + 1.
    columns_ = std::clamp(int((maxX - minX) / cell_) + 1, 1, perSide + 1);
    rows_ = std::clamp(int((maxY - minY) / cell_) + 1, 1, perSide + 1);

    // A counting sort of the indices by cell keeps each cell's indices ascending.
    starts_.assign(std::size_t(columns_) * std::size_t(rows_) + 1, 0);
    // Each count goes one slot past its cell, so the prefix sums below turn starts_[c] into the
    // first entry of cell c.
    for (const TriangulationData::PlanPosition& p : points)
        ++starts_[CellOf(p.x, p.y) + 1];
    for (std::size_t c = 1; c < starts_.size(); ++c)
        starts_[c] += starts_[c - 1];
    indices_.resize(points.size());
    // next is each cell's write cursor, and points are filed in ascending i.
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i)
        indices_[next[CellOf(points[i].x, points[i].y)]++] = std::uint32_t(i);
}

int NearestPointGrid::Column(double x) const
{
    const double at = std::floor((x - originX_) / cell_);
    // A NaN fails both comparisons and lands in column 0.
    return at >= double(columns_ - 1) ? columns_ - 1 : at > 0.0 ? int(at) : 0;
}

int NearestPointGrid::Row(double y) const
{
    const double at = std::floor((y - originY_) / cell_);
    return at >= double(rows_ - 1) ? rows_ - 1 : at > 0.0 ? int(at) : 0;
}

std::size_t NearestPointGrid::CellOf(double x, double y) const
{
    return std::size_t(Row(y)) * std::size_t(columns_) + std::size_t(Column(x));
}

std::uint32_t NearestPointGrid::Nearest(double x, double y) const
{
    const int cx = Column(x);
    const int cy = Row(y);
    std::uint32_t best = kNone;
    double bestDistance = std::numeric_limits<double>::infinity();
    // This many rings reach every cell from any start cell, so a ring holding a point is always
    // found when any point exists.
    const int rings = std::max(columns_, rows_);
    for (int r = 0; r <= rings; ++r) {
        // Every point in ring r lies at least r - 1 cells from the position (half a cell less,
        // for rounding at the cell borders); a point there may still tie, so only a ring
        // strictly further away ends the search.
        const double reach = std::max(double(r) - 1.5, 0.0) * cell_;
        if (best != kNone && reach * reach > bestDistance)
            break;
        for (int row = std::max(cy - r, 0); row <= std::min(cy + r, rows_ - 1); ++row) {
            const bool wholeRow = row == cy - r || row == cy + r;
            const int step = wholeRow ? 1 : 2 * r;
            // Inner rows of ring r visit only columns cx - r and cx + r; for r = 0 the step is 0,
            // and max(step, 1) moves once past the single cell.
            for (int column = cx - r; column <= cx + r; column += std::max(step, 1)) {
                if (column < 0 || column >= columns_)
                    continue;
                const std::size_t c = std::size_t(row) * std::size_t(columns_) + std::size_t(column);
                for (std::uint32_t k = starts_[c]; k < starts_[c + 1]; ++k) {
                    const std::uint32_t i = indices_[k];
                    const double dx = double(points_[i].x) - x;
                    const double dy = double(points_[i].y) - y;
                    const double distance = dx * dx + dy * dy;
                    // Equal distances keep the lower index, so the order in which cells are
                    // visited does not change the answer.
                    if (distance < bestDistance || (distance == bestDistance && i < best)) {
                        bestDistance = distance;
                        best = i;
                    }
                }
            }
        }
    }
    return best;
}

} // namespace GAME
