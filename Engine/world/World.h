#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Frustum.h"
#include "core/math/IntVec3.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"
#include "core/math/Vec3.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/Timer.h"
#include "entities/EntityListType.h"
#include "entities/FilterFunction.h"
#include "world/GeometryBus.h"
#include "world/GroundEdits.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldFrustum.h"
#include "world/regions/RegionId.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace GAME {

class Entity;
class File;
class Level;
class MapChunkCallback;
class MapFile;
class Path;
class Portal;
class Region;
class WorldFile;
class WorldVec3;
struct PhysicsGrassWind;
struct WorldIntersection;
struct WorldRay;

// The world of regions joined by portals: it owns the regions (region i at index i), keeps the
// list of regions whose level is loaded, loads a world from a world file (.wrl, each region's
// level in a file of its own) or a map file (.map, every level inside it), saves world files,
// moves entities between regions and runs the frame of the regions the views see.
//
// Main thread, except LockMapFile and UnlockMapFile, which the regions' loading threads call
// around each read of the map file.
class GAME_API World {
public:
    World();
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world a region belongs to; the engine's world for a region without one (or for null).
    static World* Of(const Region* region);

    // Loading and saving. Load unloads first; it reads a map file (kept open for the levels) or
    // a world file and the sector data beside it. False when the file cannot be opened or read.
    bool Load(const char* fileName, bool buildConnectivity);
    // Writes the world file named by the file name and the sector data beside it; false when
    // either cannot be written (the old files then stay whole).
    bool Save();
    // Empties the world: waits for the loading threads, then every region goes.
    virtual void Unload();
    void SetFileName(const char* fileName) { fileName_ = fileName != nullptr ? fileName : ""; }
    const char* GetFileName() const { return fileName_.c_str(); }
    bool InstallMapChunkCallback(MapChunkCallback* callback);
    // The open map file, for one read at a time; null (and nothing held) when there is none or
    // it is in use. Any thread.
    File* LockMapFile() const;
    void UnlockMapFile() const;
    bool RegionsLoaded() const { return regionsLoaded_; }
    // "WRL" and version 6; "MAP" and a version of at least 4.
    static bool IsValidWorldFile(const char* header);
    static bool IsValidMapFile(const char* header);

    // The per-frame pass that finishes loaded levels, one stage a frame.
    virtual void PostLoadPass();
    // Drops, in every level that is there and not loading, the sector-layer mappings whose
    // records the engine's sector data no longer has (the editor deleted a sector).
    void ValidateSectorLayers();
    // Updates the regions and entities that the frustums (the view and every client's) see.
    virtual void Update(const std::vector<WorldFrustum>& frustums);
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    void ReloadGenerationDependentData();
    void EnableDebugging(bool enabled) { debugging_ = enabled; }
    void ShowConnections(bool show) { showConnections_ = show; }
    float GetShadowSoftness() const { return shadowSoftness_; }
    void SetShadowSoftness(float softness) { shadowSoftness_ = softness; }

