/*
 * Implements the base entity: the frame update, attaching entities to one another, placement
 * through the parent chain, the preload and render passes over attached entities, deferred
 * deletion of physics objects, replication, saved state and the unique id. Children are kept by
 * object id in attached_ and resolved through the object manager on each use. Detach and a
 * vanished child therefore only zero a slot, and UpdateAttachedEntities closes the gaps
 * afterwards. Destruction takes two steps: ReleaseForDestroy when the object manager queues the
 * entity, then the destructor, which again unregisters the unique id and destroys any children
 * still attached.
 */
#include "entities/Entity.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "net/NetworkEntityList.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "net/replication/SpawnActorPacket.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/Region.h"

namespace GAME {

GAME_DEFINE_CLASS(Entity, Object)

namespace {

// The frame number used for stamps; 0 when there is no engine.
unsigned int CurrentFrame()
{
    return gEngine != nullptr ? gEngine->GetFrameCount() : 0;
}

} // namespace

void Entity::ReleaseForDestroy()
{
    // A destroyed entity leaves its parent at once, so that it never points at a parent deleted
    // before it.
    if (Entity* parent = GetParent())
        parent->Detach(this);
    ObjectManager* objects = ObjectManager::Get();
    // Detach only zeroes the child's slot, so the indexes stay stable while this loop walks them.
    // GetAttachedEntity gives null for zeroed slots and for vanished children, and those are
    // skipped.
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        Entity* attached = GetAttachedEntity(i);
        if (attached == nullptr)
            continue;
        Detach(attached);
        objects->DestroyObjectEx(attached, ObjectManager::kSourceName, 306);
    }
    // Deleted for good, it leaves its groups; one that goes with its level comes back with it.
    if (!unloadedWithLevel_ && uniqueId_ != nullptr && InstanceGroupManager::HasInstantiated())
        InstanceGroupManager::Get()->DisavowAllKnowledge(this);
    // An entity on its way out is no longer found by its unique id: a new entity with the id (a
    // level loaded again) takes its place.
    UnregisterUniqueID();
    OnDestroy();
}

Entity::~Entity()
{
    // Repeats the step from ReleaseForDestroy, so the unique-id map holds no pointer to this
    // entity after deletion, whichever path deleted it.
    UnregisterUniqueID();
    // Children still attached go with their parent; the object manager ignores any it already
    // queued, so each is destroyed once.
    const std::vector<unsigned int> children = attached_;
    // Walks a copy of the ids taken before Detach writes zeros into attached_.
    for (const unsigned int id : children) {
        Entity* child = ResolveChild(id);
        if (child == nullptr)
            continue;
        Detach(child);
        ObjectManager::Get()->DestroyObjectEx(child, ObjectManager::kSourceName, __LINE__);
    }
    // Frees any physics objects queued by DestroyPhysicsObject that no update has released yet.
    CleanupPhysicsObjects();
    // The replication lists are keyed by address: a deleted entity must leave none behind.
    if (gEngine != nullptr) {
        if (NetworkEntityList* clients = gEngine->GetNetworkEntityList())
            clients->RemoveEntityFromAllClients(this);
    }
    // Only a root entity that still has a region is reported; attached entities take their region
    // from their root.
    if (parent_ == nullptr && coords_.GetRegion() != nullptr)
        LogMessage(LOG_WARNING, "Entity (%s) is being deleted before it is removed from the world!", GetObjectName());
}

void Entity::Update(int elapsedMilliseconds)
{
    // The flag is cleared only by the base InitialUpdate, so an override must reach it, or it runs
    // again on every update.
    if (initialUpdatePending_)
        InitialUpdate();
    UpdateSelf(elapsedMilliseconds);
    // The stamp is set after the entity's own work and before its children run.
    lastFrameUpdated_ = CurrentFrame();
    // Children run only when the entity is placed in a region or is itself attached; an unplaced,
    // unattached entity leaves them untouched.
    if (IsInWorld() || parent_ != nullptr)
        UpdateAttachedEntities(elapsedMilliseconds);
    // Physics objects destroyed during this update, by UpdateSelf or by a child, are freed only
    // here.
    CleanupPhysicsObjects();
}

