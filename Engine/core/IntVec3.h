#pragma once

#include "core/EngineApi.h"
#include "core/Vec3.h"

#include <cstdint>

namespace GAME {

// Three signed 32-bit integers: region offsets and grid cells. Plain value, any thread.
struct GAME_API IntVec3 {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    constexpr IntVec3() = default;
    constexpr IntVec3(std::int32_t x_, std::int32_t y_, std::int32_t z_) : x(x_), y(y_), z(z_) {}

    IntVec3 operator-(const IntVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    bool operator==(const IntVec3& o) const = default;
};

static_assert(sizeof(IntVec3) == 12);

// Each component converted to float.
inline Vec3 ToVec3(const IntVec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

} // namespace GAME
