#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/IntVec3.h"
#include "core/math/Sphere.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/Event.h"
#include "entities/EntityListType.h"
#include "world/GeometryBus.h"
#include "world/regions/RegionId.h"
#include "world/regions/RegionMapData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;
class Entity;
class FogOfWar;
class GraphicsSceneRenderer;
class FogOfWarSavingThread;
class Level;
class LevelLoadingThread;
class Portal;
struct Ray;
class RenderTexture;
class UniqueId;
class World;
class WorldCoords;
class WorldFrustum;
class WorldVec3;

// Where a box lies against a frustum: 0 outside (or a frustum without planes), 1 crossing it,
// 2 inside.
GAME_API int ClassifyBoxAgainstFrustum(const ABBox& box, const Frustum& frustum);

// One region of the world: an integer offset from the world origin, a box in its own
// coordinates, a persistent id, the portals that lead out of it and the regions whose boxes
// touch it. It owns at most one level, which it loads on its own loading thread when a view
// comes near, at once on the main thread when the view is inside it, and unloads when nothing
// has used it for some 600 frames, keeping the state of its changing entities (in the editor the
// whole level, in a temporary level file). It also keeps the region's fog of war, saved on a
// thread of its own.
//
// Threads: everything is the main thread's, except the loading thread's load (which holds the
// region lock throughout and touches only the level it builds) and the fog-of-war thread (which
// only writes a fog the region has let go of). A level is handed to the main thread when its
// load ends; the main thread neither reads it nor finishes it while a load is running.
class GAME_API Region {
public:
    // A region of a world. An unset id is replaced by a new one. A level block offset of 0 means
    // the level is a file of its own, named by the region's name.
    Region(World* world, int index, const std::string& name, const ABBox& box, const IntVec3& offset,
           const RegionId& id, unsigned int levelBlockOffset, unsigned int levelBlockSize);
    // A region of its own, outside any world, that owns an empty finished level the size of
    // the box.
    explicit Region(const ABBox& box);
    // Waits for its threads; unloads the level; saves the fog of war.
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
    const std::string& GetZoneRecord() const { return zoneRecord_; }
    void SetZoneRecord(const std::string& record);
    // The key colour of the region's zone (alpha 1); black when the zone manager has no data for
    // the zone record.
    Color GetTintColor() const;

    const RegionId& GetId() const { return id_; }
    void SetId(const RegionId& id) { id_ = id; }
    void CreateUniqueId() { id_.CreateUnique(); }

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

    // Loading. A load of a missing level or of an existing level's render data starts on the
    // loading thread; a second request while one runs does nothing.
    void BackgroundLoadLevel(bool loadRenderData, bool urgent);
    // Loads on the calling (main) thread, or waits for a load under way; true when a level is
    // there afterwards.
    bool LoadLevel(bool loadRenderData);
    // The level, loaded first when needed (it is then in use); null when there is none.
    Level* GuaranteedGetLevel(bool loadRenderData);
    // The level, without loading: null while it is loading. Unless keepUnused, it counts as used.
    Level* GetLevel(bool keepUnused);
    // The level as it is (null while it is loading), without the lock.
    Level* GetLevelPtr() const;
    bool IsLoading() const;
    bool IsLoadingFinished() const;
    // Whether the level is there, not loading and finished.
    bool IsLevelLoaded() const;
    // Finishes a loaded level, one stage a call when incremental; the world learns it is loaded.
    void PostLoadLevel(bool incremental);
    // Waits for the loading thread to end (quietly: the world does so before it lets regions go).
    void WaitForLoadingToFinish();
    // Counts frames without use and unloads the level after ((index * 7) mod 23) + 600 of them.
    void UpdateUsage();
    unsigned int GetFramesNotUpdated() const { return framesNotUpdated_.load(std::memory_order_relaxed); }
    void ResetFramesNotUpdated() { framesNotUpdated_.store(0, std::memory_order_relaxed); }
    // Makes the next usage count unload the level soon.
    void PrepareUnload() { framesNotUpdated_.store(599, std::memory_order_relaxed); }
    // Unloads the level (after any load under way). With keepState the state of its changing
    // entities is kept for the next load (in the editor the whole level, in a temporary file).
    void UnloadLevel(bool keepState);
    // Whether state kept by an unload waits for the next load.
    bool HasSavedState() const { return hasSavedState_; }
    // Replaces the level (the old one is unloaded and deleted); the region gets a new id.
    void SetLevel(std::unique_ptr<Level> level);
    void DestroyLevelEntities();
    // Whether the level lies indoors (its ground is a grid region); the level is loaded on this
    // thread first when it is not there.
    bool IsUnderground();
    // Takes the level's box, when the level has ground to give it one.
    void UpdateBoundingBox();
    unsigned int GetLevelBlockOffset() const { return levelBlockOffset_; }
    unsigned int GetLevelBlockSize() const { return levelBlockSize_; }

    // The frame: loads the level when the frusta come near, follows portals two steps deep and
    // updates the level at depths 0 and 1. At most 16 frusta.
    void Update(const WorldFrustum* frusta, unsigned count, int elapsedMilliseconds, bool updateConnected,
                const Region* from, int depth);
    // Update with the frustum enclosing the region's box.
    void Update(int elapsedMilliseconds);
    void PreLoad(const Frustum* frusta, unsigned count, bool force);
    void PreLoad(bool force);

