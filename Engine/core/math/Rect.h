#pragma once

#include "core/EngineApi.h"

namespace GAME {

// An axis-aligned rectangle: the top-left corner and the size, in pixels or texture units. Plain
// value, any thread.
struct GAME_API Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float width_, float height_) : x(x_), y(y_), width(width_), height(height_) {}

    bool operator==(const Rect& o) const = default;

    float Right() const { return x + width; }
    float Bottom() const { return y + height; }
};

} // namespace GAME
