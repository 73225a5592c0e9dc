#pragma once

#include "core/math/Vec3.h"

#include <cstdint>

namespace GAME {

// One walkable triangle collected for a path mesh. Corners are in the coordinates of the mesh's
// box, from its minimum corner; neighbour k is the face across the edge from corner k to corner
// (k + 1) mod 3, -1 for none. A grid face (of grid pieces and entities) keeps its own plane; the
// other faces follow the terrain of their section's region. Plain value, any thread.
struct PathFace {
    std::int32_t section = -1; // the index of its region in the mesh's region list; -1 for none
    bool gridFace = false;
    Vec3 corners[3];
    std::int32_t neighbours[3] = {-1, -1, -1};
};

} // namespace GAME
