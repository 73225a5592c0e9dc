#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/EngineApi.h"
#include "core/IntVec3.h"
#include "world/RegionId.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class Level;
class Portal;
struct Ray;
class UniqueId;
class World;
class WorldVec3;

// One region of the world: an integer offset from the world origin, a box in its own
// coordinates, a persistent id, the portals that lead out of it and the regions whose boxes
// touch it. Main thread, unless a member says otherwise.
class GAME_API Region {
public:
    // A region of a world. An unset id is replaced by a new one.
    Region(World* world, int index, const std::string& name, const ABBox& box, const IntVec3& offset,
           const RegionId& id, unsigned int levelBlockOffset, unsigned int levelBlockSize);
    // A region of its own, outside any world, that owns an empty finished level the size of
    // the box.
    explicit Region(const ABBox& box);
    virtual ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    World* GetWorld() const { return world_; }
    // The region's position in its world.
    int GetRegionIndex() const { return index_; }
    void SetRegionIndex(int index) { index_ = index; }
    // The path of the region's level file.
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    const RegionId& GetId() const { return id_; }
    void SetId(const RegionId& id) { id_ = id; }
    void CreateUniqueId() { id_.CreateUnique(); }

    // Any thread once the world is built.
    const IntVec3& GetOffsetFromWorld() const { return offset_; }
    void SetOffsetFromWorld(const IntVec3& offset) { offset_ = offset; }
    // The box in the region's own coordinates.
    const ABBox& GetBoundingBox() const { return box_; }

    // The translation taking the other region's coordinates into this one's (by the offsets);
    // the identity for null.
    Coords GetRelativeTransformation(const Region* other) const;
    // The point in this region's coordinates, by the offsets; the origin for a point without a
    // region.
    Vec3 GetRelativePosition(const WorldVec3& point) const;

    // This region or one whose box touches it.
    bool IsNeighbor(const Region* other) const;
    const std::vector<Region*>& GetConnectedRegions() const { return connected_; }
    // Finds the regions whose boxes come within 2 units of this one's.
    void BuildRegionConnectivity(const std::vector<Region*>& regions);
    // Forgets a region that leaves the world.
    void RemoveConnectedRegion(const Region* region);

    // Portals, in creation order; the region owns them.
    Portal* CreatePortal();
    void DestroyPortal(Portal* portal);
    int GetNumPortals() const { return static_cast<int>(portals_.size()); }
    // Null outside the range.
    Portal* GetPortal(int index) const;
    Portal* GetPortal(const UniqueId& id) const;
    // The portal that the ray meets first strictly before `distance` (in units of the ray's
    // direction), which then becomes that portal's distance; null when there is none.
    Portal* TraceSegmentAgainstPortals(const Ray& ray, float& distance) const;

    // The level, loaded on the calling thread first when needed; null when there is none.
    Level* GuaranteedGetLevel(bool loadRenderData);
    // The level pointer as it is, without waiting or loading.
    Level* GetLevelPtr() const { return level_.get(); }
    // Whether the level is there and finished.
    bool IsLevelLoaded() const;
    // Replaces the level (the old one is unloaded and deleted) and takes the new one's box; the
    // region gets a new id.
    void SetLevel(std::unique_ptr<Level> level);
    // Copies the level's box, when there is a level.
    void UpdateBoundingBox();
    bool IsUnderground() const { return false; }

private:
    World* world_;
    int index_;
    std::string name_;
    RegionId id_;
    IntVec3 offset_;
    ABBox box_;
    unsigned int levelBlockOffset_;
    unsigned int levelBlockSize_;
    std::unique_ptr<Level> level_;
    std::vector<std::unique_ptr<Portal>> portals_;
    std::vector<Region*> connected_;
};

} // namespace GAME
