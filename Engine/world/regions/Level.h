#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"
#include "core/math/Vec2.h"
#include "core/objects/UniqueId.h"
#include "entities/EntityListType.h"
#include "entities/FilterFunction.h"
#include "entities/pathing/PathMesh.h"
#include "terrain/Space.h"
#include "world/regions/LevelNetworkList.h"
#include "world/regions/LevelPathMeshParts.h"
#include "world/sectors/SectorLayers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Entity;
class GraphicsPrimitiveDrawer;
class GraphicsReflectionManager;
class GraphicsSceneRenderer;
class GridRegion;
class NetworkEntityList;
class PhysicsEngine;
class Region;
class Terrain;
class TerrainBase;
class Water;
class WorldFrustum;
class WorldVec3;

// The content of one region: its entities, filed by their boxes in a loose quad tree, its path
// mesh and sector layers, and the ground and water of its level file. Every position it keeps is
// relative to its region. A region owns at most one level; it creates, loads, updates and
// deletes it.
//
// Threads: the region's loading thread runs Load, RestoreState and LoadRenderData while it holds
// the region's lock, before the level is handed to the main thread; every other operation
// belongs to the main thread.
//
// An editable terrain is read from and written to the ground chunk; a run-time terrain is read
// from it, and the chunk is written back as it was read. Ground the level does not read yet
// (grid regions), water, the impassable cells and chunks of kinds it
// does not know are kept as the file held them and written back unchanged.
//
// The queries (entities by box, sphere and frustum, picks, rays, ground heights and contacts)
// belong to the main thread and are asked only of a level whose load has finished.
class GAME_API Level {
public:
    using EntitySpace = Space<Entity>;

    explicit Level(Region* region);
    virtual ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    Region* GetRegion() const { return region_; }
    // Gives a level made before its region (a world adding a region for it) that region; its
    // entities move into it with their positions kept.
    void SetRegion(Region* region);
    // A level without ground: an entity tree of that half size around the origin; loaded and
    // with its render data.
    void NewSpace(const Vec2& halfSize);
    bool IsLoaded() const { return loaded_; }
    bool HasLoadedRenderData() const { return renderDataLoaded_; }
    bool GetPostLoadCalled() const { return postLoadCalled_; }
    // A level whose ground is a grid region lies indoors.
    bool IsUnderground() const { return grid_ != nullptr; }
    // Whether the level has ground (terrain or a grid region), which gives its region its box.
    bool HasGround() const { return terrain_ != nullptr || grid_ != nullptr; }
    // The terrain's box, 30 units higher and deeper; else the grid's box; else the entity tree's
    // root box; without any of them the box of half size 100 around the origin.
    ABBox GetBoundingBox() const;

