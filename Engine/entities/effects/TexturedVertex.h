#pragma once

#include "core/math/Vec3.h"
#include "graphics/device/RenderTypes.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace GAME {

// The 24-byte vertex that decals and line effects write into the canvas's dynamic buffer:
// position, texture coordinate, then colour as bytes blue, green, red, alpha (a 0xAARRGGBB pixel).
struct TexturedVertex {
    Vec3 position;
    float u = 0.0f;
    float v = 0.0f;
    Pixel colour = 0;

    // The declaration that describes it to the back end: position, texture coordinate, colour.
    static constexpr std::array<VertexElement, 3> kElements = {{{0, 0, 2}, {0, 4, 1}, {0, 14, 4}}};
};

static_assert(sizeof(TexturedVertex) == 24);

// A colour channel in 0..1 (or beyond) as a byte, clamped: record colours over 1 never wrap.
inline std::uint32_t ColourByte(float channel)
{
    const float scaled = channel * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return static_cast<std::uint32_t>(std::min(scaled, 255.0f));
}

// A 0xAARRGGBB pixel from channels in 0..1, each clamped.
inline Pixel MakePixel(float red, float green, float blue, float alpha)
{
    return (ColourByte(alpha) << 24) | (ColourByte(red) << 16) | (ColourByte(green) << 8) |
           ColourByte(blue);
}

} // namespace GAME
