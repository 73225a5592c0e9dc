#pragma once

#include "core/collision/PhysicsSurface.h"
#include "core/math/Vec3.h"

namespace GAME {

class Entity;

// One thing a simulated entity touched in a physics step, gathered before the callbacks run.
// Plain value.
struct CollisionPair {
    Entity* self = nullptr;
    // Null for terrain, water, grid and level geometry.
    Entity* other = nullptr;
    PhysicsSurface surface = PHYSICS_SURFACE_UNWALKABLE;
    Vec3 normal;
    bool touched = true;
};

} // namespace GAME
