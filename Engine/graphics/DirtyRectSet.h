#pragma once

#include "core/EngineApi.h"
#include "graphics/DirtyRect.h"

#include <vector>

namespace GAME {

// Disjoint rectangles whose union is everything added; changed areas (such as the terrain's
// edited tiles) collect here. Not thread-safe.
class GAME_API DirtyRectSet {
public:
    // Adds the parts of the rectangle that the set does not cover yet.
    void AddRect(const DirtyRect& rect);
    void Clear() { rects_.clear(); }
    int GetNumRects() const { return static_cast<int>(rects_.size()); }
    const DirtyRect& GetRect(int index) const { return rects_[index]; }
    // The smallest rectangle holding every stored one; (INT_MAX, INT_MAX, 1, 1) when empty.
    DirtyRect GetBoundingRect() const;

private:
    void AddRect(const DirtyRect& rect, int first, int last);

    std::vector<DirtyRect> rects_;
};

} // namespace GAME
