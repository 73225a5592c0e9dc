/*
 * Sizes the grid to a path-mesh box, clearing all state first and refusing boxes without cells or
 * past the limits.
 */
#include "terrain/mesh/NavigationCellGrid.h"

#include "core/system/Log.h"

namespace GAME {

bool NavigationCellGrid::Reset(const IntABBox& box)
{
    // Emptied before any check so that every refusal below leaves a zero-sized grid, which
    // IsInside rejects everywhere.
    width_ = 0;
    height_ = 0;
    blocked_.clear();
    owners_.clear();
    const std::int64_t columns = Columns(box);
    const std::int64_t rows = Rows(box);
    if (columns <= 0 || rows <= 0)
        return false;
    // The product is only reached once both sides are at most 2^24, so it fits in 64 bits; 8192 by
    // 8193 cells is refused.
    if (columns > kMaxSide || rows > kMaxSide || columns * rows > kMaxCells) {
        LogMessage(LOG_WARNING, "Path mesh box of %lld x %lld cells is past the limit of %lld cells: no terrain faces.",
                   static_cast<long long>(columns), static_cast<long long>(rows), static_cast<long long>(kMaxCells));
        return false;
    }
    width_ = int(columns);
    height_ = int(rows);
    blocked_.assign(std::size_t(columns * rows), true);
    owners_.assign(std::size_t(columns * rows), -1);
    return true;
}

} // namespace GAME
