#pragma once

#include "core/EngineApi.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/OBBox.h"
#include "core/objects/Name.h"
#include "core/objects/Object.h"
#include "core/objects/UniqueId.h"
#include "entities/PhysicsObject.h"
#include "entities/PhysicsType.h"
#include "terrain/SpaceElement.h"
#include "world/coords/WorldCoords.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
struct CollisionData;
struct Frustum;
class GraphicsSceneRenderer;
class Level;
struct MinimapGameNugget;
class NetPacket;
class NetPacketInBuffer;
class NetPacketOutBuffer;
class PhysicsMesh;
struct Ray;
class Region;

// The base of everything placed in the world. It holds the entity's placement (a frame in a
// region), its boxes in region coordinates (by which a level's tree files it), the entities
// attached to it, its link to the entity it is attached to, its physics object, its unique id and
// a few flags; its virtual operations are the hooks through which levels, the scene, physics,
// replication and saved state reach every kind. Kinds advance by overriding UpdateSelf.
//
// Attachments: a parent keeps its children by object id and resolves them through the object
// manager each time, so a destroyed child is simply dropped; a child keeps a plain pointer to its
// parent and takes its placement and region from it. Attachments never form a cycle.
//
// Main thread, except that a level's loading thread creates, places and restores the entities
// of the level it loads.
class GAME_API Entity : public Object, public SpaceElement<Entity> {
    GAME_DECLARE_CLASS(Entity)

public:
    Entity() = default;
    ~Entity() override;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // The level file's data of the entity (written only when it writes something).
    virtual void Read(BinaryReader& reader) {}
    virtual void Write(BinaryWriter& writer) const {}
    // Starts loading what the entity will draw; the base passes it on to the attached entities.
    virtual void PreLoad(bool inView);
    virtual void AppendDetailMapData(std::vector<MinimapGameNugget>& nuggets) {}
    // Placed in a region itself: false for an attached entity.
    virtual bool IsInWorld() const;
    virtual void OnAddToLevel(Level* level) {}
    virtual void OnRemoveFromLevel(Level* level) {}
    virtual void OnMoveInLevel(Level* level) {}
    // Called by the object manager when the entity is queued for destruction.
    virtual void OnDestroy() {}
    // A destroyed entity leaves its parent, destroys what is attached to it, leaves its instance
    // groups (unless it goes with its level), gives up its unique id and runs OnDestroy, before
    // the object manager queues it.
    void ReleaseForDestroy() override;
    // The entity is destroyed because its level unloads: its instance groups keep it, for the
    // level brings it back with its unique id.
    void MarkUnloadedWithLevel() { unloadedWithLevel_ = true; }
    virtual void ForcedUpdate(int elapsedMilliseconds) {}
    // Hands what the entity draws to the renderer; the base passes it on to the attached entities.
    virtual void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum);
    virtual const PhysicsMesh* GetPhysicsMesh() const { return nullptr; }
    // The box physics simulates the entity as; false when it has none.
    virtual bool GetCollisionProxy(OBBox& box) const { return false; }
    // Sets the region bounding box from what the entity is; the base keeps it.
    virtual void UpdateBoundingBox() {}
    virtual bool OccludesPathing() const { return false; }
    virtual int GetNumCollisionBoxes() const { return 0; }
    // Asked only for indexes below GetNumCollisionBoxes.
    virtual OBBox GetCollisionBox(int index) const { return OBBox(); }
    virtual Vec3 GetCenterOfMass() const { return Vec3(); }
    virtual void CollisionCallback(const CollisionData& data) {}
    virtual bool CanCollide(const Entity* other) const { return true; }
    // Fills the hit when the ray meets the entity; the base is never hit.
    virtual void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
    {
        hit.distance = Infinity;
    }
    virtual void InitialUpdate() { initialUpdatePending_ = false; }
    virtual void SetTransparency(const Frustum& frustum) {}
    virtual bool IsStatic() const { return false; }
    // The frame of a named point of the entity (a bone of an actor); the base has only its own.
    virtual WorldCoords GetAttachedCoords(const Name& point) const { return GetCoords(); }
    virtual bool DeleteOnEnteringUnloadedLevel() const { return true; }
    // Whether the server sends this entity to its clients.
    virtual bool ShouldServerSpawn() const { return false; }
    // The packet that makes this entity on the hosts it goes to: the base gives an actor's spawn
    // packet (a SpawnActorPacket) for this entity's object id, which carries the entity when it
    // is an actor.
    virtual std::unique_ptr<NetPacket> CreateSpawnNetPacket();
    // Replication: the base sends one bool, the visible flag, which a client applies only when
    // ApplyReplicationData runs. Kinds add theirs after it.
    virtual void WriteReplicationData(NetPacketOutBuffer& buffer) const;
    virtual void ReadReplicationData(NetPacketInBuffer& buffer);
    virtual void ApplyReplicationData() { visible_ = replicatedVisibility_; }
    // The entity's horizontal radius, for placing and spacing.
    virtual float GetExtents() const { return 0.0f; }
    // Whether the entity's state outlives an unload of its level.
    virtual bool ShouldSaveState() const { return false; }
    // The state: a has-id word, the id (words 3 to 0) when there is one, the visible word.
    // Restoring from a stream that ends early changes nothing that was cut off.
    virtual void SaveState(BinaryWriter& writer) const;
    virtual void RestoreState(BinaryReader& reader);
    // A named point of one of the entity's animations was passed on `channel`.
    virtual void AnimationCallback(int channel, const Name& name) {}
    virtual void SetVisibility(bool visible) { visible_ = visible; }
    virtual bool GetVisibility() const { return visible_; }
    virtual void LogInfo() const;
    virtual bool IncludeInMinimap() const { return false; }
    // Whether a restore puts the saved state into the live entity of the same record instead.
    virtual bool UseExistingObjectForRestore() const { return false; }
    // Gives the entity the physics object its physics type asks for, when it has none: the base
    // makes a rigid body.
    virtual void CreatePhysicsObject();
    // Whether everything the entity and its attached entities draw is loaded.
    virtual bool GetIsReadyToRender() const;
    virtual bool GetShouldRenderAcrossPortals() const { return false; }
    virtual bool GetIsPartOfLevel() const { return false; }

    // The frame: the initial update when it is pending, UpdateSelf, the frame stamp, then the
    // attached entities (when the entity is placed or attached) and the deferred deletion of
    // physics objects.
    void Update(int elapsedMilliseconds);
    unsigned int GetLastFrameUpdated() const { return lastFrameUpdated_; }
    bool HasDoneInitialUpdate() const { return !initialUpdatePending_; }

    // Placement. An attached entity's frame is its parent's attach point times its offset, asked
    // anew each time; its region is the region of the root of its parent chain. The world places
    // an entity with SetCoords; an empty frame (no region) takes it out of every region. In the
    // editor the instance groups learn where an entity with a unique id went.
    WorldCoords GetCoords() const;
    void SetCoords(const WorldCoords& coords);
    Region* GetRegion() const;
    Entity* GetParent() const { return parent_; }
    void SetAttachOffset(const Coords& offset) { attachOffset_ = offset; }

    // The box in region coordinates; with `alternate`, the alternate box when one was set.
    const ABBox& GetRegionBoundingBox(bool alternate = false) const
    {
        return alternate && hasAlternateBox_ ? alternateBox_ : regionBox_;
    }
    void SetRegionBoundingBox(const ABBox& box, bool alternate = false);
    // The box a level's tree files the entity by.
    const ABBox& GetSpaceBox() const { return regionBox_; }

    // Attachment. A null child, a child attached elsewhere, a child without an object id and a
    // child that would close a cycle (this entity itself or one of its ancestors) are refused; the
    // refusals other than "attached elsewhere" are logged. An entity in a region updates a new
    // child at once.
    void Attach(Entity* child, const Coords& offset, const char* attachPoint);
    // Only a child of this entity is detached; its slot stays, empty, until the next update.
    void Detach(Entity* child);
    // Makes the entity of a record and attaches it at the point; null, with nothing left behind,
    // when the record does not make an entity.
    Entity* CreateAttachedEntity(const std::string& recordName, const std::string& attachPoint);
    // Counts empty slots too until the next update compacts the list.
    int GetNumAttachedEntities() const { return static_cast<int>(attached_.size()); }
    // Null for an empty slot, an index out of range and a child no longer alive.
    Entity* GetAttachedEntity(int index) const;

    // A unique id is made on demand; GetUniqueID and SetUniqueID register it with the unique-id
    // map, EnsureUniqueID when asked to.
    bool HasUniqueID() const { return uniqueId_ != nullptr; }
    const UniqueId& GetUniqueID();
    void SetUniqueID(const UniqueId& id);
    void EnsureUniqueID(bool registerInMap);
    // The unique-id map stops naming this entity (it is on its way out).
    void UnregisterUniqueID();

    // Physics. Changing the type of a placed entity takes it out of the simulation and puts it
    // back. A destroyed physics object lives until the end of the entity's next update (or the
    // physics engine's clean-up).
    void SetPhysicsType(PhysicsType type);
    PhysicsType GetPhysicsType() const { return physicsType_; }
    PhysicsObject* GetPhysicsObject() const { return physicsObject_.get(); }
    bool IsSimulationEnabled() const { return physicsObject_ != nullptr; }
    void DestroyPhysicsObject();
    void CleanupPhysicsObjects() { physicsObjectsToDelete_.clear(); }
    void SetGravityEnabled(bool enabled) { gravityEnabled_ = enabled; }
    bool GetGravityEnabled() const { return gravityEnabled_; }

    // Marks the entity and its attached entities as inside the render pre-load frustum this frame.
    void SetInRenderPreLoadFrustum();
    bool InRenderPreLoadFrustum() const;
    void SetRestored(bool restored) { restored_ = restored; }
    bool IsRestored() const { return restored_; }
    // Kept for the host; the engine neither sets nor reads it.
    void SetOwnedByClient(bool owned) { ownedByClient_ = owned; }
    bool IsOwnedByClient() const { return ownedByClient_; }
    // On a network client, whether a server-spawned entity is updated.
    void Activate(bool active) { activated_ = active; }
    bool IsActivated() const { return activated_; }

