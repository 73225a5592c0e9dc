#pragma once

#include "core/EngineApi.h"

namespace GAME {

// An integer rectangle covering x to x + width and y to y + height (far edges excluded).
struct DirtyRect {
    DirtyRect() = default;
    DirtyRect(int x_, int y_, int width_, int height_) : x(x_), y(y_), width(width_), height(height_) {}

    // Rectangles that only touch at an edge overlap by this test.
    static bool Overlap(const DirtyRect& a, const DirtyRect& b)
    {
        return !(a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y);
    }

    bool operator==(const DirtyRect& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

} // namespace GAME
