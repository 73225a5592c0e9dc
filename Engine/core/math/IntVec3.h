#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

#include <cstdint>

namespace GAME {

// Three signed 32-bit integers: region offsets and grid cells. Plain value, any thread.
struct GAME_API IntVec3 {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    constexpr IntVec3() = default;
    constexpr IntVec3(std::int32_t x_, std::int32_t y_, std::int32_t z_) : x(x_), y(y_), z(z_) {}

    // Wraps around as 32-bit arithmetic does, without overflowing (offsets come from files).
    IntVec3 operator-(const IntVec3& o) const { return {Wrap(x, o.x), Wrap(y, o.y), Wrap(z, o.z)}; }
    bool operator==(const IntVec3& o) const = default;

private:
    static constexpr std::int32_t Wrap(std::int32_t a, std::int32_t b)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    }
};

static_assert(sizeof(IntVec3) == 12);

// Each component converted to float.
inline Vec3 ToVec3(const IntVec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

} // namespace GAME
