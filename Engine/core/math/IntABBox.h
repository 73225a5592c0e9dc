#pragma once

#include "core/EngineApi.h"
#include "core/math/IntVec3.h"

#include <cstdint>

namespace GAME {

// An integer box of path-finding cells from center - extents to center + extents, faces
// included. Plain value, any thread.
struct GAME_API IntABBox {
    IntVec3 center;
    IntVec3 extents;

    constexpr IntABBox() = default;
    constexpr IntABBox(const IntVec3& c, const IntVec3& e) : center(c), extents(e) {}

    bool operator==(const IntABBox& o) const = default;

    // The box around both; centre and extents are halved with truncation toward zero.
    IntABBox Union(const IntABBox& other) const
    {
        IntABBox result;
        for (int axis = 0; axis < 3; ++axis) {
            const std::int64_t low = Pick(Low(axis) < other.Low(axis), Low(axis), other.Low(axis));
            const std::int64_t high = Pick(High(axis) > other.High(axis), High(axis), other.High(axis));
            Component(result.center, axis) = static_cast<std::int32_t>((high + low) / 2);
            Component(result.extents, axis) = static_cast<std::int32_t>((high - low) / 2);
        }
        return result;
    }

    bool Intersects(const IntABBox& other) const
    {
        for (int axis = 0; axis < 3; ++axis)
            if (High(axis) < other.Low(axis) || other.High(axis) < Low(axis))
                return false;
        return true;
    }

    // Cells are matched loosely: a point up to 3 units outside a face still counts.
    bool Contains(const IntVec3& p) const { return ContainsOnAxis(p, 0) && ContainsOnAxis(p, 1) && ContainsOnAxis(p, 2); }
    bool ContainsXZ(const IntVec3& p) const { return ContainsOnAxis(p, 0) && ContainsOnAxis(p, 2); }

private:
    static std::int32_t& Component(IntVec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
    static std::int32_t Component(const IntVec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
    static std::int64_t Pick(bool first, std::int64_t a, std::int64_t b) { return first ? a : b; }
    // 64-bit, so that faces near the ends of the 32-bit range do not overflow.
    std::int64_t Low(int axis) const { return std::int64_t{Component(center, axis)} - Component(extents, axis); }
    std::int64_t High(int axis) const { return std::int64_t{Component(center, axis)} + Component(extents, axis); }
    bool ContainsOnAxis(const IntVec3& p, int axis) const
    {
        const std::int64_t v = Component(p, axis);
        return v - 3 <= High(axis) && v + 3 >= Low(axis);
    }
};

static_assert(sizeof(IntABBox) == 24);

} // namespace GAME
