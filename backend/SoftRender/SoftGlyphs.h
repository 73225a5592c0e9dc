#pragma once

#include "SoftRasterizer.h"

#include <cstdint>
#include <span>

namespace GAME {

// The back end's one typeface: 5 by 7 pixel glyphs of printable ASCII in cells of 6 by 8, drawn
// scaled into cells half as wide as the text is high. Other characters show as a hollow box.
// Stateless; any thread may draw into a target it owns.
class SoftGlyphs {
public:
    static constexpr int kCellWidth = 6;
    static constexpr int kCellHeight = 8;

    // The seven rows of a character's glyph, bit 4 the leftmost pixel.
    static const std::uint8_t* GetRows(char32_t character);
    // The advance of one character at a text height.
    static float GetAdvance(float size) { return size * 0.5f; }

    // Draws the characters from their top-left corner at (x, y), `size` pixels high; bold draws
    // each glyph again one pixel to the right, italic leans it. Returns the pixels written.
    static long long Draw(const SoftTarget& target, const SoftPixelState& state, std::span<const char32_t> text,
                          float x, float y, float size, bool bold, bool italic, Pixel colour);
};

} // namespace GAME