void Entity::UpdateAttachedEntities(int elapsedMilliseconds)
{
    if (attached_.empty())
        return;
    // By index, with the size read again: a child's update may attach or detach children here.
    for (std::size_t i = 0; i < attached_.size(); ++i) {
        Entity* child = ResolveChild(attached_[i]);
        // A vanished child's slot is zeroed so that the compaction below drops it.
        if (child == nullptr) {
            attached_[i] = 0;
            continue;
        }
        child->Update(elapsedMilliseconds);
    }
    // Fills each hole from the end, so order is not kept. Example: [5,0,7,0] gives live 4. Slot 1
    // takes slot 3's 0 (live 3), then slot 2's 7 (live 2). The list is resized to [5,7].
    std::size_t live = attached_.size();
    for (std::size_t i = 0; i < live;) {
        if (attached_[i] == 0) {
            attached_[i] = attached_[live - 1];
            --live;
        } else {
            ++i;
        }
    }
    attached_.resize(live);
}

Entity* Entity::ResolveChild(unsigned int id) const
{
    if (id == 0)
        return nullptr;
    Object* object = ObjectManager::Get()->GetObjectById(id);
    // Checks the class before the static_cast, so an id that now belongs to a non-entity object is
    // rejected.
    if (object == nullptr || !object->IsA(Entity::classInfo))
        return nullptr;
    auto* child = static_cast<Entity*>(object);
    // An id can be handed out again once its object is gone: only a child that still names this
    // entity as its parent is one.
    return child->parent_ == this ? child : nullptr;
}

const Entity* Entity::GetRoot() const
{
    const Entity* root = this;
    // Ends because Attach never lets a cycle form.
    while (root->parent_ != nullptr)
        root = root->parent_;
    return root;
}

bool Entity::IsInWorld() const
{
    return parent_ == nullptr && coords_.GetRegion() != nullptr;
}

WorldCoords Entity::GetCoords() const
{
    // Composed anew on every call from the parent's current attach-point frame, which itself
    // recurses up the chain. So an attached child follows its parent without storing a frame, and
    // coords_ is not read here while attached.
    if (parent_ == nullptr)
        return coords_;
    return parent_->GetAttachedCoords(attachPoint_) * attachOffset_;
}

void Entity::SetCoords(const WorldCoords& coords)
{
    coords_ = coords;
    // Only in the editor, and only for an entity that has a unique id, are the instance groups
    // told of the new placement.
    if (uniqueId_ != nullptr && gEngine != nullptr && gEngine->IsEditorMode() && InstanceGroupManager::HasInstantiated())
        InstanceGroupManager::Get()->UpdateEntityData(this);
}

Region* Entity::GetRegion() const
{
    // An attached entity's own coords_ region is ignored; the root's region counts.
    return GetRoot()->coords_.GetRegion();
}

void Entity::SetRegionBoundingBox(const ABBox& box, bool alternate)
{
    if (alternate) {
        alternateBox_ = box;
        // Once set, the alternate box stays in use for GetRegionBoundingBox(true); nothing here
        // clears the flag.
        hasAlternateBox_ = true;
    } else {
        regionBox_ = box;
    }
}

void Entity::Attach(Entity* child, const Coords& offset, const char* attachPoint)
{
    if (child == nullptr) {
        LogMessage(LOG_ERROR, "NULL entity attachment detected.");
        return;
    }
    // A child that is already attached, here or elsewhere, is refused without a log entry.
    if (child->parent_ != nullptr)
        return;
    if (child->GetObjectId() == 0) {
        LogMessage(LOG_ERROR, "Entity '%s' has no object id and cannot be attached.", child->GetObjectName());
        return;
    }
    // Walks from this entity up its parent chain. Example: B is attached to A, and B->Attach(A) is
    // called. The walk meets B, then A, which equals the child, so the attach is refused.
    for (const Entity* ancestor = this; ancestor != nullptr; ancestor = ancestor->parent_) {
        if (ancestor == child) {
            LogMessage(LOG_ERROR, "Attaching entity '%s' to '%s' would form a cycle.", child->GetObjectName(),
                       GetObjectName());
            return;
        }
    }
    // The id is stored, not the pointer, so a child destroyed without Detach is dropped at the
    // next update rather than left dangling.
    attached_.push_back(child->GetObjectId());
    child->parent_ = this;
    child->attachOffset_ = offset;
    // A null attach point becomes the empty name.
    child->attachPoint_ = Name::Create(attachPoint != nullptr ? attachPoint : "");
    // Update(0) gives a child in a placed tree its initial update and frame stamp at once, with no
    // time elapsed.
    if (GetRegion() != nullptr)
        child->Update(0);
}

