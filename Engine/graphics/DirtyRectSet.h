#pragma once

#include "core/EngineApi.h"
#include "graphics/DirtyRect.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace GAME {

// The union of the rectangles added, read as disjoint rectangles; changed areas (such as the
// terrain's edited tiles) collect here. Not thread-safe.
//
// The area is kept cell by cell, one bit each, in blocks of 32 x 32 cells made as rectangles
// reach them: adding costs one word per row of each block a rectangle meets, whatever the set
// holds already, and memory follows the area covered (2.5 MB for 4,097 x 4,097 cells).
//
// The rectangles read are the area's vertical strips: each row of the area splits into maximal
// runs of cells, and a run that goes on unchanged over the rows below stays one rectangle. That
// form depends only on the area, never on the order or number of rectangles that made it, and a
// strip begins only at a corner of the area's outline, so the pieces never outnumber the
// corners of the area. They are read top to bottom, then left to right.
//
// An area that would take more than kMaxBlocks blocks is kept as its bounding rectangle from
// then on (until Clear): a coarser cover, never a smaller one.
class GAME_API DirtyRectSet {
public:
    static constexpr std::size_t kMaxBlocks = std::size_t(1) << 18;

    // Adds the rectangle's area; an empty rectangle adds nothing.
    void AddRect(const DirtyRect& rect);
    void Clear();
    int GetNumRects() const;
    // Valid until the set next changes.
    const DirtyRect& GetRect(int index) const;
    // The smallest rectangle holding every stored one; (INT_MAX, INT_MAX, 1, 1) when empty.
    DirtyRect GetBoundingRect() const;

private:
    static constexpr int kBlockShift = 5;
    static constexpr int kBlockSide = 1 << kBlockShift;

    struct Block {
        std::int64_t column = 0; // in blocks
        std::int64_t row = 0;
        std::uint32_t rows[kBlockSide] = {};
    };

    Block& GetBlock(std::int64_t column, std::int64_t row);
    // Paints the cells of columns left to right - 1, rows top to bottom - 1; false when that
    // would pass kMaxBlocks.
    bool Paint(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
    void MakeCoarse();
    void ReadStrips() const;

    std::vector<Block> blocks_;
    std::unordered_map<std::uint64_t, std::uint32_t> blockIndex_;
    bool coarse_ = false;
    bool empty_ = true;
    std::int64_t left_ = 0;
    std::int64_t top_ = 0;
    std::int64_t right_ = 0;
    std::int64_t bottom_ = 0;
    mutable std::vector<DirtyRect> pieces_;
    mutable bool piecesValid_ = true;
};

} // namespace GAME