protected:
    // What a kind does each frame; the base does nothing.
    virtual void UpdateSelf(int elapsedMilliseconds) {}
    // For kinds that make their own physics object in CreatePhysicsObject.
    void SetPhysicsObject(std::unique_ptr<PhysicsObject> object) { physicsObject_ = std::move(object); }

private:
    // Updates each child that is still alive and attached here, then closes the empty slots by
    // moving the last slot into each hole.
    void UpdateAttachedEntities(int elapsedMilliseconds);
    // The entity at the top of the parent chain (this one when it is not attached).
    const Entity* GetRoot() const;
    // The attached entity of an id, or null when it is gone or no longer attached here.
    Entity* ResolveChild(unsigned int id) const;

    ABBox regionBox_;
    ABBox alternateBox_;
    bool hasAlternateBox_ = false;
    std::vector<unsigned int> attached_; // object ids; 0 marks an emptied slot
    std::unique_ptr<PhysicsObject> physicsObject_;
    std::unique_ptr<UniqueId> uniqueId_;
    WorldCoords coords_;
    PhysicsType physicsType_ = PHYSICS_TYPE_NONE;
    bool gravityEnabled_ = true;
    std::vector<std::unique_ptr<PhysicsObject>> physicsObjectsToDelete_;
    bool fixed_ = false;
    Entity* parent_ = nullptr; // not owned
    Name attachPoint_;
    Coords attachOffset_;
    bool restored_ = false;
    bool initialUpdatePending_ = true;
    unsigned int lastFrameUpdated_ = 0;
    unsigned int renderPreLoadFrame_ = 0;
    bool visible_ = true;
    bool ownedByClient_ = false;
    bool activated_ = true;
    bool replicatedVisibility_ = false;
    bool unloadedWithLevel_ = false;
};

} // namespace GAME
