#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionContact.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldVec3.h"

#include <cstdint>

// The dynamics library's body (its dBodyID points to one).
struct dxBody;

namespace GAME {

class PhysicsEngine;

// The simulated body an entity owns while it is under physics: it mirrors the entity into the
// dynamics world before each step, makes its own contact joints from the world's collision
// queries and writes the body's pose back after the step. The entity deletes it, late: an object
// handed to Entity::DestroyPhysicsObject lives until the entity's next update ends.
//
// The physics engine calls Init and the step operations under its lock; the velocity and force
// operations belong to the main thread. The static helpers are pure and run on any thread.
class GAME_API PhysicsObject {
public:
    PhysicsObject() = default;
    virtual ~PhysicsObject() = default;
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;

    // Makes the object's bodies in the engine's world, relative to `origin`.
    virtual void Init(PhysicsEngine& engine, const WorldVec3& origin) = 0;
    // After a step: the bodies' poses go back to the entity.
    virtual void UpdateGameObjectFromSimulation() = 0;
    // Before a step: the entity's pose goes into the bodies, relative to the new origin.
    virtual void UpdateSimulationFromGameObject(const WorldVec3& origin) = 0;
    // False once the object is done: the engine then takes it out of the simulation.
    virtual bool IsEnabled() const = 0;
    virtual void AddForce(const Vec3& force, const WorldVec3& at) = 0;
    virtual void AddForce(const Vec3& force) = 0;
    // Velocities in units per second (radians per second for the angular one).
    virtual void SetLinearVelocity(const Vec3& velocity) = 0;
    virtual void SetAngularVelocity(const Vec3& velocity) = 0;
    virtual Vec3 GetLinearVelocity() const = 0;
    // Whether gravity pulls the bodies; kinds may follow the entity instead of the argument.
    virtual void SetGravityMode(bool enabled) = 0;
    // The step's contacts: joints for the solver, then the collision callbacks.
    virtual void FindCollisions() = 0;
    // Called by the engine just before it destroys an object that stopped being enabled.
    virtual void OnDisabled() {}
    // Whether the object stopped being enabled because it came to rest: the engine then keeps the
    // entity ready to come back when what it rests on moves or a moving body touches it.
    virtual bool CameToRest() const { return false; }
    // The object has just been made again for a body that left at rest, because a simulated
    // body touches it: it counts as having been at rest all along, so that it leaves again after
    // its next step unless that step sets it moving.
    virtual void ComeBackAtRest() {}
    // Called once the step is solved, before the bodies' poses go back to the entity.
    virtual void FinishStep() {}
    // How far any point of the object's bodies may move in `seconds` at their present speeds:
    // the engine divides a step so that nothing moves deep into what it meets between two
    // collision passes. Zero for an object without bodies.
    virtual float GetTravel(float seconds) const { return 0.0f; }
    // The fewest solver iterations a step needs to hold the object's joints; the engine steps
    // with at least its own number anyway.
    virtual int GetSolverIterations() const { return 0; }
    virtual void DebugRender() const = 0;

    // Pose conversions. The library's rotation is 3 by 4, row-major, with a zero fourth column;
    // element (i, j) is component i of axis j of the frame. `r` holds 12 values.
    static void ConvertToRotation(double* r, const Coords& coords);
    static void ConvertToRotation(double* r, const WorldCoords& coords);
    static void ConvertToCoords(Coords& coords, const double* r);
    static void ConvertToCoords(WorldCoords& coords, const double* r);
    static void SetBodyCoords(dxBody* body, const Coords& coords);
    static void GetBodyCoords(dxBody* body, Coords& coords);
    // Body positions are relative to the simulation's origin.
    static void SetBodyCoords(dxBody* body, const WorldVec3& origin, const WorldCoords& coords);
    // The frame comes back in the region that `coords` names (the origin's when it names none).
    static void GetBodyCoords(dxBody* body, const WorldVec3& origin, WorldCoords& coords);
    // A body falling faster than this (units a second) counts as at rest: it is soon dropped.
    static constexpr float kDroppedFallSpeed = 150.0f;
    // At rest: disabled, or slower than both limits, or falling faster than 150 units a second
    // (such a body is soon dropped).
    static bool IsRigidBodyAtRest(dxBody* body, float linear, float angular);
    // How far a point of the box of these half extents about the body's centre may move in
    // `seconds` at the body's present linear and angular speed; zero for a disabled body.
    static float GetBodyTravel(dxBody* body, const Vec3& halfExtents, float seconds);
    // Joins the body to the other (null: the static world) by a contact joint at the contact, in
    // the engine's contact group: surface mode 0, unlimited friction. The contact's normal points
    // into the body, as the solver wants it for the first body.
    static void CreateContactJoint(PhysicsEngine& engine, const CollisionContact& contact, dxBody* body, dxBody* other);

protected:
    // The engine's origin at the last Init or update.
    WorldVec3 origin_;
    // Game time in milliseconds of the last collision that stirred the world.
    std::uint32_t lastCollisionTime_ = 0;
};

} // namespace GAME
