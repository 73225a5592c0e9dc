#include "entities/PhysicsRigidBody.h"

#include "core/math/Color.h"
#include "core/math/OBBox.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "core/threads/CriticalSection.h"
#include "entities/CollisionData.h"
#include "entities/Entity.h"
#include "entities/OdeLibrary.h"
#include "entities/PhysicsEngine.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "world/World.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

// The smallest half extent a body is given: a box without size would have no mass.
constexpr float kMinHalfExtent = 0.1f;
constexpr float kDensity = 100.0f;
// Game time between two stirs of the world by the same body.
constexpr std::uint32_t kDisturbanceInterval = 250;
constexpr float kDisturbanceRadius = 1.0f;
constexpr Color kDebugColour(0.5f, 0.5f, 1.0f, 1.0f);

// The entity's proxy, or a small box at the entity when it has none; sides without size (or not
// finite) get the smallest half extent.
OBBox MassBox(const Entity& entity)
{
    OBBox box;
    if (!entity.GetCollisionProxy(box)) {
        box.coords = entity.GetCoords().GetRegionCoords();
        box.extents = Vec3(kMinHalfExtent, kMinHalfExtent, kMinHalfExtent);
    }
    for (int i = 0; i < 3; ++i) {
        if (!(box.extents[i] > 0.0f) || !std::isfinite(box.extents[i]))
            box.extents[i] = kMinHalfExtent;
    }
    return box;
}

Vec3 ToVec3(const dReal* v)
{
    return Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

} // namespace

PhysicsRigidBody::~PhysicsRigidBody()
{
    if (body_ == nullptr || world_ == nullptr)
        return;
    CriticalSectionLock lock(world_->lock);
    if (world_->world != nullptr)
        dBodyDestroy(body_);
}

void PhysicsRigidBody::Init(PhysicsEngine& engine, const WorldVec3& origin)
{
    if (engine.GetDynamicsWorld() == nullptr || body_ != nullptr)
        return;
    OdeLibrary::PrepareThread();
    engine_ = &engine;
    world_ = engine.GetWorldHandle();
    origin_ = origin;
    body_ = dBodyCreate(engine.GetDynamicsWorld());

    const OBBox box = MassBox(*entity_);
    halfExtents_ = box.extents;
    dMass mass;
    dMassSetZero(&mass);
    // Half extents where side lengths belong: every body weighs an eighth of its box, alike.
    dMassSetBox(&mass, kDensity, box.extents.x, box.extents.y, box.extents.z);
    dBodySetMass(body_, &mass);
    if (entity_->GetRegion() != nullptr)
        SetBodyCoords(body_, origin, WorldCoords(entity_->GetRegion(), box.coords));
}

void PhysicsRigidBody::UpdateSimulationFromGameObject(const WorldVec3& origin)
{
    origin_ = origin;
    if (body_ == nullptr)
        return;
    supported_ = false;
    if (IsRigidBodyAtRest(body_, kRestLinearSpeed, kRestAngularSpeed))
        ++restCount_;
    else
        restCount_ = 0;
    // An entity without region leaves at the end of this step; its body stays where it was.
    if (entity_->GetRegion() != nullptr) {
        WorldCoords coords = entity_->GetCoords();
        coords.SetOrigin(WorldVec3(coords.GetRegion(), coords.GetOrigin().GetRegionPosition() +
                                                           coords.TransformVector(entity_->GetCenterOfMass())));
        SetBodyCoords(body_, origin, coords);
    }
    ++stepCount_;
}

void PhysicsRigidBody::UpdateGameObjectFromSimulation()
{
    if (body_ == nullptr)
        return;
    if (!IsEnabled())
        dBodyDisable(body_);
    WorldCoords coords(entity_->GetRegion());
    GetBodyCoords(body_, origin_, coords);
    const Vec3& position = coords.GetOrigin().GetRegionPosition();
    if (!position.IsFinite()) {
        LogMessage(LOG_WARNING, "Physics entity has infinite position - %s", entity_->GetObjectName());
        return;
    }
    coords.SetOrigin(WorldVec3(coords.GetRegion(), position - coords.TransformVector(entity_->GetCenterOfMass())));
    if (World* world = World::Of(entity_->GetRegion()))
        world->SetCoords(entity_, coords);
}

void PhysicsRigidBody::AddForce(const Vec3& force, const WorldVec3& at)
{
    if (body_ == nullptr)
        return;
    const Vec3 point = at - origin_;
    dBodyAddForceAtPos(body_, force.x, force.y, force.z, point.x, point.y, point.z);
}

void PhysicsRigidBody::AddForce(const Vec3& force)
{
    if (body_ != nullptr)
        dBodyAddForce(body_, force.x, force.y, force.z);
}

void PhysicsRigidBody::SetLinearVelocity(const Vec3& velocity)
{
    if (body_ != nullptr)
        dBodySetLinearVel(body_, velocity.x, velocity.y, velocity.z);
}

void PhysicsRigidBody::SetAngularVelocity(const Vec3& velocity)
{
    if (body_ != nullptr)
        dBodySetAngularVel(body_, velocity.x, velocity.y, velocity.z);
}

Vec3 PhysicsRigidBody::GetLinearVelocity() const
{
    return body_ != nullptr ? ToVec3(dBodyGetLinearVel(body_)) : Vec3(0.0f, 0.0f, 0.0f);
}

void PhysicsRigidBody::SetGravityMode(bool)
{
    if (body_ != nullptr)
        dBodySetGravityMode(body_, entity_->GetGravityEnabled() ? 1 : 0);
}