void Entity::Detach(Entity* child)
{
    // A child with another parent is left alone, so its entry in that parent's list stays
    // consistent.
    if (child == nullptr || child->parent_ != this)
        return;
    child->parent_ = nullptr;
    child->attachOffset_ = Coords::Identity();
    child->attachPoint_ = Name::noName;
    // Only the first matching slot is zeroed; Attach's refusal of already-attached children keeps
    // ids unique. GetNumAttachedEntities still counts the slot until the next
    // UpdateAttachedEntities.
    for (unsigned int& id : attached_) {
        if (id == child->GetObjectId()) {
            id = 0;
            break;
        }
    }
}

Entity* Entity::CreateAttachedEntity(const std::string& recordName, const std::string& attachPoint)
{
    ObjectManager* objects = ObjectManager::Get();
    Object* object = objects->CreateObjectFromFile(recordName, 0, true);
    if (object == nullptr)
        return nullptr;
    // A record that makes some other kind of object is destroyed at once, so the caller gets null
    // and nothing stays alive.
    if (!object->IsA(Entity::classInfo)) {
        objects->DestroyObjectEx(object, ObjectManager::kSourceName, __LINE__);
        return nullptr;
    }
    auto* child = static_cast<Entity*>(object);
    Attach(child, Coords::Identity(), attachPoint.c_str());
    return child;
}

Entity* Entity::GetAttachedEntity(int index) const
{
    // Also covers an empty slot, because ResolveChild returns null for id 0.
    if (index < 0 || index >= GetNumAttachedEntities())
        return nullptr;
    return ResolveChild(attached_[static_cast<std::size_t>(index)]);
}

void Entity::PreLoad(bool inView)
{
    // This pass and the ones below walk slots by index and skip empty or vanished children.
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        if (Entity* child = GetAttachedEntity(i))
            child->PreLoad(inView);
    }
}

void Entity::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        if (Entity* child = GetAttachedEntity(i))
            child->AddToScene(renderer, frustum);
    }
}

bool Entity::GetIsReadyToRender() const
{
    // Recursive: ready only when every live attached entity is; with no children the base is
    // always ready.
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        const Entity* child = GetAttachedEntity(i);
        if (child != nullptr && !child->GetIsReadyToRender())
            return false;
    }
    return true;
}

void Entity::SetInRenderPreLoadFrustum()
{
    renderPreLoadFrame_ = CurrentFrame();
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        if (Entity* child = GetAttachedEntity(i))
            child->SetInRenderPreLoadFrustum();
    }
}

bool Entity::InRenderPreLoadFrustum() const
{
    // True only during the frame in which SetInRenderPreLoadFrustum last ran; false with no
    // engine.
    return gEngine != nullptr && renderPreLoadFrame_ == gEngine->GetFrameCount();
}

void Entity::SetPhysicsType(PhysicsType type)
{
    PhysicsEngine* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr;
    // An entity not placed in a region, or with no physics engine, only records the type for when
    // it is simulated later.
    if (physics == nullptr || !IsInWorld()) {
        physicsType_ = type;
        return;
    }
    // The entity is removed and added again, so the simulation is rebuilt from the new type rather
    // than patched.
    physics->RemoveEntityFromSimulation(this);
    physicsType_ = type;
    physics->AddEntityToSimulation(this);
}

void Entity::CreatePhysicsObject()
{
    // Does nothing when an object already exists, so repeated calls keep the first body.
    if (physicsObject_ == nullptr)
        physicsObject_ = std::make_unique<PhysicsRigidBody>(this);
}

void Entity::DestroyPhysicsObject()
{
    // GetPhysicsObject returns null at once, but the object stays alive in the deletion list until
    // CleanupPhysicsObjects runs: at the end of the next Update or in the destructor.
    if (physicsObject_ != nullptr)
        physicsObjectsToDelete_.push_back(std::move(physicsObject_));
}

std::unique_ptr<NetPacket> Entity::CreateSpawnNetPacket()
{
    // Carries only the object id; the entity's state follows through WriteReplicationData.
    auto packet = std::make_unique<SpawnActorPacket>();
    packet->actorId = GetObjectId();
    return packet;
}

void Entity::WriteReplicationData(NetPacketOutBuffer& buffer) const
{
    // Must stay the first field; kinds append after it, and ReadReplicationData reads in the same
    // order.
    buffer.Add(visible_);
}