    // Regions.
    virtual int GetNumRegions() const { return static_cast<int>(regions_.size()); }
    // Null outside the range.
    virtual Region* GetRegion(int index) const;
    const char* GetRegionName(int index) const;
    void SetRegionName(int index, const char* name);
    // -1 when the region is not this world's.
    int GetRegionIndex(const Region* region) const;
    int GetLevelRegion(const Level* level) const;
    Level* GetRegionLevel(int index) const;
    Level* GuaranteedGetRegionLevel(int index) const;
    void UnloadLevel(int index, bool keepState);
    // A new region with that name, offset, box and id (a new id when unset) at the next index.
    int AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id);
    // A region named "Unnamed" that takes the level (and its box).
    int AddRegion(std::unique_ptr<Level> level, const IntVec3& offset);
    // A region whose level, the file of that name, is loaded at once; -1 (no region) when it
    // cannot be.
    int AddRegion(const char* name, const IntVec3& offset);
    // Deletes the region (after its loading) and renumbers the ones after it.
    void RemoveRegion(int index);

    // With loadedFirst, the regions whose level is loaded are searched first; then every region
    // in index order. Null when none has the id.
    Region* GetRegionById(const RegionId& id, bool loadedFirst) const;
    // The first region in index order whose box holds the point (faces included), the point
    // given relative to `from`.
    Region* GetRegionContainingPoint(const Region* from, const Vec3& point) const;
    // The same for an integer point of the world.
    Region* GetRegionContainingPoint(const IntVec3& point) const;
    // Queries across regions, on the main thread. A box, sphere, frustum or ray is given in the
    // coordinates of its region `from` and moved into each region by the offsets; nothing is
    // found from a null region. Region queries visit every region in index order; entity, ray
    // and collision queries visit the regions whose level is loaded and finished, in the order
    // they were loaded.
    //
    // The regions whose boxes meet the box (faces touching count).
    void GetRegionsInBox(std::vector<Region*>& regions, const Region* from, const ABBox& box) const;
    // The regions whose boxes the frustum sees (coarse and exact tests); with connectedOnly only
    // those within 8 steps of touching regions from `from`.
    void GetRegionsInFrustum(std::vector<Region*>& regions, Region* from, const Frustum& frustum,
                             bool connectedOnly) const;
    // The loaded regions whose boxes pass the coarse frustum test; with neighboursOnly only
    // `from` and the regions touching it.
    void GetLoadedRegionsInFrustum(std::vector<const Region*>& regions, Region* from, const Frustum& frustum,
                                   bool neighboursOnly) const;

    // Entities, appended to the caller's vector; the list type as the levels take it.
    void GetEntities(std::vector<Entity*>& entities, EntityListType type) const;
    void GetEntities(std::vector<Entity*>& entities, const FilterFunction<Entity>& filter, EntityListType type) const;
    void GetEntitiesInSphere(std::vector<Entity*>& entities, Region* from, const Sphere& sphere, bool alternateBox,
                             EntityListType type) const;
    // With loadLevels the level of every region the box meets is loaded first (on this thread).
    void GetEntitiesInBox(std::vector<Entity*>& entities, const ABBox& box, Region* from, bool loadLevels,
                          EntityListType type) const;
    // The entities inside the frustum, each once; with neighboursOnly only in the frustum's
    // region and the regions touching it, else also those seen through portals.
    virtual void GetEntitiesInFrustum(std::vector<Entity*>& entities, const WorldFrustum& frustum, bool alternateBox,
                                      EntityListType type, bool neighboursOnly) const;
    // The entities within range of the apex whose bounding spheres meet the cone of half angle
    // `angle` about the direction, nearest the axis first. Angles are kept inside (0, 2 pi) and
    // away from pi.
    void GetEntitiesInCone(std::vector<Entity*>& entities, const WorldVec3& apex, const Vec3& direction, float angle,
                           float range, bool alternateBox, EntityListType type) const;

    // Contacts for physics, at most max, their positions relative to `origin`; the levels of
    // the regions the query's box meets add theirs in turn until max are written.
    int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const WorldVec3& origin,
                       EntityListType type, PhysicsSurface surface) const;
    // A box given relative to `origin`.
    int FindCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                       const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const;
    // Each box, given relative to `origin`, takes the contacts it accepts.
    void FindCollisions(const Entity* self, std::vector<CollisionBox>& boxes, const WorldVec3& origin,
                        EntityListType type, PhysicsSurface surface) const;

    // Grass winds for the terrains of the loaded regions; a wind without region blows nowhere.
    void CreateGrassWind(const PhysicsGrassWind& wind);
    void RemoveGrassWind();

    // Rays. The nearest hit of the ground, entities (unless groundOnly) and water: through the
    // first portal the ray meets in its region, else in every loaded region.
    void GetIntersection(const WorldRay& ray, WorldIntersection& hit, PhysicsSurface surface, bool groundOnly) const;
    // The entity the first loaded region (in loaded order) whose box the ray meets answers; not
    // necessarily the nearest over all regions.
    Entity* PickEntity(const WorldRay& ray) const;
    Entity* PickEntity(const WorldRay& ray, const FilterFunction<Entity>& filter) const;
    void PickEntities(const WorldRay& ray, std::vector<Entity*>& entities) const;
    // The index of the loaded region whose ground the ray meets first; -1 for none.
    int PickRegion(const WorldRay& ray) const;
    // Every entity hit nearer than maxDistance; nothing for a ray without region.
    void GetAllIntersections(const WorldRay& ray, std::vector<Entity*>& entities, bool alternateBox,
                             float maxDistance) const;
    // The first portal found in the loaded regions the ray meets, with its distance; null when
    // none.
    Portal* TraceRayAgainstPortals(const WorldRay& ray, float& distance) const;

    // The floor within 2.5 units below (first) or above the point; -infinity when none is hit.
    float GetNearestFloorHeight(const WorldVec3& point) const;
    // The highest ground of the regions over (x, z) of `from`, loading their levels;
    // -9999999 when `from` is null or no region lies there, -infinity when none has ground.
    float GetHighestTerrainHeight(Region* from, float x, float z);
    // Distances and directions between points of any regions: the shortest of the way by the
    // offsets and the ways through the portals of a's region into b's. +infinity when either
    // point has no region.
    float GetDistanceSquared(const WorldVec3& a, const WorldVec3& b) const;
    float GetDistance(const WorldVec3& a, const WorldVec3& b) const;
    // Not normalised.
    Vec3 GetDirection(const WorldVec3& a, const WorldVec3& b) const;

    // The path finder's path for the shape between the points (see PathFinder::FindPath); the
    // caller owns it. Null when there is none.
    Path* FindPath(int shape, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                   float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius,
                   unsigned int searchBudget) const;

    // Keeps the list of regions whose level is loaded, in the order they were loaded.
    void SetRegionLoaded(const Region* region, bool loaded);
    const std::vector<Region*>& GetLoadedRegions() const { return loaded_; }
    void UpdateRegionBoundingBox(const Level* level);
    void UnloadFOWForMapClose();
    void UnloadExtraRegions();
    void ReleaseMinimapImages();

    // Whether b is at most maxDepth steps of touching regions from a.
    bool AreRegionsConnected(const Region* a, const Region* b, int maxDepth) const;
    // r, its touching regions, and what those reach in maxDepth further steps.
    void GetConnectedRegionSet(const Region* region, std::set<Region*>& regions, int maxDepth) const;
    bool IsConnectivityBuilt() const { return connectivityBuilt_; }

    // Quest files and player spawn points.
    unsigned int GetNumQuestFiles() const { return static_cast<unsigned int>(questFiles_.size()); }
    const std::string& GetQuestFile(unsigned int index) const { return questFiles_.at(index); }
    void SetQuestFile(unsigned int index, const std::string& name);
    void SetNumQuestFiles(unsigned int count) { questFiles_.resize(count); }
    void RemoveAllQuestFiles() { questFiles_.clear(); }
    // A frame without region is not kept.
    void SetPlayerSpawnPoint(const WorldCoords& frame);
    unsigned int GetNumPlayerSpawnPoints() const { return static_cast<unsigned int>(spawnPoints_.size()); }
    // Spawn point index modulo their number; a frame without region when there are none.
    WorldCoords GetPlayerSpawnPoint(unsigned int index) const;

    // Entities.
    bool AddEntity(Entity* entity, const WorldCoords& frame, bool quiet);
    void RemoveEntity(Entity* entity);
    // Moves an entity, into another region when the frame names one.
    void SetCoords(Entity* entity, const WorldCoords& frame);
    void AddEntityToNetworkList(Entity* entity);
    void RemoveEntityFromNetworkList(Entity* entity);

    // Fog of war: true for a point without region.
    bool IsInFog(const WorldVec3& point) const;
    // Uncovers the fog around the point in every region within 30 units of it.
    void AddFOWVisibility(const WorldVec3& point, int amount);

    // Appends the faces of the world's static geometry inside the box; an empty result leaves the
    // list as it was.
    virtual void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const;
    // Path meshes keep no cached answers yet, so there is nothing to throw away.
    void InvalidateAllPathing() {}
    // Stirs the grass and the water around a point within a radius, in every loaded region that
    // reaches it; the kind is the water's splash type (0, 2 and 3 are used).
    virtual void CreateDisturbance(const WorldVec3& position, float radius, float strength, int kind);
    // Where the ground of the levels changed lately, for what rests on it.
    GroundEdits& GetGroundEdits() { return groundEdits_; }