int PhysicsRigidBody::MergeContacts(const CollisionContact* contacts, int count, CollisionContact* merged)
{
    // Where each merged contact began, and how many it holds; its position is the sum until the
    // end.
    Vec3 first[kMaxContacts];
    int members[kMaxContacts];
    const int limit = std::min(count, kMaxContacts);
    int made = 0;
    for (int i = 0; i < limit; ++i) {
        const CollisionContact& contact = contacts[i];
        if (contact.surface == kCallbackOnlySurface)
            continue;
        int into = -1;
        for (int m = 0; m < made && into < 0; ++m) {
            if ((first[m] - contact.position).LengthSquared() < kMergeDistance * kMergeDistance &&
                Dot(merged[m].normal, contact.normal) > kMergeCosine)
                into = m;
        }
        if (into < 0) {
            merged[made] = contact;
            first[made] = contact.position;
            members[made] = 1;
            ++made;
            continue;
        }
        merged[into].position += contact.position;
        merged[into].depth = std::max(merged[into].depth, contact.depth);
        ++members[into];
    }
    for (int m = 0; m < made; ++m)
        merged[m].position = merged[m].position * (1.0f / static_cast<float>(members[m]));
    return made;
}

void PhysicsRigidBody::FindCollisions()
{
    if (body_ == nullptr || engine_ == nullptr)
        return;
    World* world = World::Of(entity_->GetRegion());
    if (world == nullptr || entity_->GetRegion() == nullptr)
        return;
    CollisionContact contacts[kMaxContacts];
    const int count = std::clamp(world->FindCollisions(entity_, contacts, kMaxContacts, origin_, ENTITY_LIST_INITIALIZED,
                                                       PHYSICS_SURFACE_OTHER),
                                 0, kMaxContacts);

    CollisionPair pairs[kMaxContacts];
    int pairCount = 0;
    for (int i = 0; i < count; ++i) {
        const CollisionContact& contact = contacts[i];
        if (i == 0 || contact.entity != contacts[i - 1].entity || contact.surface != contacts[i - 1].surface)
            pairs[pairCount++] = CollisionPair{entity_, contact.entity, contact.surface, contact.normal, true};
    }

    CollisionContact merged[kMaxContacts];
    const int joints = MergeContacts(contacts, count, merged);
    engine_->RenderContacts(merged, static_cast<unsigned>(joints));

    // A body that left the simulation at rest comes back as a body that stays in it touches it,
    // before the joint is made, so that the joint pushes it. A body that leaves after this step
    // wakes nothing: two bodies would wake each other in turn forever.
    const bool stays = IsEnabled();
    for (int i = 0; i < joints; ++i) {
        const CollisionContact& contact = merged[i];
        if (!(contact.depth < kMaxJointDepth))
            continue;
        if (contact.entity != nullptr)
            engine_->Touch(*entity_, *contact.entity, stays);
        // The world reports a pair of simulated bodies to one of them only, so the joint must push
        // both, whichever of them is at rest.
        PhysicsRigidBody* partner = SimulatedPartner(contact.entity);
        supported_ = supported_ || contact.normal.y >= kSupportNormalY;
        if (partner != nullptr && -contact.normal.y >= kSupportNormalY)
            partner->supported_ = true;
        // The world's normals point into the queried entity, as the solver wants them for body 1.
        CreateContactJoint(*engine_, contact, body_, partner != nullptr ? partner->body_ : nullptr);
    }

    for (int i = 0; i < pairCount; ++i)
        Collision(pairs[i]);
}

void PhysicsRigidBody::FinishStep()
{
    if (body_ == nullptr || !CameToRest() || supported_ || dBodyGetGravityMode(body_) == 0 ||
        dBodyGetLinearVel(body_)[1] < -kDroppedFallSpeed)
        return;
    restCount_ = kRestSteps - 1;
    // A step in parts may have let the body go between them.
    dBodyEnable(body_);
}

PhysicsRigidBody* PhysicsRigidBody::SimulatedPartner(const Entity* other) const
{
    if (other == nullptr || other->GetPhysicsType() != PHYSICS_TYPE_RIGID_BODY)
        return nullptr;
    auto* partner = dynamic_cast<PhysicsRigidBody*>(other->GetPhysicsObject());
    if (partner == nullptr || partner == this || partner->body_ == nullptr || partner->world_ != world_)
        return nullptr;
    return partner;
}

void PhysicsRigidBody::Collision(const CollisionPair& pair)
{
    if (pair.other != nullptr) {
        pair.other->CollisionCallback(CollisionData{entity_, pair.surface, pair.normal, true});
        entity_->CollisionCallback(CollisionData{pair.other, pair.surface, pair.normal, true});
        return;
    }
    const std::uint32_t now = static_cast<std::uint32_t>(GetGameTime());
    if (now - lastCollisionTime_ > kDisturbanceInterval) {
        lastCollisionTime_ = now;
        WorldCoords at;
        GetBodyCoords(body_, origin_, at);
        const dReal* v = dBodyGetLinearVel(body_);
        const dReal* w = dBodyGetAngularVel(body_);
        const double strength =
            std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (World* world = World::Of(entity_->GetRegion()))
            world->CreateDisturbance(at.GetOrigin(), kDisturbanceRadius, static_cast<float>(strength),
                                     pair.surface == kCallbackOnlySurface ? 2 : 0);
    }
    entity_->CollisionCallback(CollisionData{nullptr, pair.surface, pair.normal, true});
}

void PhysicsRigidBody::DebugRender() const
{
    OBBox box;
    if (!entity_->GetCollisionProxy(box) || !DebugRenderManager::HasInstantiated())
        return;
    DebugRenderManager::Get()->RenderBox(entity_->GetRegion(), box, kDebugColour);
}

} // namespace GAME