    // Ground and water; the level owns them. A level has a terrain or a grid region, not both:
    // setting one kind of ground deletes the other.
    TerrainBase* GetTerrain() { return terrain_.get(); }
    const TerrainBase* GetTerrain() const { return terrain_.get(); }
    // The terrain when it is the editable kind, else null.
    Terrain* GetEditableTerrain();
    const Terrain* GetEditableTerrain() const;
    GridRegion* GetGridRegion() const { return grid_.get(); }
    Water* GetWater() const { return water_.get(); }
    void SetTerrain(std::unique_ptr<TerrainBase> terrain);
    void SetGridRegion(std::unique_ptr<GridRegion> grid);
    // Editor: unloads everything and makes a flat editable terrain of numX by numY cells, with an
    // entity tree over it and one sector-layer cell per terrain cell; the level counts as loaded
    // and finished. False, logged, with the level left as it was, for a size its file could not
    // hold (Terrain::IsLoadableSize).
    bool NewTerrain(unsigned int numX, unsigned int numY);
    // Editor: unloads everything and makes a grid of x by y by z cells, with an entity tree and
    // sector layers over it; the level counts as loaded and finished. False, logged, with the
    // level left as it was, for a size the grid refuses (a side below 1).
    bool NewGrid(int x, int y, int z);
    // Grid levels only: resizes the grid, refreshes the region's box, lifts every entity by the
    // floors added at the bottom and remakes the sector layers over the grid. False, with
    // nothing changed, without a grid or for a size the grid refuses.
    bool ResizeGrid(int x, int y, int z);
    void SetWater(std::unique_ptr<Water> water);
    // Replaces the water with a new one sized to the ground: the terrain's cells, else twice the
    // grid's half extents in X and Z, else none.
    Water* NewWater();
    PathMesh& GetPathMesh() { return pathMesh_; }
    // Rebuilds the path mesh from the terrain, grids and entities of the regions around the
    // level (their levels are loaded on this thread for the build, and unloaded again when they
    // were not there) and hands it to the path finder. True when a mesh was registered or when
    // nothing walkable was found; false when no mesh came of the faces or the area is too large.
    bool CreatePathMesh();
    // The faces and obstacle boxes of the last build, for drawing.
    const LevelPathMeshParts& GetPathMeshParts() const { return pathMeshParts_; }
    // Draws them through `coords` from the region's coordinates.
    void RenderPathMeshes(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const;
    SectorLayers& GetSectorLayers() { return sectorLayers_; }
    // Makes the sector layers one cell per terrain cell (grid levels: one per unit of the grid),
    // zeroed, when they are not that size (the mappings stay).
    void ResizeSectorLayers();
    const EntitySpace* GetSpace() const { return space_.get(); }
    unsigned int GetNumEntities() const { return entityCount_; }

    // The level file (.lvl): "LVL", a version byte (13 written; 10 to 13 read), then chunks.
    // Save writes through the engine's file system (a new file replaces the old one only once
    // it is complete); false when it cannot be written, or when its terrain would not load
    // again (Terrain::IsSavable).
    // An editable terrain goes in its editor form, or in its run-time form when asked. The chunks
    // the level kept without reading them go before the sector layers, unchanged and in file
    // order.
    bool Save(const char* path, bool runTimeTerrain) const;
    // The level in memory, as Save writes it.
    bool SaveToBuffer(BinaryWriter& writer, bool runTimeTerrain = false) const;
    // Reads the file through the engine's file system; false when it cannot be opened.
    bool Load(const char* path, bool restoringState);
    // False, with a log line naming the chunk and why, for no data, a bad magic or version, a
    // chunk or chunk header that runs past the end, a missing or damaged entity, entity-data or
    // ground chunk, a version-13 file without its sector layers, or an editable terrain that
    // fails to load; a failed load keeps nothing and makes no entities. A damaged path mesh or
    // sector layers are logged and skipped.
    // restoringState: the region holds saved state for this level, which brings back the
    // entities that save state.
    bool Load(const void* data, std::size_t size, bool restoringState);
    // The state of every entity that asks for it, in memory only.
    bool SaveState(BinaryWriter* writer) const;
    // Brings back the saved entities; a record that cannot be restored is logged and skipped.
    // False when some record was skipped.
    bool RestoreState(const void* data, std::size_t size);
    bool LoadRenderData();

    // The passes that finish a loaded level and empty it, one stage a call when incremental;
    // true when the pass is done.
    bool PostLoad(bool incremental);
    bool Unload(bool incremental);
    // Destroys up to max entities (all when negative); true when it was asked for all, or found
    // none left.
    bool DestroyAllEntities(int max);

    // Entities. Coordinates are relative to the level's region.
    bool AddEntity(Entity* entity, const Coords& coords);
    void RemoveEntity(Entity* entity);
    void MoveEntity(Entity* entity, const Coords& coords);
    // Whether an entity of the tree was made from the same record.
    bool HasEntity(const Entity& entity) const;
    void GetAllEntities(std::vector<Entity*>& entities) const;
    // The entities seen by any of the frusta, each once; firstFlags, when given, says which the
    // first frustum saw.
    void GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum* frusta, unsigned count, bool exact,
                              std::vector<bool>* firstFlags = nullptr) const;

