#pragma once

#include "core/EngineApi.h"

namespace GAME {

// The simulated body an entity owns while it is under physics. The entity deletes it, late: an
// object handed to Entity::DestroyPhysicsObject lives until the entity's next update ends.
// Main thread.
class GAME_API PhysicsObject {
public:
    PhysicsObject() = default;
    virtual ~PhysicsObject() = default;
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;
};

} // namespace GAME
