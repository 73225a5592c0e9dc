#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionContact.h"
#include "core/math/Vec3.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/Timer.h"
#include "entities/PhysicsRestList.h"
#include "world/coords/WorldVec3.h"

#include <memory>
#include <utility>
#include <vector>

// The dynamics library's world and joint group (its dWorldID and dJointGroupID point to them).
struct dxWorld;
struct dxJointGroup;

namespace GAME {

class Entity;

// Owns the rigid-body world, keeps the entities being simulated and advances them at a fixed
// step from the engine's frame. Bodies live relative to an origin, the zero point of the region
// that holds the view. Collision detection is the engine's own: each physics object asks the
// world for its contacts and makes the solver's contact joints itself.
//
// A rigid body that comes to rest leaves the simulation and is scenery to the others, until a
// body in the simulation touches it, the game moves it, something it rests on moves or goes, or
// the ground is edited where it lies: then it comes back, first lifted onto the ground where an
// edit left it deeper in it than contacts push (PhysicsRestList).
//
// Entities are kept by object id and looked up each time; an id that no longer names an entity
// is dropped. The lists and the whole frame run under the engine's lock, so that a level's
// loading thread may add entities while the main thread steps (it waits). Everything else,
// GetEntityLinearVelocity included (it takes no lock), belongs to the main thread.
class GAME_API PhysicsEngine {
public:
    // Game time drives the steps, so that a pause stops the simulation.
    PhysicsEngine();
    // Steps by the given clock instead (tests).
    explicit PhysicsEngine(std::unique_ptr<Timer> frameTimer);
    virtual ~PhysicsEngine();
    PhysicsEngine(const PhysicsEngine&) = delete;
    PhysicsEngine& operator=(const PhysicsEngine&) = delete;

    // Makes the dynamics world and its contact group, gravity (0, -9.81, 0); clears the debug and
    // statistics flags. False when the world cannot be made.
    virtual bool Initialize();
    // Takes every listed entity out of the simulation, then frees the world. Also on
    // destruction.
    void Shutdown();
    // The step in seconds, the error reduction, the constraint force mixing and the solver's
    // iterations; the cap on steps per frame stays.
    void SetConstants(float step, float erp, float cfm, int iterations);
    void EnableDebugging(bool enabled) { debugging_ = enabled; }
    void EnableStats(bool enabled) { stats_ = enabled; }

    // True when the entity may be driven by physics now: a rigid body or a rag doll gets its
    // physics object at once and is stepped from the next frame on; other physics types get
    // none. False, logged, before the first frame and for an entity that is not in the world.
    virtual bool AddEntityToSimulation(Entity* entity);
    // Destroys the entity's physics object; its list entry goes at the next sweep.
    virtual void RemoveEntityFromSimulation(Entity* entity);
    // Destroys the physics object of every listed entity and empties the list (entities added
    // since the last frame stay).
    void RemoveAllEntities();
    // Zero without a physics object.
    Vec3 GetEntityLinearVelocity(const Entity* entity) const;
    // These put the entity into the simulation first; nothing when that fails. The angular
    // velocity and the forces only for rigid bodies and rag dolls.
    virtual void SetEntityLinearVelocity(Entity* entity, const Vec3& velocity);
    void SetEntityAngularVelocity(Entity* entity, const Vec3& velocity);
    void AddForceToEntity(Entity* entity, const Vec3& force);
    void AddForceToEntity(Entity* entity, const Vec3& force, const WorldVec3& at);

    // One frame: the game time since the last frame, with what earlier frames left over, in
    // whole steps of the step size, at most the cap plus one (six by default). Less than a step
    // is carried into the next frame; the whole steps of a long frame beyond the cap are dropped.
    virtual void Update(const WorldVec3& origin);
    // Arrows along the contacts' normals, while debugging.
    void RenderContacts(const CollisionContact* contacts, unsigned count) const;

    // What a body needs to leave the world safely, also after the engine is gone: the engine's
    // lock and the world, null once the world is freed (which frees every body in it).
    struct WorldHandle {
        CriticalSection lock;
        dxWorld* world = nullptr;
    };

