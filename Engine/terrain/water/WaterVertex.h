#pragma once

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

#include <cstdint>

namespace GAME {

// The vertex of all water geometry as the device reads it (32 bytes): position, texture
// coordinates, texture direction and a packed word with the alpha or map byte in its top 8 bits
// and the depth code in its low 16. Plain value, any thread.
struct WaterVertex {
    Vec3 position;
    Vec2 texCoord;
    Vec2 textureDirection;
    std::uint32_t packed = 0;

    // How far the vertex lies above the ground, clamped to 0..255 (anything not a number counts
    // as 0): the whole units in the high byte, the fraction in 255ths in the low byte.
    static std::uint16_t DepthCode(float depth)
    {
        if (!(depth > 0.0f))
            return 0;
        if (depth > 255.0f)
            depth = 255.0f;
        const auto whole = static_cast<std::uint32_t>(depth);
        const auto fraction = static_cast<std::uint32_t>((depth - float(whole)) * 255.0f);
        return static_cast<std::uint16_t>(whole << 8 | fraction);
    }
    static std::uint32_t Pack(std::uint32_t topByte, std::uint16_t depthCode)
    {
        return (topByte & 0xFFu) << 24 | depthCode;
    }
    // A value of 0..1 (clamped; not a number gives 0) as a byte, truncated.
    static std::uint32_t UnitToByte(float value)
    {
        if (!(value > 0.0f))
            return 0;
        return value >= 1.0f ? 255u : static_cast<std::uint32_t>(value * 255.0f);
    }
};

static_assert(sizeof(WaterVertex) == 32);

} // namespace GAME
