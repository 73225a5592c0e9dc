/*
 * Implements Enclose. It merges the two boxes' face bounds axis by axis in 64-bit arithmetic, so
 * sums of 32-bit coordinates cannot overflow, and then rebuilds centre and extent.
 */
#include "entities/pathing/BoxTreeNode.h"

#include <algorithm>
#include <cstdint>

namespace GAME {

namespace {

std::int32_t& Component(IntVec3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

std::int64_t Component(const IntVec3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Division that rounds toward minus infinity.
std::int64_t FloorHalf(std::int64_t v)
{
    // FloorHalf(3) is 1 and FloorHalf(-3) is -2.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

std::int32_t Clamp32(std::int64_t v)
{
    // Values outside the 32-bit range are saturated.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

IntABBox BoxTreeNode::Enclose(const IntABBox& a, const IntABBox& b)
{
    IntABBox result;
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t low = std::min(Component(a.center, axis) - Component(a.extents, axis),
                                          Component(b.center, axis) - Component(b.extents, axis));
        const std::int64_t high = std::max(Component(a.center, axis) + Component(a.extents, axis),
                                           Component(b.center, axis) + Component(b.extents, axis));
        // Take a span from -3 to 0. The centre is FloorHalf(-3) = -2 and the extent is 0 - (-2) =
        // 2, giving -4 to 0, which holds the whole span.
        const std::int64_t center = FloorHalf(low + high);
        Component(result.center, axis) = Clamp32(center);
        Component(result.extents, axis) = Clamp32(high - center);
    }
    return result;
}

} // namespace GAME
