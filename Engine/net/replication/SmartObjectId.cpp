/*
 * Serializes an object id and, when asked, the whole actor it names, then finishes creating that
 * actor on the receiver in a second step. Write sends the id and a flag; when the flag is set, it
 * also sends the record name, coords, an optional rigid-body velocity and the entity's replication
 * data. Read takes them in the same order, makes the entity through the ReplicationWorld and holds
 * it in pending_. FinishReplication, run after the packet is handled, registers and places the
 * entity and hands it to the owner's list, or discards it. A new Read or the destructor drops
 * whatever is still pending.
 */
#include "net/replication/SmartObjectId.h"

#include "core/system/Log.h"
#include "entities/Actor.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsObject.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/ReplicationWorld.h"

#include <utility>

namespace GAME {

SmartObjectId::SmartObjectId(ObjectInteractionPacket* packet) : parent_(packet)
{
    if (parent_ != nullptr)
        parent_->RegisterId(this);
}

SmartObjectId::~SmartObjectId()
{
    // An entity that was read but never finished is deleted along with its id.
    DiscardPending();
}

ReplicationWorld& SmartObjectId::World() const
{
    // Without a parent packet, the engine's own world is used.
    return parent_ != nullptr ? parent_->GetReplicationWorld() : ReplicationWorld::Engine();
}

void SmartObjectId::DiscardPending()
{
    // pending_ is cleared before the discard, so a second call finds nothing.
    if (Entity* entity = std::exchange(pending_, nullptr))
        World().DiscardCarried(entity);
}

void SmartObjectId::Write(NetPacketOutBuffer& out) const
{
    out.AddU32(id_);
    // An unmarked id, an unknown id or a non-actor writes only the id and a false flag, which is
    // the 5-byte minimum the list counts on.
    const Object* object = replicate_ ? World().FindObject(id_) : nullptr;
    const bool carries = object != nullptr && object->IsA(Actor::classInfo);
    out.Add(carries);
    if (!carries)
        return;
    const auto* entity = static_cast<const Entity*>(object);
    out.AddFileName(entity->GetObjectName());
    out.Add(entity->GetCoords());
    const PhysicsObject* body = entity->GetPhysicsObject();
    // The flag is written in either case, so the reader knows whether a velocity follows.
    const bool hasVelocity = body != nullptr && entity->GetPhysicsType() == PHYSICS_TYPE_RIGID_BODY;
    out.Add(hasVelocity);
    if (hasVelocity)
        out.Add(body->GetLinearVelocity());
    // This order must match Read field for field, because the entity's own data is read last.
    entity->WriteReplicationData(out);
}

bool SmartObjectId::Read(NetPacketInBuffer& in)
{
    // Reading again drops the entity made by the previous read.
    DiscardPending();
    bool carries = false;
    if (!in.RemoveU32(id_) || !in.Remove(carries))
        return false;
    // replicate_ follows the flag, so FinishReplication only acts on ids that carried an entity.
    MarkForReplication(carries);
    if (!carries)
        return true;

    // Only a peer that may own the object makes it here, and 0 is no object to make.
    const ReplicationSource* source = parent_ != nullptr ? &parent_->GetReplicationSource() : nullptr;
    if (id_ == 0 || source == nullptr || !source->MayCarry(id_)) {
        if (parent_ != nullptr)
            parent_->NoteRefusedEntity();
        // Failing the buffer drops the whole packet rather than just this id.
        in.Fail();
        return false;
    }
    std::string record;
    if (!in.Remove(record))
        return false;
    // An empty record never reaches the world.
    Entity* entity = record.empty() ? nullptr : World().CreateCarriedActor(record);
    if (entity == nullptr) {
        // What follows depends on the class that could not be made: nothing after it can be read.
        SetReplicationResult(false);
        LogMessage(LOG_ERROR, "Error creating entity (%s) in NetworkPacketSerializer", record.c_str());
        in.Fail();
        return false;
    }
    pending_ = entity;
    // These results are not checked one by one: a short buffer shows in IsValid below, and
    // pending_ stays set so the entity is still discarded later.
    in.Remove(coords_);
    in.Remove(hasVelocity_);
    if (hasVelocity_)
        in.Remove(velocity_);
    entity->ReadReplicationData(in);
    SetReplicationResult(in.IsValid());
    return in.IsValid();
}

void SmartObjectId::FinishReplication()
{
    // A second call finds pending_ null and only reports false.
    if (!replicate_ || pending_ == nullptr) {
        SetReplicationResult(false);
        return;
    }
    ReplicationWorld& world = World();
    Entity* entity = pending_;
    // A read that failed after the entity was made tells the controller the id did not spawn.
    if (!GetReplicationResult()) {
        if (NetworkControllerBase* controller = world.GetController())
            controller->SpawnFailed(id_);
        LogMessage(LOG_ERROR, "SmartObjectId Spawn failed, unable to add actor to world.");
        DiscardPending();
        return;
    }
    if (const Object* existing = world.FindObject(id_)) {
        LogMessage(LOG_ERROR, "SmartObjectId Spawn failed, actor with this ID already exists");
        LogMessage(LOG_WARNING, "Id: %d (0x%x).", static_cast<int>(id_), id_);
        LogMessage(LOG_ERROR, "    Entity attempting to be spawned: %s", entity->GetObjectName());
        LogMessage(LOG_ERROR, "    Existing actor: %s", existing->GetObjectName());
        DiscardPending();
        SetReplicationResult(false);
        return;
    }
    // pending_ is cleared before FinishCarried, because from registration on the entity belongs to
    // the world; if registration fails, it is discarded directly.
    pending_ = nullptr;
    // The name is copied because the entity may be destroyed below, while the log at the end still
    // needs it.
    const std::string name = entity->GetObjectName();
    if (!world.FinishCarried(entity, id_)) {
        // Another object took the id after all: the new one was never seen by anybody.
        world.DiscardCarried(entity);
        SetReplicationResult(false);
        return;
    }
    entity->ApplyReplicationData();
    if (world.AddToWorld(entity, coords_)) {
        SetReplicationResult(true);
        if (hasVelocity_) {
            // The body is switched to rigid before the velocity is set on it.
            entity->SetPhysicsType(PHYSICS_TYPE_RIGID_BODY);
            if (PhysicsEngine* physics = world.GetPhysics())
                physics->SetEntityLinearVelocity(entity, velocity_);
        }
        if (NetworkEntityList* list = world.GetEntityList()) {
            // The owner is the top 4 bits of the id: 0x30000012 >> 28 gives host 3, and the range
            // is 0 to 15.
            const int owner = static_cast<int>(id_ >> 28);
            if (list->GetClient(owner) == nullptr)
                list->CreateNewClient(owner);
            // kAcknowledged keeps the entity from ever timing out on the owner's list, since the
            // owner sent it.
            list->AddEntity(owner, entity, FrustumEntry::kAcknowledged);
        }
    } else {
        LogMessage(LOG_ERROR, "SmartObjectId: Unable to add spawned object (%s, id: %d) to the world.",
                   name.c_str(), static_cast<int>(id_));
        // Registered but placed nowhere: it would never be found again.
        world.Destroy(entity);
        SetReplicationResult(false);
    }
    LogMessage(LOG_INFO, "*** Creating entity %d (%s) in SmartObjectId deserializer.", static_cast<int>(id_),
               name.c_str());
}

} // namespace GAME
