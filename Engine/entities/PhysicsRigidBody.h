#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionContact.h"
#include "entities/CollisionPair.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsObject.h"

#include <cstdint>
#include <memory>

namespace GAME {

class Entity;

// One box body for an entity: its mass from the entity's collision proxy, its pose mirrored
// from and back to the entity each step, its contacts with the world turned into contact joints.
// A contact with another simulated rigid body joins the two bodies. Each body counts its own steps
// at rest and leaves the simulation after 16 in a row, unless nothing held it from below in the
// last of them, or after 2001 steps. A body in the simulation puts a body that left at rest back
// into it as it touches it, and pushes it in the same step.
//
// Threads as PhysicsObject; the destructor takes the engine's lock, so that a body can go on the
// main thread while a loading thread adds another, and may run after the engine is gone.
class GAME_API PhysicsRigidBody : public PhysicsObject {
public:
    // Contacts asked of the world per step.
    static constexpr int kMaxContacts = 100;
    // Contacts at least this deep push nothing (the body is already inside).
    static constexpr float kMaxJointDepth = 0.25f;
    // Contacts nearer than this with normals closer than kMergeCosine become one joint.
    static constexpr float kMergeDistance = 0.001f;
    static constexpr float kMergeCosine = 0.99f;
    static constexpr std::uint32_t kRestSteps = 16;
    static constexpr std::uint32_t kMaxSteps = 2001;
    // Below these speeds (units and radians per second) a step counts as at rest.
    static constexpr float kRestLinearSpeed = 0.8f;
    static constexpr float kRestAngularSpeed = 5.0f;
    // Contacts of this surface call back but make no joint.
    static constexpr PhysicsSurface kCallbackOnlySurface = PHYSICS_SURFACE_WATER;
    // A contact whose normal into the body rises at least this much holds the body from below.
    static constexpr float kSupportNormalY = 0.1f;

    // The entity owns the body and outlives it.
    explicit PhysicsRigidBody(Entity* entity) : entity_(entity) {}
    ~PhysicsRigidBody() override;

    void Init(PhysicsEngine& engine, const WorldVec3& origin) override;
    void UpdateGameObjectFromSimulation() override;
    void UpdateSimulationFromGameObject(const WorldVec3& origin) override;
    bool IsEnabled() const override { return restCount_ < kRestSteps && stepCount_ < kMaxSteps; }
    bool CameToRest() const override { return restCount_ >= kRestSteps; }
    // A body that has come to rest with nothing under it in this step stays: gravity is about
    // to pull it down. One falling faster than 150 units a second still leaves.
    void FinishStep() override;
    void ComeBackAtRest() override { restCount_ = kRestSteps - 1; }
    void AddForce(const Vec3& force, const WorldVec3& at) override;
    void AddForce(const Vec3& force) override;
    void SetLinearVelocity(const Vec3& velocity) override;
    void SetAngularVelocity(const Vec3& velocity) override;
    Vec3 GetLinearVelocity() const override;
    // Follows the entity's gravity flag; the argument is not used.
    void SetGravityMode(bool enabled) override;
    void FindCollisions() override;
    void DebugRender() const override;
    float GetTravel(float seconds) const override { return GetBodyTravel(body_, halfExtents_, seconds); }

    // Null before Init.
    dxBody* GetBody() const { return body_; }
    Entity* GetEntity() const { return entity_; }
    std::uint32_t GetRestCount() const { return restCount_; }
    std::uint32_t GetStepCount() const { return stepCount_; }

    // Gathers the contacts that make joints into `merged` (room for `count`): each contact joins
    // the first merged one, in order of making, whose first position lies nearer than
    // kMergeDistance and whose normal is nearly its own; a merged contact keeps its first normal
    // and entity, the mean position and the greatest depth. Contacts of kCallbackOnlySurface are
    // left out. Returns how many were written.
    static int MergeContacts(const CollisionContact* contacts, int count, CollisionContact* merged);

private:
    // The callbacks of one touched thing, and the stir of the world when it is the world.
    void Collision(const CollisionPair& pair);
    // The rigid body the other entity is simulated as in this body's world, or null.
    PhysicsRigidBody* SimulatedPartner(const Entity* other) const;

    Entity* entity_;                  // owns this body
    PhysicsEngine* engine_ = nullptr; // set by Init; used only while the engine steps
    std::shared_ptr<PhysicsEngine::WorldHandle> world_;
    dxBody* body_ = nullptr;
    Vec3 halfExtents_; // of the box the body was made from
    std::uint32_t restCount_ = 0;
    std::uint32_t stepCount_ = 0;
    // Something held the body from below in this step.
    bool supported_ = false;
};

} // namespace GAME
