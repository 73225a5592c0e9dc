#pragma once

#include "core/EngineApi.h"
#include "graphics/DirtyRect.h"

#include <vector>

namespace GAME {

// The union of the rectangles added, read as disjoint rectangles; changed areas (such as the
// terrain's edited tiles) collect here. Not thread-safe.
//
// The area is kept as horizontal bands, each a sorted list of merged spans, and neighbouring
// bands with the same spans are one band. That form depends only on the area covered, not on the
// order rectangles came in, so pieces do not multiply as rectangles overlap. The rectangles
// read are one per span of a band, top to bottom and left to right.
class GAME_API DirtyRectSet {
public:
    // Adds the rectangle's area; an empty rectangle adds nothing.
    void AddRect(const DirtyRect& rect);
    void Clear();
    int GetNumRects() const;
    // Valid until the set next changes.
    const DirtyRect& GetRect(int index) const;
    // The smallest rectangle holding every stored one; (INT_MAX, INT_MAX, 1, 1) when empty.
    DirtyRect GetBoundingRect() const;

private:
    // Columns left to right - 1.
    struct Span {
        int left;
        int right;
        bool operator==(const Span& other) const { return left == other.left && right == other.right; }
    };
    // Rows top to bottom - 1, never without spans.
    struct Band {
        int top;
        int bottom;
        std::vector<Span> spans;
    };

    // Adds columns left to right - 1 to sorted spans, merging the spans they meet or touch.
    static void AddSpan(std::vector<Span>& spans, int left, int right);
    // Joins each band in [first, last] with the one after it while they touch and match.
    void MergeBands(std::size_t first, std::size_t last);
    const std::vector<DirtyRect>& Pieces() const;

    std::vector<Band> bands_; // by row, disjoint
    // The rectangles read, made from the bands on the first read after a change.
    mutable std::vector<DirtyRect> pieces_;
    mutable bool piecesValid_ = true;
};

} // namespace GAME