protected:
    // The nearest hit through the first portal the ray meets in the region, in the region
    // behind it; `hit` changes only for a nearer hit.
    void GetIntersectionThroughPortals(Region* region, const Ray& ray, WorldIntersection& hit,
                                       PhysicsSurface surface) const;
    // The frustum moved by `shift`.
    void ShiftFrustum(const Frustum& frustum, const Vec3& shift, Frustum& out) const;

    // Finds, for every region, the regions whose boxes touch it.
    void BuildConnectivity();
    // Reads the open map file. False, with the reason logged, for a wrong header or a chunk area,
    // region, level block or chunk of sector data or instance groups that cannot be read; a map
    // that fails keeps nothing (the world is unloaded).
    bool LoadMap();

private:
    // False, logged, when the world file cannot be read; the world then keeps nothing of it.
    bool LoadWorldFile(File& file);
    // False when the instance groups cannot be read.
    bool BuildRegions(const WorldFile& worldFile);
    // Takes the map's chunks in file order: the regions, and the chunks others read.
    bool ApplyMap(const MapFile& map);
    // Empties the world, its sector data and instance groups after a file that failed to load.
    void DiscardLoadedFile();
    // By region index: `from` and the regions at most maxDepth steps of touching regions from it.
    std::vector<bool> MarkConnectedRegions(const Region& from, int maxDepth) const;
    void RenumberRegions();
    void CloseMapFile();
    std::string GetSectorDataPath() const;

    bool debugging_ = false;
    bool showConnections_ = true;
    GameTimer timer_;
    std::string fileName_;
    std::vector<std::string> questFiles_;
    std::vector<std::unique_ptr<Region>> regions_;
    std::vector<Region*> loaded_;
    std::vector<WorldCoords> spawnPoints_;
    File* mapFile_ = nullptr; // open through the engine's file system while a map world is loaded
    mutable CriticalSection mapFileLock_;
    mutable bool mapFileInUse_ = false;
    bool regionsLoaded_ = false;
    bool connectivityBuilt_ = false;
    bool frustumLimitLogged_ = false;
    float shadowSoftness_ = 1.5f;
    GroundEdits groundEdits_;
};

} // namespace GAME