void Entity::ReadReplicationData(NetPacketInBuffer& buffer)
{
    bool visible = false;
    // When the buffer has no bool left, the pending value is kept. The value is only stored here
    // and becomes visible_ in ApplyReplicationData.
    if (buffer.Remove(visible))
        replicatedVisibility_ = visible;
}

void Entity::SaveState(BinaryWriter& writer) const
{
    // The id follows only when the flag is set, so RestoreState reads it conditionally in the same
    // order.
    writer.WriteBool(uniqueId_ != nullptr);
    if (uniqueId_ != nullptr)
        uniqueId_->Write(writer);
    writer.WriteBool(visible_);
}

void Entity::RestoreState(BinaryReader& reader)
{
    // The id is read into a local and copied only when the read succeeded, so a stream cut short
    // leaves the old id in place.
    if (reader.ReadUInt32() != 0) {
        UniqueId id;
        id.Read(reader);
        if (!reader.HasFailed()) {
            if (uniqueId_ == nullptr)
                uniqueId_ = std::make_unique<UniqueId>();
            *uniqueId_ = id;
        }
    }
    const std::uint32_t visible = reader.ReadUInt32();
    // A failed read keeps the current visibility.
    if (!reader.HasFailed())
        visible_ = visible != 0;
}

void Entity::LogInfo() const
{
    // The region comes from the root, so an attached entity reports its root's region. The bounds
    // shown are the main box, never the alternate.
    const Region* region = GetRegion();
    if (region == nullptr)
        LogMessage(LOG_INFO, "   region: NULL");
    else
        LogMessage(LOG_INFO, "   region: %s(%u)", region->GetName().c_str(),
                   static_cast<unsigned int>(region->GetRegionIndex()));
    const Vec3 position = GetCoords().GetOrigin().GetRegionPosition();
    LogMessage(LOG_INFO, "   coords position: (%f, %f, %f)", position.x, position.y, position.z);
    LogMessage(LOG_INFO, "   bounds origin: (%f, %f, %f)", regionBox_.center.x, regionBox_.center.y,
               regionBox_.center.z);
    LogMessage(LOG_INFO, "   bounds extents: (%f, %f, %f)", regionBox_.extents.x, regionBox_.extents.y,
               regionBox_.extents.z);
    LogMessage(LOG_INFO, "   visible: %u", visible_ ? 1u : 0u);
    LogMessage(LOG_INFO, "   fixed: %u", fixed_ ? 1u : 0u);
    LogMessage(LOG_INFO, "   physicsObject: %p", static_cast<const void*>(physicsObject_.get()));
    LogMessage(LOG_INFO, "   space node: %p", static_cast<const void*>(GetSpaceNode()));
    LogMessage(LOG_INFO, "   parent: %p", static_cast<const void*>(parent_));
    if (attached_.empty())
        return;
    LogMessage(LOG_INFO, "   attached entities:");
    // Zeroed slots not yet compacted print as 0.
    for (const unsigned int id : attached_)
        LogMessage(LOG_INFO, "       %u", id);
}

void Entity::EnsureUniqueID(bool registerInMap)
{
    // An id is generated only once. A later call with registerInMap repeats AddEntity for the same
    // id.
    if (uniqueId_ == nullptr)
        uniqueId_ = std::make_unique<UniqueId>(UniqueId::Generate());
    if (registerInMap)
        UniqueIdMap::Get()->AddEntity(*uniqueId_, this);
}

void Entity::UnregisterUniqueID()
{
    // Skipped when the unique-id map was never made, so no map is created just to remove an entry
    // from it.
    if (uniqueId_ != nullptr && UniqueIdMap::HasInstantiated())
        UniqueIdMap::Get()->RemoveEntity(*uniqueId_, this);
}

const UniqueId& Entity::GetUniqueID()
{
    // Always registers, so asking for the id puts the entity into the unique-id map.
    EnsureUniqueID(true);
    return *uniqueId_;
}

void Entity::SetUniqueID(const UniqueId& id)
{
    // The old id is unregistered only when it differs; the new one is registered either way.
    if (uniqueId_ != nullptr && *uniqueId_ != id)
        UniqueIdMap::Get()->RemoveEntity(*uniqueId_, this);
    uniqueId_ = std::make_unique<UniqueId>(id);
    UniqueIdMap::Get()->AddEntity(id, this);
}

} // namespace GAME
