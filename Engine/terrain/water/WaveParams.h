#pragma once

#include <cstdint>

namespace GAME {

// The parameters of a shore wave set. Plain value, any thread.
struct WaveParams {
    enum Flags : std::uint32_t {
        DRAW_CRESTS = 1,
        DRAW_BANDS = 2,
    };

    static constexpr float kMinSpacing = 1.0f;
    static constexpr float kMaxSpacing = 10.0f;

    // Multiplies the advance of the moving waves.
    float speed = 1.0f;
    // How far the moving waves' texture travels across a band.
    float travel = 0.5f;
    // Crest quads lie every spacing / 2 units along a segment; 1 to 10 when read.
    float spacing = 1.0f;
    std::uint32_t flags = DRAW_CRESTS | DRAW_BANDS;

    // The spacing held to 1..10 (anything not a number gives 1).
    static float HoldSpacing(float spacing)
    {
        if (!(spacing >= kMinSpacing))
            return kMinSpacing;
        return spacing > kMaxSpacing ? kMaxSpacing : spacing;
    }
};

} // namespace GAME
