#pragma once

#include "core/ABBox.h"
#include "core/EngineApi.h"
#include "core/Intersection.h"
#include "core/Object.h"
#include "core/PhysicsSurface.h"
#include "core/UniqueId.h"
#include "terrain/SpaceElement.h"
#include "world/WorldCoords.h"

#include <memory>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Level;
struct Ray;
class Region;

// The base of everything placed in the world: its placement (a frame in a region), its box in
// region coordinates (by which a level's tree files it), its unique id, and the hooks through
// which levels load, save, update and restore it. The rest comes with the entity system.
// Main thread, except that a level's loading thread creates, places and restores the entities
// of the level it loads.
class GAME_API Entity : public Object, public SpaceElement<Entity> {
    GAME_DECLARE_CLASS(Entity)

public:
    Entity() = default;
    ~Entity() override;

    // Advances the entity by `elapsedMilliseconds`: the initial update when it is pending, then
    // the frame is stamped.
    virtual void Update(int elapsedMilliseconds);
    // Called by the object manager when the entity is queued for destruction.
    virtual void OnDestroy() {}

    // The level file's data of the entity (written only when it writes something).
    virtual void Read(BinaryReader& reader) {}
    virtual void Write(BinaryWriter& writer) const {}
    virtual void PreLoad(bool inView) {}
    // Placed in a region of the world.
    virtual bool IsInWorld() const { return GetRegion() != nullptr; }
    virtual void OnAddToLevel(Level* level) {}
    virtual void OnRemoveFromLevel(Level* level) {}
    virtual void OnMoveInLevel(Level* level) {}
    // Sets the region bounding box from what the entity is; the base keeps it.
    virtual void UpdateBoundingBox() {}
    // Fills the hit when the ray meets the entity; the base is never hit.
    virtual void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
    {
        hit.distance = Infinity;
    }
    virtual void InitialUpdate() { initialUpdatePending_ = false; }
    virtual bool DeleteOnEnteringUnloadedLevel() const { return true; }
    // Whether the server sends this entity to its clients.
    virtual bool ShouldServerSpawn() const { return false; }
    // Whether the entity's state outlives an unload of its level.
    virtual bool ShouldSaveState() const { return false; }
    // The state: a has-id word, the id (words 3 to 0) when there is one, the visible word.
    virtual void SaveState(BinaryWriter& writer) const;
    virtual void RestoreState(BinaryReader& reader);
    // Whether a restore puts the saved state into the live entity of the same record instead.
    virtual bool UseExistingObjectForRestore() const { return false; }
    virtual bool GetIsPartOfLevel() const { return false; }

    // Placement. An empty frame (no region) takes the entity out of every region.
    const WorldCoords& GetCoords() const { return coords_; }
    void SetCoords(const WorldCoords& coords) { coords_ = coords; }
    Region* GetRegion() const { return coords_.GetRegion(); }

    // The box in region coordinates; with `alternate`, the alternate box when one was set.
    const ABBox& GetRegionBoundingBox(bool alternate = false) const
    {
        return alternate && hasAlternateBox_ ? alternateBox_ : regionBox_;
    }
    void SetRegionBoundingBox(const ABBox& box, bool alternate = false);
    // The box a level's tree files the entity by.
    const ABBox& GetSpaceBox() const { return regionBox_; }

    // A unique id is made on demand and registered with the unique-id map.
    bool HasUniqueID() const { return uniqueId_ != nullptr; }
    const UniqueId& GetUniqueID();
    void SetUniqueID(const UniqueId& id);
    void EnsureUniqueID(bool registerInMap);
    // The unique-id map stops naming this entity (it is on its way out).
    void UnregisterUniqueID();

    unsigned int GetLastFrameUpdated() const { return lastFrameUpdated_; }
    bool HasDoneInitialUpdate() const { return !initialUpdatePending_; }
    void SetInRenderPreLoadFrustum();
    bool InRenderPreLoadFrustum() const;
    void SetRestored(bool restored) { restored_ = restored; }
    bool IsRestored() const { return restored_; }
    // On a network client, whether a server-spawned entity is updated.
    void Activate(bool active) { activated_ = active; }
    bool IsActivated() const { return activated_; }
    void SetVisibility(bool visible) { visible_ = visible; }
    bool GetVisibility() const { return visible_; }

    int GetNumAttachedEntities() const { return static_cast<int>(attached_.size()); }
    // May be null: detaching leaves the slot empty.
    Entity* GetAttachedEntity(int index) const;
    void Attach(Entity* entity);
    // Empties the slot of `entity`; the number of slots stays.
    void Detach(Entity* entity);

protected:
    void SetLastFrameUpdated(unsigned int frame) { lastFrameUpdated_ = frame; }

private:
    ABBox regionBox_;
    ABBox alternateBox_;
    bool hasAlternateBox_ = false;
    std::unique_ptr<UniqueId> uniqueId_;
    WorldCoords coords_;
    bool restored_ = false;
    bool initialUpdatePending_ = true;
    unsigned int lastFrameUpdated_ = 0;
    unsigned int renderPreLoadFrame_ = 0;
    bool visible_ = true;
    bool activated_ = true;
    std::vector<Entity*> attached_;
};

} // namespace GAME
