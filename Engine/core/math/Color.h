#pragma once

#include "core/EngineApi.h"

namespace GAME {

// A colour with alpha, each channel normally 0 to 1. Plain value, any thread.
struct GAME_API Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    bool operator==(const Color& o) const = default;

    static Color Lerp(const Color& from, const Color& to, float t)
    {
        return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
    }
};

static_assert(sizeof(Color) == 16);

} // namespace GAME
