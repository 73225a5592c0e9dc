/*
 * Runs the rigid-body simulation frame by frame. AddEntityToSimulation puts new ids in a pending
 * list, and Update merges that list into the stepped list before stepping. Each step wakes
 * disturbed resting bodies and pushes entity poses into the bodies. It then splits the step into
 * collision-and-solve parts and copies poses back. Last, it sweeps out disabled bodies, filing
 * those at rest in the rest list. Entities are held by object id and resolved through the object
 * manager on every visit. The world handle's lock guards the lists and the stepping, and entity
 * updates run only after it is released.
 */
#include "entities/PhysicsEngine.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "entities/Entity.h"
#include "entities/OdeLibrary.h"
#include "entities/PhysicsObject.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "world/World.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

constexpr float kGravity = -9.81f;
constexpr Color kContactColour(1.0f, 0.5f, 0.5f, 1.0f);

// Only these two types get a body; AddEntityToSimulation accepts any other type without making
// one.
bool IsSimulatedType(PhysicsType type)
{
    return type == PHYSICS_TYPE_RIGID_BODY || type == PHYSICS_TYPE_RAG_DOLL;
}

bool Contains(const std::vector<unsigned int>& ids, unsigned int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

PhysicsEngine::PhysicsEngine() : PhysicsEngine(std::make_unique<GameTimer>()) {}

PhysicsEngine::PhysicsEngine(std::unique_ptr<Timer> frameTimer) : frameTimer_(std::move(frameTimer)) {}

PhysicsEngine::~PhysicsEngine()
{
    // After an explicit Shutdown, everything is already freed or flagged as released, so this
    // second call only clears empty lists.
    Shutdown();
}

bool PhysicsEngine::Initialize()
{
    CriticalSectionLock lock(handle_->lock);
    // Already made: returns true without resetting the flags or the gravity.
    if (handle_->world != nullptr)
        return true;
    // libraryHeld_ limits this engine to one Acquire, matched by the single Release in Shutdown,
    // even across repeated Initialize and Shutdown pairs.
    if (!libraryHeld_) {
        OdeLibrary::Acquire();
        libraryHeld_ = true;
    }
    // The thread that makes the world needs the library's per-thread data first.
    OdeLibrary::PrepareThread();
    handle_->world = dWorldCreate();
    contacts_ = dJointGroupCreate(0);
    if (handle_->world == nullptr || contacts_ == nullptr) {
        // Shutdown frees whichever of the two was made and gives the library hold back.
        Shutdown();
        return false;
    }
    debugging_ = false;
    stats_ = false;
    dWorldSetGravity(handle_->world, 0.0, kGravity, 0.0);
    return true;
}

void PhysicsEngine::Shutdown()
{
    CriticalSectionLock lock(handle_->lock);
    // The world frees the bodies left in it: their objects must not free them again.
    for (const std::vector<unsigned int>* ids : {&entities_, &pending_}) {
        for (const unsigned int id : *ids) {
            if (Entity* entity = Resolve(id)) {
                entity->DestroyPhysicsObject();
                entity->CleanupPhysicsObjects();
            }
        }
    }
    entities_.clear();
    pending_.clear();
    toUpdate_.clear();
    touches_.clear();
    // Resting entities had their physics objects destroyed when they came to rest, so only their
    // entries go.
    resting_.Clear();
    if (contacts_ != nullptr) {
        dJointGroupDestroy(contacts_);
        contacts_ = nullptr;
    }
    if (handle_->world != nullptr) {
        dWorldDestroy(handle_->world);
        handle_->world = nullptr;
    }
    // The library is released last, after the contact group and the world made with it are freed.
    if (libraryHeld_) {
        OdeLibrary::Release();
        libraryHeld_ = false;
    }
}

// Takes effect at the next Update, which sets erp and cfm on the world each frame and reads the
// step and the iterations for each step.
void PhysicsEngine::SetConstants(float step, float erp, float cfm, int iterations)
{
    CriticalSectionLock lock(handle_->lock);
    step_ = step;
    erp_ = erp;
    cfm_ = cfm;
    iterations_ = iterations;
}

Entity* PhysicsEngine::Resolve(unsigned int id)
{
    Object* object = ObjectManager::Get()->GetObjectById(id);
    // An id whose object is gone or is not an Entity gives null, and every caller skips null.
    return object != nullptr && object->IsA(Entity::classInfo) ? static_cast<Entity*>(object) : nullptr;
}

template <class Visit>
void PhysicsEngine::ForEachSimulated(Visit visit) const
{
    // By index: a callback on the way may empty the list.
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        Entity* entity = Resolve(entities_[i]);
        // Entities whose simulation is off, such as those removed since the last sweep, are
        // skipped but keep their list entry.
        if (entity != nullptr && entity->IsSimulationEnabled())
            visit(*entity, *entity->GetPhysicsObject());
    }
}

