#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/EngineApi.h"
#include "core/Frustum.h"
#include "core/Vec2.h"
#include "entities/PathMesh.h"
#include "terrain/Space.h"
#include "world/SectorLayers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Entity;
class Region;

// The content of one region: its entities, filed by their boxes in a loose quad tree, its path
// mesh and sector layers, and the ground and water of its level file. Every position it keeps is
// relative to its region. A region owns at most one level; it creates, loads, updates and
// deletes it.
//
// Threads: the region's loading thread runs Load, RestoreState and LoadRenderData while it holds
// the region's lock, before the level is handed to the main thread; every other operation
// belongs to the main thread.
//
// Ground (terrain or grid) and water come with their own subsystem; until then a level keeps
// the bytes of those chunks as its file held them and writes them back unchanged.
class GAME_API Level {
public:
    using EntitySpace = Space<Entity>;

    explicit Level(Region* region);
    virtual ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    Region* GetRegion() const { return region_; }
    // A level without ground: an entity tree of that half size around the origin; loaded and
    // with its render data.
    void NewSpace(const Vec2& halfSize);
    bool IsLoaded() const { return loaded_; }
    bool HasLoadedRenderData() const { return renderDataLoaded_; }
    bool GetPostLoadCalled() const { return postLoadCalled_; }
    bool IsUnderground() const { return false; }
    // The ground's box; without ground the entity tree's root box; without either the box of
    // half size 100 around the origin.
    ABBox GetBoundingBox() const;
    PathMesh& GetPathMesh() { return pathMesh_; }
    SectorLayers& GetSectorLayers() { return sectorLayers_; }
    const EntitySpace* GetSpace() const { return space_.get(); }
    unsigned int GetNumEntities() const { return entityCount_; }

    // The level file (.lvl): "LVL", a version byte (13 written; 10 to 13 read), then chunks.
    // Save writes through the engine's file system (a new file replaces the old one only once
    // it is complete); false when it cannot be written.
    bool Save(const char* path, bool runTimeTerrain) const;
    // The level in memory, as Save writes it.
    bool SaveToBuffer(BinaryWriter& writer) const;
    // Reads the file through the engine's file system; false when it cannot be opened.
    bool Load(const char* path, bool restoringState);
    // False for no data, a bad magic or version; a chunk that is damaged is skipped and logged.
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

    // The entities a server replicates to this client.
    void AddEntityToNetworkList(Entity* entity);
    void RemoveEntityFromNetworkList(Entity* entity);
    bool IsInNetworkList(const Entity* entity) const;

    // The frame: updates the entities inside the frusta (widened by the entity-update inflation).
    void Update(const Frustum* frusta, unsigned count, int elapsedMilliseconds);
    // Pre-loads the entities inside the frusta, each once in ten calls unless forced.
    void PreLoad(const Frustum* frusta, unsigned count, bool force);
    void PreDeviceReset();
    void PostDeviceReset();
    void ReloadGenerationDependentData() {}

private:
    // The bytes of a chunk the level keeps without reading it.
    struct KeptChunk {
        std::uint32_t id = 0;
        std::vector<std::uint8_t> payload;
    };
    // A saved state to put into a live entity on the main thread (post-load).
    struct LiveRestore {
        unsigned int objectId = 0;
        Coords coords;
        std::vector<std::uint8_t> state;
    };

    void MakeSpace(const ABBox& box);
    void UpdateEntity(Entity* entity, int elapsedMilliseconds);
    void RunPostLoadStage();
    void RunUnloadStage();
    void ApplyLiveRestores();
    // The entity of a level-file record, placed in the tree; null when it is not kept.
    Entity* CreateFileEntity(const char* record, const Coords& coords, const UniqueId* id, bool restoringState);
    void ReadEntities(BinaryReader& reader, int version, bool restoringState, std::vector<Entity*>& created);
    void ReadEntityData(BinaryReader& reader, const std::vector<Entity*>& created);
    bool RestoreRecord(BinaryReader& reader);

    Region* region_;
    std::unique_ptr<EntitySpace> space_;
    PathMesh pathMesh_;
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
    std::vector<Entity*> networkList_;
    unsigned int networkGeneration_ = 0;
};

} // namespace GAME
