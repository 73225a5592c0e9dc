#pragma once

#include "core/ABBox.h"
#include "core/EngineApi.h"
#include "core/IntVec3.h"
#include "core/Vec3.h"
#include "world/GeometryBus.h"
#include "world/RegionId.h"
#include "world/WorldFrustum.h"

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace GAME {

class Entity;
class Region;
class WorldVec3;

// The world of regions joined by portals: it owns the regions (region i at index i) and keeps
// the list of regions whose level is loaded. Main thread.
class GAME_API World {
public:
    World();
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world a region belongs to; the engine's world for a region without one (or for null).
    static World* Of(const Region* region);

    // The per-frame pass over regions whose level finished loading.
    virtual void PostLoadPass();
    // Updates the regions and entities that the frustums (the view and every client's) see.
    virtual void Update(const std::vector<WorldFrustum>& frustums);
    // Empties the world: every region goes.
    virtual void Unload();
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    void ReloadGenerationDependentData();

    virtual int GetNumRegions() const { return static_cast<int>(regions_.size()); }
    // Null outside the range.
    virtual Region* GetRegion(int index) const;
    // -1 when the region is not this world's.
    int GetRegionIndex(const Region* region) const;
    // A new region with that name, offset, box and id (a new id when unset) at the next index.
    int AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id);
    // Deletes the region and renumbers the ones after it.
    void RemoveRegion(int index);

    // With loadedFirst, the regions whose level is loaded are searched first; then every region
    // in index order. Null when none has the id.
    Region* GetRegionById(const RegionId& id, bool loadedFirst) const;
    // The first region in index order whose box holds the point (faces included), the point
    // given relative to `from`.
    Region* GetRegionContainingPoint(const Region* from, const Vec3& point) const;
    // The same for an integer point of the world.
    Region* GetRegionContainingPoint(const IntVec3& point) const;
    // The height of the floor nearest the point; -infinity when none is known.
    float GetNearestFloorHeight(const WorldVec3& point) const;

    // Keeps the list of regions whose level is loaded, in the order they were loaded.
    void SetRegionLoaded(const Region* region, bool loaded);
    const std::vector<Region*>& GetLoadedRegions() const { return loaded_; }

    // Whether b is at most maxDepth steps of touching regions from a.
    bool AreRegionsConnected(const Region* a, const Region* b, int maxDepth) const;
    // r, its touching regions, and what those reach in maxDepth further steps.
    void GetConnectedRegionSet(const Region* region, std::set<Region*>& regions, int maxDepth) const;
    bool IsConnectivityBuilt() const { return connectivityBuilt_; }

    // Appends the faces of the world's static geometry inside the box; an empty result leaves the
    // list as it was.
    virtual void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const;
    // The entities inside a frustum.
    virtual void GetEntitiesInFrustum(std::vector<Entity*>& entities, const WorldFrustum& frustum, int kind,
                                      int mask, int flags) const;

protected:
    // Finds, for every region, the regions whose boxes touch it.
    void BuildConnectivity();

private:
    void RenumberRegions();

    std::vector<std::unique_ptr<Region>> regions_;
    std::vector<Region*> loaded_;
    bool connectivityBuilt_ = false;
};

} // namespace GAME
