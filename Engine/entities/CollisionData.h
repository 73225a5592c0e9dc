#pragma once

#include "core/collision/PhysicsSurface.h"
#include "core/math/Vec3.h"

namespace GAME {

class Entity;

// What an entity is told of one thing it touched in a physics step. Plain value.
struct CollisionData {
    // Null for terrain, water, grid and level geometry.
    Entity* other = nullptr;
    PhysicsSurface surface = PHYSICS_SURFACE_UNWALKABLE;
    Vec3 normal;
    bool touched = true;
};

} // namespace GAME
