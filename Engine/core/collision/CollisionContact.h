#pragma once

#include "core/EngineApi.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/Vec3.h"

namespace GAME {

class Entity;

// One contact found by a collision query. Plain value, any thread.
struct GAME_API CollisionContact {
    Vec3 position;
    Vec3 normal;
    float depth = 0.0f;
    PhysicsSurface surface = PHYSICS_SURFACE_UNWALKABLE;
    // The entity hit; null for terrain, grid and water contacts.
    Entity* entity = nullptr;
};

} // namespace GAME