int PhysicsEngine::GetNumEntities() const
{
    CriticalSectionLock lock(handle_->lock);
    return static_cast<int>(entities_.size());
}

int PhysicsEngine::GetNumResting() const
{
    CriticalSectionLock lock(handle_->lock);
    return static_cast<int>(resting_.GetSize());
}

bool PhysicsEngine::AddEntityToSimulation(Entity* entity)
{
    if (entity == nullptr)
        return false;
    CriticalSectionLock lock(handle_->lock);
    if (!entity->IsInWorld()) {
        LogMessage(LOG_WARNING, "Entity %s added to simulation but not in the world.", entity->GetObjectName());
        return false;
    }
    if (origin_.GetRegion() == nullptr || handle_->world == nullptr) {
        LogMessage(LOG_WARNING, "Attempting to add entity %s to physics system before initialization.",
                   entity->GetObjectName());
        return false;
    }
    // Already simulated: nothing more to do, and no second entry.
    if (entity->IsSimulationEnabled())
        return true;
    // Other physics types are accepted but get no physics object and no list entry.
    if (!IsSimulatedType(entity->GetPhysicsType()))
        return true;
    // The lists find entities by id: a body no list could reach would outlive its world.
    const unsigned int id = entity->GetObjectId();
    if (id == 0) {
        LogMessage(LOG_WARNING, "Entity %s has no object id and cannot be simulated.", entity->GetObjectName());
        return false;
    }
    // The body may be made on a loading thread, which needs the library's per-thread data before
    // it calls the library.
    OdeLibrary::PrepareThread();
    entity->CreatePhysicsObject();
    PhysicsObject* object = entity->GetPhysicsObject();
    if (object == nullptr)
        return true;
    object->Init(*this, origin_);
    // An entity taken out and put back before the sweep still has its entry.
    if (!Contains(entities_, id) && !Contains(pending_, id))
        pending_.push_back(id);
    return true;
}

void PhysicsEngine::RemoveEntityFromSimulation(Entity* entity)
{
    if (entity == nullptr)
        return;
    CriticalSectionLock lock(handle_->lock);
    // Taken out, it stays out: it no longer comes back when disturbed.
    resting_.Remove(entity->GetObjectId());
    if (entity->IsSimulationEnabled())
        entity->DestroyPhysicsObject();
}

void PhysicsEngine::RemoveAllEntities()
{
    CriticalSectionLock lock(handle_->lock);
    ForEachSimulated([](Entity& entity, PhysicsObject&) { entity.DestroyPhysicsObject(); });
    entities_.clear();
    // The rest list is emptied as well, so none of those entities comes back when disturbed.
    resting_.Clear();
}

Vec3 PhysicsEngine::GetEntityLinearVelocity(const Entity* entity) const
{
    // Takes no lock and never adds the entity, unlike the setters below.
    const PhysicsObject* object = entity != nullptr ? entity->GetPhysicsObject() : nullptr;
    return object != nullptr ? object->GetLinearVelocity() : Vec3(0.0f, 0.0f, 0.0f);
}

void PhysicsEngine::SetEntityLinearVelocity(Entity* entity, const Vec3& velocity)
{
    // No type check here, unlike the setters below: any entity AddEntityToSimulation accepts gets
    // the velocity, provided it has a physics object.
    if (!AddEntityToSimulation(entity))
        return;
    if (PhysicsObject* object = entity->GetPhysicsObject())
        object->SetLinearVelocity(velocity);
}

void PhysicsEngine::SetEntityAngularVelocity(Entity* entity, const Vec3& velocity)
{
    if (entity == nullptr || !IsSimulatedType(entity->GetPhysicsType()) || !AddEntityToSimulation(entity))
        return;
    if (PhysicsObject* object = entity->GetPhysicsObject())
        object->SetAngularVelocity(velocity);
}

void PhysicsEngine::AddForceToEntity(Entity* entity, const Vec3& force)
{
    if (entity == nullptr || !IsSimulatedType(entity->GetPhysicsType()) || !AddEntityToSimulation(entity))
        return;
    if (PhysicsObject* object = entity->GetPhysicsObject())
        object->AddForce(force);
}

