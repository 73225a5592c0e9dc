#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"
#include "core/math/Vec2.h"

namespace GAME {

// The part of a render target that drawing maps to, in whole pixels. Plain value, any thread.
struct GAME_API Viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    constexpr Viewport() = default;
    constexpr Viewport(int x_, int y_, int width_, int height_) : x(x_), y(y_), width(width_), height(height_) {}

    bool operator==(const Viewport& o) const = default;

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    float GetAspectRatio() const { return static_cast<float>(width) / static_cast<float>(height); }
    Rect GetRect() const
    {
        return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)};
    }
    // A pixel position to -1..1 across the viewport; y is not flipped.
    Vec2 ConvertFromDeviceCoords(const Vec2& p) const
    {
        return {(p.x - static_cast<float>(x)) * 2.0f / static_cast<float>(width) - 1.0f,
                (p.y - static_cast<float>(y)) * 2.0f / static_cast<float>(height) - 1.0f};
    }
};

} // namespace GAME