    // For physics objects: the world, the step's contact joints and the lock their calls into
    // the dynamics library are made under. Null before Initialize and after Shutdown.
    dxWorld* GetDynamicsWorld() const { return handle_->world; }
    dxJointGroup* GetContactGroup() const { return contacts_; }
    CriticalSection& GetLock() const { return handle_->lock; }
    const std::shared_ptr<WorldHandle>& GetWorldHandle() const { return handle_; }
    const WorldVec3& GetOrigin() const { return origin_; }
    // Entities stepped (those added since the last frame not counted).
    int GetNumEntities() const;
    // Rigid bodies that left the simulation at rest and come back when disturbed.
    int GetNumResting() const;
    // Contact joints made since the engine was made (statistics and benchmarks); physics
    // objects count each one they make.
    long long GetNumContactJoints() const { return contactJoints_; }
    void CountContactJoint() { ++contactJoints_; }

    // For physics objects in the collision pass: `self` touches `other` in this step. Each is
    // noted as something the other rests on, should it come to rest at the end of the step; and
    // when `self` stays in the simulation after this step, an `other` that left it at rest comes
    // back at once, to be pushed in this very step, and leaves again after its next step unless
    // it moves.
    void Touch(const Entity& self, Entity& other, bool stays);

    static constexpr float kDefaultStep = 0.02f;
    static constexpr float kDefaultErp = 0.2f;
    static constexpr float kDefaultCfm = 1e-5f;
    static constexpr int kDefaultIterations = 8;
    // With the step that takes the rest, a frame runs one step more than this.
    static constexpr int kDefaultMaxSteps = 5;

    // A step is divided into up to kMaxSubSteps parts, each with its own collision pass, so that
    // no point of a body moves farther than kMaxTravelPerPass between two passes: two bodies
    // closing on each other then meet less deep than the depth at which contacts stop pushing.
    static constexpr float kMaxTravelPerPass = 0.1f;
    static constexpr int kMaxSubSteps = 8;

private:
    // What a step asks of the solver: how many parts the fastest body needs, and the most
    // iterations any object needs (at least the engine's own).
    struct StepPlan {
        int parts;
        int iterations;
    };

    // One step of the listed entities.
    void RunSimulation(float step, int iterations);
    // Puts a rigid body that left the simulation at rest back into it, stepped from the present
    // step on; false when the entity is not one that rests.
    bool Wake(Entity& entity);
    // The same for an entity already taken from the rest list.
    bool BringBack(Entity& entity);
    // Wakes the resting bodies that were moved, whose supports have moved or gone, or whose
    // ground was edited since they came to rest; those the rest list says must rise are lifted
    // first.
    void WakeDisturbed();
    // Moves the entity up by the height, in its region.
    static void Lift(Entity& entity, float height);
    // The entities the entity touched in this step.
    std::vector<const Entity*> TouchedBy(unsigned int id) const;
    StepPlan PlanStep(float step, int iterations) const;
    void UpdateSimulationFromEntities();
    void FindCollisions();
    void UpdateEntitiesFromSimulation();
    void RemoveNonSimulatedEntities();
    void SynchronizeGravity();
    void DebugRender() const;
    // The listed entity of an id, or null when the id names none.
    static Entity* Resolve(unsigned int id);
    // Every listed entity of the lists that is simulated, in order.
    template <class Visit>
    void ForEachSimulated(Visit visit) const;

    bool debugging_ = false;
    bool stats_ = false;
    float step_ = kDefaultStep;
    float erp_ = kDefaultErp;
    float cfm_ = kDefaultCfm;
    int iterations_ = kDefaultIterations;
    int maxSteps_ = kDefaultMaxSteps;
    WorldVec3 origin_;
    // Game time in seconds that no step has taken yet: always less than a step between frames.
    double unsteppedTime_ = 0.0;
    // The lock guards both lists and the stepping.
    std::shared_ptr<WorldHandle> handle_ = std::make_shared<WorldHandle>();
    dxJointGroup* contacts_ = nullptr;
    bool libraryHeld_ = false;
    // The solver shuffles its constraints with the library's one random stream; each engine keeps
    // its own seed, so that the same frames give the same poses.
    unsigned long seed_ = 0;
    std::unique_ptr<Timer> frameTimer_;
    std::vector<unsigned int> entities_; // object ids
    std::vector<unsigned int> pending_;  // added since the last frame
    // Ids of entities that no frame updated lately, updated once the frame has left the lock.
    std::vector<unsigned int> toUpdate_;
    // Pairs of entity ids in contact in this step, in both orders.
    std::vector<std::pair<unsigned int, unsigned int>> touches_;
    PhysicsRestList resting_;
    long long contactJoints_ = 0;
};

} // namespace GAME
