#pragma once

#include <cstdint>

namespace GAME {

// The kind of surface a ray or a contact met, passed through to the game. Terrain types give
// 0 to 7; terrain and clipping contacts carry PHYSICS_SURFACE_OTHER.
enum PhysicsSurface : std::int32_t {
    PHYSICS_SURFACE_UNWALKABLE = 0,
    PHYSICS_SURFACE_GRASS = 1,
    PHYSICS_SURFACE_DIRT = 2,
    PHYSICS_SURFACE_SAND = 3,
    PHYSICS_SURFACE_SNOW = 4,
    PHYSICS_SURFACE_STONE = 5,
    PHYSICS_SURFACE_WOOD = 6,
    PHYSICS_SURFACE_WATER = 7,
    PHYSICS_SURFACE_OTHER = 100,
};

} // namespace GAME