void PhysicsEngine::AddForceToEntity(Entity* entity, const Vec3& force, const WorldVec3& at)
{
    if (entity == nullptr || !IsSimulatedType(entity->GetPhysicsType()) || !AddEntityToSimulation(entity))
        return;
    if (PhysicsObject* object = entity->GetPhysicsObject())
        object->AddForce(force, at);
}

void PhysicsEngine::Update(const WorldVec3& origin)
{
    // Filled under the lock and walked only after the lock is released.
    std::vector<unsigned int> updates;
    {
        CriticalSectionLock lock(handle_->lock);
        origin_ = origin;
        // Pending ids are merged before the world check, so they are not lost while no world
        // exists.
        for (const unsigned int id : pending_) {
            if (!Contains(entities_, id))
                entities_.push_back(id);
        }
        pending_.clear();
        if (handle_->world == nullptr)
            return;
        OdeLibrary::PrepareThread();
        // The per-entity gravity flags and the solver constants are pushed every frame, so changes
        // made between frames apply to this frame's steps.
        SynchronizeGravity();
        dWorldSetERP(handle_->world, erp_);
        dWorldSetCFM(handle_->world, cfm_);

        // The frame's game time joins what earlier frames left, and whole steps are taken from
        // it: what is left waits for the next frame, so the simulation keeps pace with game time
        // whatever the frame rate. Beyond the cap a long frame's whole steps are dropped.
        frameTimer_->Update();
        // The elapsed time is scaled by 0.001 to match step_, which is in seconds.
        unsteppedTime_ += static_cast<double>(frameTimer_->GetElapsedTime()) * 0.001;
        const double step = step_;
        int steps = 0;
        // With the default 0.02 s step and a cap of 5, a frame runs at most 6 steps. For example,
        // 0.005 s carried plus a 0.05 s frame makes 0.055 s, which gives 2 steps and leaves 0.015
        // s for the next frame.
        for (; unsteppedTime_ >= step && steps < maxSteps_ + 1; ++steps) {
            RunSimulation(step_, iterations_);
            unsteppedTime_ -= step;
        }
        // After a capped frame only the fraction of a step survives: a 0.21 s frame runs 6 steps,
        // and the 0.09 s left over becomes 0.01 s, dropping 4 steps.
        if (unsteppedTime_ >= step)
            unsteppedTime_ = std::fmod(unsteppedTime_, step);

        DebugRender();
        if (stats_ && gEngine != nullptr)
            gEngine->AddStatisticText("%d entities in physics simulation", static_cast<int>(entities_.size()));
        // Swapping hands the collected ids over and leaves toUpdate_ empty for the next frame.
        updates.swap(toUpdate_);
    }
    // Outside the lock: an update may wait for a loading thread that waits for this lock.
    if (updates.empty() || gEngine == nullptr)
        return;
    const unsigned int frame = gEngine->GetFrameCount();
    for (const unsigned int id : updates) {
        Entity* entity = Resolve(id);
        // Skipped when the entity was updated this frame or the last. At frame 10, an entity last
        // updated at 9 is skipped, and one last updated at 8 is updated.
        if (entity != nullptr && frame > entity->GetLastFrameUpdated() + 1)
            entity->Update(gEngine->GetUpdateTime());
    }
}

void PhysicsEngine::RunSimulation(float step, int iterations)
{
    // Touches belong to one step, so when a body comes to rest TouchedBy sees only this step's
    // contacts.
    touches_.clear();
    // Bodies are woken before poses are pushed, so a woken body takes part in this very step.
    WakeDisturbed();
    UpdateSimulationFromEntities();
    const StepPlan plan = PlanStep(step, iterations);
    dWorldSetQuickStepNumIterations(handle_->world, plan.iterations);
    // The library's random stream is shared: this engine's seed is restored before solving and
    // saved after, so its results do not depend on other engines' steps.
    dRandSetSeed(seed_);
    for (int part = 0; part < plan.parts; ++part) {
        // The collision pass asks where the entities are: they follow their bodies first.
        if (part > 0)
            ForEachSimulated([](Entity&, PhysicsObject& object) { object.UpdateGameObjectFromSimulation(); });
        FindCollisions();
        // Each part advances step / parts. Its contact joints are emptied right after, so the next
        // part's collision pass makes fresh ones.
        dWorldQuickStep(handle_->world, step / static_cast<float>(plan.parts));
        dJointGroupEmpty(contacts_);
    }
    seed_ = dRandGetSeed();
    // FinishStep runs before the poses are copied back and before the sweep reads whether each
    // body is still enabled.
    ForEachSimulated([](Entity&, PhysicsObject& object) { object.FinishStep(); });
    UpdateEntitiesFromSimulation();
    // The sweep runs last, so a body disabled in this step still has its pose copied to its
    // entity.
    RemoveNonSimulatedEntities();
}

