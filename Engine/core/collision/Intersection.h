#pragma once

#include "core/EngineApi.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/MathUtil.h"
#include "core/math/Vec3.h"

namespace GAME {

// The result of a ray query of entities, terrain and water: the distance along the ray (Infinity
// when nothing was hit) and what the hit thing fills in. Plain value, any thread.
struct GAME_API Intersection {
    float distance = Infinity;
    Vec3 point;
    PhysicsSurface surface = PHYSICS_SURFACE_UNWALKABLE;
};

static_assert(sizeof(Intersection) == 20);

} // namespace GAME
