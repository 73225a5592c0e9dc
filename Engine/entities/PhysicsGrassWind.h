#pragma once

namespace GAME {

class Region;

// A gust that bends the grass: its strength, its radius, its centre over the ground (x, z) and
// its horizontal direction, in the coordinates of its region (not owned; none means nowhere).
// Plain value.
struct PhysicsGrassWind {
    Region* region = nullptr;
    float strength = 0.0f;
    float radius = 0.0f;
    float centerX = 0.0f;
    float centerZ = 0.0f;
    float directionX = 0.0f;
    float directionZ = 0.0f;
};

} // namespace GAME