PhysicsEngine::StepPlan PhysicsEngine::PlanStep(float step, int iterations) const
{
    float travel = 0.0f;
    StepPlan plan{1, iterations};
    ForEachSimulated([&](Entity&, PhysicsObject& object) {
        travel = std::max(travel, object.GetTravel(step));
        plan.iterations = std::max(plan.iterations, object.GetSolverIterations());
    });
    // With a fastest body travelling 0.35 in the step, ceil(0.35 / 0.1) gives 4 parts. Zero travel
    // still gives 1 part, and a travel of 2.0 is capped at 8.
    plan.parts = std::clamp(static_cast<int>(std::ceil(travel / kMaxTravelPerPass)), 1, kMaxSubSteps);
    return plan;
}

void PhysicsEngine::Touch(const Entity& self, Entity& other, bool stays)
{
    // Stored in both orders, so TouchedBy finds the pair from either entity.
    touches_.emplace_back(self.GetObjectId(), other.GetObjectId());
    touches_.emplace_back(other.GetObjectId(), self.GetObjectId());
    // Only a resting entity is brought back: Wake fails for one not in the rest list, and
    // ComeBackAtRest runs only when the wake succeeds.
    if (stays && !other.IsSimulationEnabled() && Wake(other))
        other.GetPhysicsObject()->ComeBackAtRest();
}

bool PhysicsEngine::Wake(Entity& entity)
{
    const unsigned int id = entity.GetObjectId();
    if (!resting_.Contains(id))
        return false;
    // The rest entry is removed even when BringBack then fails, so a failed wake is not retried.
    resting_.Remove(id);
    return BringBack(entity);
}

bool PhysicsEngine::BringBack(Entity& entity)
{
    const unsigned int id = entity.GetObjectId();
    // Refused while already simulated, outside any region, or when there is no world.
    if (entity.IsSimulationEnabled() || entity.GetRegion() == nullptr || handle_->world == nullptr)
        return false;
    entity.CreatePhysicsObject();
    PhysicsObject* object = entity.GetPhysicsObject();
    if (object == nullptr)
        return false;
    object->Init(*this, origin_);
    // Gravity is set here because SynchronizeGravity runs only at frame start, before this body
    // existed.
    object->SetGravityMode(entity.GetGravityEnabled());
    // Straight into the stepped list: a body woken in the collision pass is pushed in this step.
    if (!Contains(entities_, id))
        entities_.push_back(id);
    return true;
}

void PhysicsEngine::WakeDisturbed()
{
    // With nothing resting there is nothing to wake; the rest list is handed the origin's region
    // instead.
    if (resting_.GetSize() == 0) {
        resting_.MarkSeenWhileEmpty(origin_.GetRegion());
        return;
    }
    std::vector<PhysicsRestList::Comeback> disturbed;
    resting_.TakeDisturbed(disturbed);
    for (const PhysicsRestList::Comeback& comeback : disturbed) {
        Entity* entity = Resolve(comeback.id);
        if (entity == nullptr)
            continue;
        // Lifted before its body is made, so the body starts from the raised pose.
        if (comeback.lift > 0.0f)
            Lift(*entity, comeback.lift);
        // A failed BringBack leaves the entity out, since its entry was already taken from the
        // rest list.
        BringBack(*entity);
    }
}

void PhysicsEngine::Lift(Entity& entity, float height)
{
    const WorldCoords at = entity.GetCoords();
    Coords coords = at.GetRegionCoords();
    coords.origin.y += height;
    // Moved through the region's world rather than on the entity directly; nothing happens when
    // the region has no world.
    if (World* world = World::Of(at.GetRegion()))
        world->SetCoords(&entity, WorldCoords(at.GetRegion(), coords));
}

std::vector<const Entity*> PhysicsEngine::TouchedBy(unsigned int id) const
{
    std::vector<const Entity*> touched;
    // A pair seen in several parts of the step yields one entry per entity; ids that no longer
    // resolve are dropped.
    for (const auto& [first, second] : touches_) {
        if (first != id)
            continue;
        const Entity* other = Resolve(second);
        if (other != nullptr && std::find(touched.begin(), touched.end(), other) == touched.end())
            touched.push_back(other);
    }
    return touched;
}

