#pragma once

#include "core/EngineApi.h"
#include "world/GeometryBus.h"
#include "world/WorldFrustum.h"

#include <memory>
#include <vector>

namespace GAME {

struct ABBox;
class Entity;
class Region;

// The world of regions joined by portals. This is the part the engine core drives each frame;
// regions, levels and their loading come with the world subsystem. Main thread only.
class GAME_API World {
public:
    World();
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The per-frame pass over regions whose level finished loading.
    virtual void PostLoadPass();
    // Updates the regions and entities that the frustums (the view and every client's) see.
    virtual void Update(const std::vector<WorldFrustum>& frustums);
    // Unloads every region's level; the world itself stays.
    virtual void Unload();
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    void ReloadGenerationDependentData();

    virtual int GetNumRegions() const { return static_cast<int>(regions_.size()); }
    virtual Region* GetRegion(int index) const;
    // The entities inside a frustum.
    // Appends the faces of the world's static geometry inside the box; an empty result leaves the
    // list as it was.
    virtual void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const;
    virtual void GetEntitiesInFrustum(std::vector<Entity*>& entities, const WorldFrustum& frustum, int kind,
                              int mask, int flags) const;

private:
    std::vector<std::unique_ptr<Region>> regions_;
};

} // namespace GAME
