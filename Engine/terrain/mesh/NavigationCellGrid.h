#pragma once

#include "core/EngineApi.h"
#include "core/math/IntABBox.h"

#include <cstdint>
#include <vector>

namespace GAME {

// The cells of a path-mesh box as the terrain navigation mesh sees them: one blocked bit and
// one owning region (its index in the region list, -1 for none) per cell. Cell (i, j) is the
// unit square from the box's minimum corner + (i, j) in x and z; the box has 2 * extents.x
// columns and 2 * extents.z rows. Every cell starts blocked and owned by no region.
//
// Threads: one at a time.
class GAME_API NavigationCellGrid {
public:
    // Boxes with more cells, or more along a side (where floats stop counting cells exactly),
    // are refused: their arrays would take gigabytes.
    static constexpr std::int64_t kMaxCells = std::int64_t(1) << 26;
    static constexpr std::int64_t kMaxSide = std::int64_t(1) << 24;

    // False (and an empty grid) for a box without cells or one past the limits.
    bool Reset(const IntABBox& box);
    // Columns and rows, counted in 64 bits from the box.
    static std::int64_t Columns(const IntABBox& box) { return 2 * std::int64_t(box.extents.x); }
    static std::int64_t Rows(const IntABBox& box) { return 2 * std::int64_t(box.extents.z); }

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    bool IsInside(std::int64_t i, std::int64_t j) const { return i >= 0 && j >= 0 && i < width_ && j < height_; }
    // Cells outside the grid are blocked and have no owner.
    bool IsBlocked(std::int64_t i, std::int64_t j) const { return !IsInside(i, j) || blocked_[Index(i, j)]; }
    std::int32_t GetOwner(std::int64_t i, std::int64_t j) const { return IsInside(i, j) ? owners_[Index(i, j)] : -1; }
    // Unchecked: callers stay inside the grid.
    void Set(int i, int j, bool blocked, std::int32_t owner)
    {
        blocked_[Index(i, j)] = blocked;
        owners_[Index(i, j)] = owner;
    }

private:
    std::size_t Index(std::int64_t i, std::int64_t j) const { return std::size_t(j) * std::size_t(width_) + std::size_t(i); }

    int width_ = 0;
    int height_ = 0;
    std::vector<bool> blocked_;
    std::vector<std::int32_t> owners_;
};

} // namespace GAME