void PhysicsEngine::UpdateSimulationFromEntities()
{
    ForEachSimulated([this](Entity&, PhysicsObject& object) { object.UpdateSimulationFromGameObject(origin_); });
}

void PhysicsEngine::FindCollisions()
{
    ForEachSimulated([](Entity&, PhysicsObject& object) { object.FindCollisions(); });
}

void PhysicsEngine::UpdateEntitiesFromSimulation()
{
    // Without an engine the frame is 0, which never exceeds the last-updated frame plus one, so
    // nothing is queued.
    const unsigned int frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    ForEachSimulated([this, frame](Entity& entity, PhysicsObject& object) {
        object.UpdateGameObjectFromSimulation();
        const unsigned int id = entity.GetObjectId();
        // Queued once even across several steps of a frame; Update runs these after leaving the
        // lock.
        if (frame > entity.GetLastFrameUpdated() + 1 && !Contains(toUpdate_, id))
            toUpdate_.push_back(id);
    });
}

void PhysicsEngine::RemoveNonSimulatedEntities()
{
    // Rebuilt from scratch. Unresolvable ids, entities outside any region, removed entities and
    // disabled bodies are all left out.
    std::vector<unsigned int> kept;
    kept.reserve(entities_.size());
    // By index: OnDisabled may call back into the engine.
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        const unsigned int id = entities_[i];
        Entity* entity = Resolve(id);
        if (entity == nullptr)
            continue;
        if (entity->GetRegion() == nullptr) {
            // Outside any region: the body goes without a rest entry.
            entity->DestroyPhysicsObject();
        } else if (!entity->IsSimulationEnabled()) {
            // Taken out since the last sweep.
        } else if (!entity->GetPhysicsObject()->IsEnabled()) {
            // CameToRest is read before OnDisabled, and the rest entry is filed only if OnDisabled
            // left the simulation on, with this step's touches as supports.
            const bool rests = entity->GetPhysicsObject()->CameToRest();
            entity->GetPhysicsObject()->OnDisabled();
            if (rests && entity->IsSimulationEnabled())
                resting_.Add(*entity, TouchedBy(id));
            entity->DestroyPhysicsObject();
        } else {
            kept.push_back(id);
        }
        // Runs for every resolved entity, whether kept or dropped.
        entity->CleanupPhysicsObjects();
    }
    entities_.swap(kept);
}

void PhysicsEngine::SynchronizeGravity()
{
    ForEachSimulated([](Entity& entity, PhysicsObject& object) { object.SetGravityMode(entity.GetGravityEnabled()); });
}

void PhysicsEngine::DebugRender() const
{
    if (!debugging_)
        return;
    // One statistics line per stepped entity: its name, its region position and its linear
    // velocity, which is zero without a physics object.
    for (const unsigned int id : entities_) {
        const Entity* entity = Resolve(id);
        if (entity == nullptr)
            continue;
        const PhysicsObject* object = entity->GetPhysicsObject();
        Vec3 velocity(0.0f, 0.0f, 0.0f);
        if (object != nullptr) {
            object->DebugRender();
            velocity = object->GetLinearVelocity();
        }
        if (gEngine == nullptr)
            continue;
        const Vec3 at = entity->GetCoords().GetOrigin().GetRegionPosition();
        gEngine->AddStatisticText("%s (%0.2f %0.2f %0.2f) <%0.3f %0.3f %0.3f>", entity->GetObjectName(), at.x, at.y,
                                  at.z, velocity.x, velocity.y, velocity.z);
    }
}

void PhysicsEngine::RenderContacts(const CollisionContact* contacts, unsigned count) const
{
    // Nothing is drawn without contacts, without a region at the origin, or before the debug
    // renderer exists.
    if (!debugging_ || contacts == nullptr || count == 0 || origin_.GetRegion() == nullptr ||
        !DebugRenderManager::HasInstantiated())
        return;
    DebugRenderManager* debug = DebugRenderManager::Get();
    // Each arrow runs from the contact point to that point plus the normal, in the origin's
    // region.
    for (unsigned i = 0; i < count; ++i)
        debug->RenderArrow(origin_.GetRegion(), contacts[i].position, contacts[i].position + contacts[i].normal,
                           kContactColour);
}

} // namespace GAME