    // Adds what the level draws inside the frustum (its space) to the scene: the terrain, the
    // water and the initialised entities, which add their own drawables and lights.
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum& frustum,
                    const WorldFrustum* transparencyFrustum) const;
    // Hands the manager the plane of each reflecting surface inside the frustum (its space),
    // with the bounds of what each reflects: the water's layers and rivers.
    virtual void AddReflectionPlanes(GraphicsReflectionManager& manager, const Frustum& frustum);

    // Entity queries, each appending to the caller's vector. The list type keeps only initialised
    // entities (ENTITY_LIST_INITIALIZED), or initialised entities that are part of the level
    // (ENTITY_LIST_PART_OF_LEVEL); any other value keeps them all.
    void GetEntities(std::vector<Entity*>& entities, EntityListType type) const;
    void GetEntities(std::vector<Entity*>& entities, const FilterFunction<Entity>& filter, EntityListType type) const;
    void GetEntitiesInSphere(std::vector<Entity*>& entities, const Sphere& sphere, bool alternateBox,
                             EntityListType type) const;
    void GetEntitiesInBox(std::vector<Entity*>& entities, const ABBox& box, EntityListType type) const;
    // The entities any of the frusta sees, by their alternate boxes when asked; the list type is
    // not applied.
    void GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum* frusta, unsigned count,
                              bool alternateBox, EntityListType type, bool exact) const;

    // Rays, in the region's coordinates. The nearest entity the ray hits (among those the
    // filter accepts); null when the level is not loaded.
    Entity* PickEntity(const Ray& ray) const;
    Entity* PickEntity(const Ray& ray, const FilterFunction<Entity>& filter) const;
    // Every entity hit, in tree order; nothing when the level is not loaded.
    void PickEntities(const Ray& ray, std::vector<Entity*>& entities, bool alternateBox) const;
    // Every entity hit nearer than maxDistance, in tree order, loaded or not.
    void GetAllIntersections(const Ray& ray, std::vector<Entity*>& entities, bool alternateBox,
                             float maxDistance) const;
    // The nearest of the ground, the entities (unless groundOnly) and the water; the distance is
    // +infinity when the ray meets none of them.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface, bool groundOnly) const;
    // The terrain's height, else the grid's, else 0.
    float GetGroundHeight(float x, float z) const;

    // Contacts with the ground, the water and the level's other entities, at most max, their
    // positions relative to `origin`; each returns how many it wrote.
    //
    // Of two simulated entities touching each other only the one with the lower object id
    // reports the pair. A surface of PHYSICS_SURFACE_UNWALKABLE finds no contacts with
    // entities' collision boxes (only with their physics meshes).
    //
    // The entity's collision proxy (none: only what the ground and water find of it).
    int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const WorldVec3& origin,
                       EntityListType type, PhysicsSurface surface) const;
    // A box given relative to `origin`; self (may be null) is not tested against itself.
    int FindCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                       const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const;
    // The same with the level's other entities only, not its ground or water, and of those only
    // the ones that `self` (where given) collides with as the solver has it: neither's
    // CanCollide refuses the other.
    int FindEntityCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                             const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const;
    // Each box, given relative to `origin` inside `area`, takes the contacts it accepts.
    void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, const Entity* self,
                        const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const;

    // The entities a server replicates to this client, in the order they came; each call costs
    // the same however many there are.
    void AddEntityToNetworkList(Entity* entity);
    void RemoveEntityFromNetworkList(Entity* entity);
    bool IsInNetworkList(const Entity* entity) const;

    // The frame: the terrain's update (edits, grass, unloading what is no longer drawn), then the
    // entities inside the frusta (widened by the entity-update inflation).
    void Update(const Frustum* frusta, unsigned count, int elapsedMilliseconds);
    // Pre-loads the terrain's objects and the entities inside the frusta, each entity once in ten
    // calls unless forced.
    void PreLoad(const Frustum* frusta, unsigned count, bool force);
    // The terrain's device resources, then (after the reset) every entity's render instances.
    void PreDeviceReset();
    void PostDeviceReset();
    // The terrain's data that depends on the hardware generation (its bump maps).
    void ReloadGenerationDependentData();

