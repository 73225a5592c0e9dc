#pragma once

#include "core/EngineApi.h"
#include "core/Vec3.h"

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

    // The body's velocity in metres per second. Kinds without a body keep none.
    virtual void SetLinearVelocity(const Vec3& velocity) {}
    virtual Vec3 GetLinearVelocity() const { return Vec3(0.0f, 0.0f, 0.0f); }
};

} // namespace GAME