    // Entities. AddEntity loads the level on the main thread when needed, unless the entity
    // asks to be deleted on entering an unloaded level (it is then destroyed).
    bool AddEntity(Entity* entity, const WorldCoords& coords, bool quiet);
    void RemoveEntity(Entity* entity);
    // Entity queries in the region's coordinates: in a world they ask the world (which looks in
    // every region they reach); a region of its own asks its finished level.
    void GetEntitiesInSphere(std::vector<Entity*>& entities, const Sphere& sphere, bool alternateBox,
                             EntityListType type);
    void GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum& frustum, bool alternateBox,
                              EntityListType type);
    // The level's entities inside the frustum (the region then counts as used), and with
    // followPortals those seen through the portals the frustum meets, in the regions behind
    // them other than `from` (with ENTITY_LIST_LOADED_LEVELS only where their level is loaded).
    // A frustum follows at most a few portals in a row.
    void GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum& frustum, bool alternateBox,
                              const Region* from, EntityListType type, bool exact, bool followPortals);

    // Adds the level's drawables and lights to the scene (the frustum in the region's space).
    // While the level loads this only urges the load; a missing level is asked for and adds
    // nothing this frame.
    void AddToScene(GraphicsSceneRenderer& renderer, const Coords& regionToScene, const Frustum& frustum,
                    const WorldFrustum* transparencyFrustum);
    // The regions seen from this one through the frustum (in this region's space), this one among
    // them when the frustum sees it; nothing outside a world. Main thread.
    void GetRegionsInFrustum(std::vector<Region*>& regions, const Frustum& frustum);
    // Appends the faces of the level's grid inside the box (this region's space); nothing while
    // the level is not there or has no grid. Takes the region lock.
    void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces);
    // Fog of war: the first one is read from and saved to the region's fog-of-war file; the
    // second is made on demand and never stored.
    FogOfWar* GetFogOfWar(bool second);
    bool IsInFog(const WorldVec3& point);
    // Hands the first fog to the saving thread, which writes and frees it.
    void UnloadFOW();

    // Map data: where the minimap image lies in the map file, its texture (made from the block
    // when first asked for with `load`), and the icon record with its texture.
    void SetMinimapData(unsigned int offset, unsigned int size) { mapData_.SetMinimapData(offset, size); }
    unsigned int GetMinimapOffset() const { return mapData_.GetMinimapOffset(); }
    unsigned int GetMinimapSize() const { return mapData_.GetMinimapSize(); }
    RenderTexture* GetMinimapImage(bool load) { return mapData_.GetMinimapImage(world_, load); }
    void ReleaseMinimapImage() { mapData_.ReleaseMinimapImage(); }
    RenderTexture* GetIcon() const { return mapData_.GetIcon(); }
    const std::vector<std::uint8_t>& GetIconData() const { return mapData_.GetIconData(); }
    // The icon record: three words, then a signed byte count and the image bytes.
    void SaveRegionIcon(ChunkedBinaryWriter& writer) const { mapData_.SaveIcon(writer); }
    // False (the icon unchanged) when the record is damaged.
    bool LoadRegionIcon(BinaryReader& reader) { return mapData_.LoadIcon(reader); }
    // The editor's new map pictures, drawn from above with the regions around: the icon at 0.5
    // pixels a unit, and the map image (2 pixels a unit, 4 underground) written as a TGA file
    // beside the level. A picture that cannot be made leaves the old one. False when the region
    // has no level.
    bool RebuildMapData();
    // The region's record of the world file: name, box, offset, id, zone record.
    void Save(ChunkedBinaryWriter& writer) const;

    void PreDeviceReset();
    void PostDeviceReset();
    void ReloadGenerationDependentData();

private:
    friend class LevelLoadingThread;

    // The load itself, on the loading thread or the main thread, under the region lock.
    bool LoadLevelInternal(bool loadRenderData);
    // Waits, with a warning and a hint to hurry the thread, for a load the main thread needs.
    void WaitForLoad();
    bool ReadLevel(Level& level, bool restoringState);
    void FinishLoading();
    // Whether unloads keep state in memory (a server, or no networking, outside the editor).
    static bool KeepsStateInMemory();
    bool SaveTemporaryLevel(const Level& level, const std::string& path) const;
    void DiscardLevel();
    void GetEntitiesThroughPortals(std::vector<Entity*>& entities, const Frustum& frustum, bool alternateBox,
                                   const Region* from, EntityListType type, bool exact, int depth);
    void UpdateThroughPortals(const std::vector<WorldFrustum>& frusta, int elapsedMilliseconds,
                              bool updateConnected, const Region* from, int depth);
    // Writes the map image beside the level; logged when it cannot.
    void WriteMapImage(const std::vector<std::uint8_t>& image) const;

    World* world_;
    int index_;
    std::string name_;
    std::string zoneRecord_;
    RegionId id_;
    IntVec3 offset_;
    ABBox box_;
    unsigned int levelBlockOffset_;
    unsigned int levelBlockSize_;
    RegionMapData mapData_;
    std::vector<std::unique_ptr<Portal>> portals_;
    std::vector<Region*> connected_;

    // Loading. The lock guards the level pointer, the saved state and the load itself.
    mutable CriticalSection regionLock_;
    std::unique_ptr<Level> level_;
    std::unique_ptr<LevelLoadingThread> loadingThread_;
    std::atomic<bool> loadingLevel_{false};
    std::atomic<bool> loadingRenderData_{false};
    Event loadDone_;
    std::atomic<unsigned int> framesNotUpdated_{0};
    unsigned int lastUpdateFrame_ = ~0u;
    std::unique_ptr<BinaryWriter> savedState_;
    std::atomic<bool> hasSavedState_{false};

    // Fog of war, under its own lock.
    CriticalSection fogLock_;
    std::unique_ptr<FogOfWar> fog_;
    std::unique_ptr<FogOfWar> secondFog_;
    std::unique_ptr<FogOfWarSavingThread> fogThread_;
};

} // namespace GAME
