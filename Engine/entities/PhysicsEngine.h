#pragma once

#include "core/EngineApi.h"
#include "core/Vec3.h"

namespace GAME {

class Entity;
class WorldVec3;

// Rigid bodies, rag dolls and their collisions. Main thread only.
class GAME_API PhysicsEngine {
public:
    PhysicsEngine() = default;
    virtual ~PhysicsEngine() = default;
    PhysicsEngine(const PhysicsEngine&) = delete;
    PhysicsEngine& operator=(const PhysicsEngine&) = delete;

    // False when the physics world cannot be made.
    virtual bool Initialize();
    // Steps the simulation of the region around `origin` for this frame.
    virtual void Update(const WorldVec3& origin);
    // Puts a placed entity into the simulation; false when it cannot be simulated.
    virtual bool AddEntityToSimulation(Entity* entity) { return false; }
    // Takes the entity out of the simulation; nothing for an entity that is not simulated.
    virtual void RemoveEntityFromSimulation(Entity* entity) {}
    // Puts the entity into the simulation and sets its body's velocity; nothing when it cannot
    // be simulated or has no body.
    virtual void SetEntityLinearVelocity(Entity* entity, const Vec3& velocity);
    // The velocity of the entity's body; zero without one.
    Vec3 GetEntityLinearVelocity(const Entity* entity) const;
};

} // namespace GAME
