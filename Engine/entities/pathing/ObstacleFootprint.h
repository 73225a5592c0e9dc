#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <vector>

namespace GAME {

struct OBBox;

// The plan outlines, in mesh units around their centre (x, y pairs, clockwise with y up), that
// obstacles stand on in the path-finding library. Any thread.
class GAME_API ObstacleFootprint {
public:
    // The convex hull of the box's eight corners seen from above, without points that lie on the
    // line through their neighbours; fewer than three points for a box without area in plan.
    static std::vector<std::int32_t> Box(const OBBox& box, float scale);
    // A hexagon of the sphere's radius.
    static std::vector<std::int32_t> Sphere(float radius, float scale);
    // A square of that half size.
    static std::vector<std::int32_t> Square(float halfSize, float scale);
    // v / scale rounded down after adding 0.5, kept inside the range the library takes.
    static std::int32_t ToMeshUnits(float v, float scale);
};

} // namespace GAME