private:
    // The bytes of a chunk the level keeps without reading it.
    struct KeptChunk {
        std::uint32_t id = 0;
        std::vector<std::uint8_t> payload;
        // Impassable cells copied into the editable terrain: saved with the terrain's flags.
        bool flagsFromTerrain = false;
    };
    // A level-file entity record and an entity-data record (its bytes inside the file), read and
    // checked before any entity is made.
    struct FileEntity {
        std::uint32_t nameIndex = 0;
        Coords coords;
        bool hasId = false;
        UniqueId id;
    };
    struct FileEntityData {
        std::uint32_t index = 0;
        const std::uint8_t* bytes = nullptr;
        std::uint32_t size = 0;
    };
    struct FileEntities {
        std::vector<std::string> names;
        std::vector<FileEntity> records;
        std::vector<FileEntityData> data;
    };
    // A saved state to put into a live entity on the main thread (post-load).
    struct LiveRestore {
        unsigned int objectId = 0;
        Coords coords;
        std::vector<std::uint8_t> state;
    };

    // The entity tree of a level just read: over the ground's box, or over the region's for a
    // level without ground.
    void MakeSpace(const ABBox& box);
    // The contacts of a box of the region with the ground, then the water.
    int FindGroundCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // The contacts of a box of the region with another entity of the level: its physics mesh,
    // else (unless the surface is unwalkable) its collision boxes.
    int CollideWithEntity(const Entity& other, const OBBox& box, CollisionContact* contacts, int max,
                          PhysicsSurface surface) const;
    // What a box's contacts are looked for with: the ground, the water and the entities
    // (FindCollisions), or only the entities that collide with `self` (FindEntityCollisions).
    enum class BoxContacts { kEverything, kCollidingEntities };
    int FindBoxCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                          const WorldVec3& origin, EntityListType type, PhysicsSurface surface,
                          BoxContacts with) const;
    // The entities of the tree hit by the ray nearer than maxDistance.
    void GetHitEntities(const Ray& ray, std::vector<Entity*>& entities, bool alternateBox, float maxDistance) const;
    // What destroying an entity tells besides the object manager, looked up once a batch.
    struct Destroyers {
        Destroyers();
        NetworkEntityList* clients;
        PhysicsEngine* physics;
    };
    // Takes the entity off the clients, the level (the tree, when it is still in it), the
    // replication list (when asked: a whole unload clears it in one pass) and the simulation,
    // and hands it to the object manager.
    void DestroyEntity(Entity* entity, const Destroyers& destroyers, bool leaveNetworkList);
    void DestroyEveryEntity(const Destroyers& destroyers);
    void UpdateEntity(Entity* entity, int elapsedMilliseconds);
    void RunPostLoadStage();
    void RunUnloadStage(bool incremental);
    void ApplyLiveRestores();
    // The entity of a level-file record, placed in the tree; null when it is not kept.
    Entity* CreateFileEntity(const char* record, const Coords& coords, const UniqueId* id, bool restoringState);
    // The ground chunk: an editable terrain is read (false when it fails); other ground is kept.
    bool LoadGround(BinaryReader& chunk, int version);
    // Each false, logged with the chunk and why, for a chunk that cannot be read.
    static bool ReadEntityRecords(BinaryReader& reader, int version, FileEntities& file);
    static bool ReadEntityDataRecords(BinaryReader& reader, std::vector<FileEntityData>& records);
    void CreateFileEntities(const FileEntities& file, bool restoringState);
    // Empties what a failed load read before it failed.
    void DiscardFileParts();
    bool RestoreRecord(BinaryReader& reader);

    Region* region_;
    std::unique_ptr<EntitySpace> space_;
    std::unique_ptr<TerrainBase> terrain_;
    std::unique_ptr<GridRegion> grid_;
    std::unique_ptr<Water> water_;
    PathMesh pathMesh_;
    LevelPathMeshParts pathMeshParts_;
    SectorLayers sectorLayers_;
    std::vector<KeptChunk> keptChunks_;
    std::vector<LiveRestore> liveRestores_;
    bool loaded_ = false;
    bool renderDataLoaded_ = false;
    unsigned int entityCount_ = 0;
    unsigned int preLoadPhase_ = 0;
    bool postLoadCalled_ = false;
    bool postLoadStarted_ = false;
    unsigned int postLoadStage_ = 0;
    bool unloadStarted_ = false;
    unsigned int unloadStage_ = 0;
    LevelNetworkList networkList_;
    unsigned int networkGeneration_ = 0;
};

} // namespace GAME
