#pragma once

#include "core/EngineApi.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace GAME {

// The distance every ray test gives when nothing is hit; callers compare against it.
inline constexpr float Infinity = std::numeric_limits<float>::infinity();

inline constexpr float Pi = 3.14159265358979f;

// Ties give the second argument (this decides which signed zero comes out).
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }

inline int ClampInt(int value, int low, int high)
{
    const int raised = value > low ? value : low;
    return raised < high ? raised : high;
}

inline bool IsFinite(float f) { return std::isfinite(f); }

// Truncation toward zero that stays defined for any float: NaN gives 0, values beyond the range
// of int32 give its nearest end.
inline std::int32_t TruncateToInt32(float f)
{
    if (!(f == f))
        return 0;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(f);
}

inline float DegreesToRadians(float degrees) { return degrees * 0.017453292f; }
inline float RadiansToDegrees(float radians) { return radians * 57.295776f; }

// True for 0 as well.
inline bool IsPowerOfTwo(std::uint32_t n) { return (n & (0u - n)) == n; }

// 0 stays 0; a power of two stays itself; anything else rounds up (wrapping to 0 above 2^31).
inline std::uint32_t NextPowerOfTwo(std::uint32_t n)
{
    if (n == 0 || IsPowerOfTwo(n))
        return n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

inline std::uint32_t HashInt32(std::uint32_t k)
{
    k += ~(k << 15);
    k ^= k >> 10;
    k *= 9;
    k ^= k >> 6;
    k += ~(k << 11);
    k ^= k >> 16;
    return k;
}

// Wraps v into [min, max). An empty range has no period to wrap by and gives min.
inline float WrapToRange(float v, float min, float max)
{
    const float period = max - min;
    if (!(period > 0.0f))
        return min;
    if (v < min)
        v += std::floor((max - v) / period) * period;
    if (v >= max)
        v -= std::floor((v - min) / period) * period;
    return v;
}

} // namespace GAME
