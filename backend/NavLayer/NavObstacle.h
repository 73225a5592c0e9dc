#pragma once

#include "NavGeometry.h"

#include <vector>

namespace GAME::Nav {

class NavGround;

// A polygon standing on the ground: a placed mover's footprint or a burned obstacle. It counts
// for a query only when the ground the query walks reaches one of the faces under it, so that an
// obstacle on one floor never blocks the floor beneath.
struct Obstacle {
    Polygon polygon;
    Box box;
    std::int32_t face = -1;      // the face of its reference point
    float height = 0.0f;         // the ground height there
    std::vector<int> faces;      // the faces under it, sorted

    // Puts the polygon on the ground at the face: finds the faces under it.
    void Settle(NavGround& ground, Polygon footprint, int atFace, float atHeight);
};

} // namespace GAME::Nav
