#pragma once

#include "core/EngineApi.h"
#include "world/coords/WorldFrustum.h"
#include "world/regions/RegionId.h"

#include <vector>

namespace GAME {

class Region;
class ResourceLoader;
class World;

// Loads the levels of a chosen set of regions ahead of time (before the view moves there), has
// what their entities show pre-loaded, and tells when the levels are loaded and when the
// resource loader has finished what they asked for. After that it keeps the levels in use, so
// that they are not unloaded while it lives. The host calls Update once a frame and polls
// GetIsDone and GetAreLevelsLoaded.
//
// It keeps the regions by id and finds them again on each Update: a region that has gone (its
// world was unloaded or loaded anew without it) is dropped. The world itself must outlive the
// loader.
//
// Main thread.
class GAME_API RegionLoader {
public:
    // One entry per region (null regions are left out); the regions' own world. A null resource
    // loader finds every region's resources ready once its level is loaded.
    RegionLoader(ResourceLoader* resourceLoader, const std::vector<Region*>& regions, bool loadRenderData);
    // The regions of the engine's world that the frustum, widened by the level-load inflation,
    // sees; the engine's resource loader. The frustum is kept for pre-loading.
    RegionLoader(const WorldFrustum& frustum, bool loadRenderData);
    virtual ~RegionLoader();
    RegionLoader(const RegionLoader&) = delete;
    RegionLoader& operator=(const RegionLoader&) = delete;

    // Pre-loading then covers only what the frustum sees, instead of each region's whole box.
    void SetFrustum(const WorldFrustum& frustum);
    const WorldFrustum& GetFrustum() const { return frustum_; }
    bool GetIsDone() const { return done_; }
    bool GetAreLevelsLoaded() const { return levelsLoaded_; }
    int GetNumRegions() const { return static_cast<int>(entries_.size()); }

    // The first call starts the loads; later calls follow them until done, and then keep the
    // levels in use.
    virtual void Update();

protected:
    // Starts loading the level of every region.
    virtual void LoadLevels();
    // The region of each entry still in the world, in entry order; entries whose region has gone
    // are dropped (logged).
    std::vector<Region*> ResolveRegions();
    bool GetLoadRenderData() const { return loadRenderData_; }

private:
    struct Entry {
        RegionId region;
        bool resourcesReady = false;
        bool marked = false; // the resource loader's marker is taken
        unsigned int marker = 0;
    };

    void PreLoad(Region& region, bool force) const;

    ResourceLoader* resourceLoader_; // not owned
    World* world_;                   // not owned
    std::vector<Entry> entries_;
    WorldFrustum frustum_;
    bool frustumSet_ = false;
    bool loadRenderData_;
    bool done_ = false;
    bool levelsLoaded_ = false;
    bool started_ = false;
};

} // namespace GAME
