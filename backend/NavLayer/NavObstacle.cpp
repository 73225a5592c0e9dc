/*
 * Puts an obstacle's polygon on the ground: records its box, reference face and height, then the
 * faces a walk from that face reaches under it.
 */
#include "NavObstacle.h"

#include "NavGround.h"

#include <algorithm>

namespace GAME::Nav {

void Obstacle::Settle(NavGround& ground, Polygon footprint, int atFace, float atHeight)
{
    polygon = std::move(footprint);
    box = Box::Of(polygon.data(), static_cast<int>(polygon.size()));
    face = atFace;
    height = atHeight;
    faces = ground.Walk(atFace, polygon.data(), static_cast<int>(polygon.size()));
    std::sort(faces.begin(), faces.end());
}

} // namespace GAME::Nav
