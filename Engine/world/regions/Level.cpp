#include "world/regions/Level.h"

#include "core/Engine.h"
#include "core/objects/Name.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "data/database/StringTable.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Entity.h"
#include "entities/pathing/PathFinder.h"
#include "entities/PhysicsEngine.h"
#include "graphics/ConvexGeometry.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "terrain/grid/GridRegion.h"
#include "terrain/mesh/ImpassableData.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainRT.h"
#include "terrain/water/Water.h"
#include "world/coords/WorldVec3.h"
#include "world/World.h"
#include "world/regions/LevelPathMeshBuilder.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace GAME {

namespace {

constexpr char kSourceName[] = "Engine/Level";
constexpr std::uint8_t kWrittenVersion = 13;
constexpr int kOldestVersion = 10;
// From this version the ground chunk begins with the kind of its ground.
constexpr int kGroundKindVersion = 11;

enum GroundKind : std::uint32_t {
    GROUND_EDITABLE_TERRAIN = 0,
    GROUND_GRID_REGION = 1,
    GROUND_RUN_TIME_TERRAIN = 2,
};

enum LevelChunk : std::uint32_t {
    CHUNK_IMPASSABLE = 3,
    CHUNK_ENTITIES = 5,
    CHUNK_GROUND = 6,
    CHUNK_WATER = 9,
    CHUNK_PATH_MESH = 10,
    CHUNK_ENTITY_DATA = 20,
    CHUNK_SECTOR_LAYERS = 23,
};

// A level-file entity record: name index and the twelve coordinate floats; from version 12 a
// unique-id flag follows.
constexpr std::size_t kEntityRecordBytes = 4 + 48;

bool IsClient()
{
    return gEngine != nullptr && gEngine->IsNetworkClient();
}

bool IsServer()
{
    return gEngine != nullptr && gEngine->IsNetworkServer();
}

bool IsEditor()
{
    return gEngine != nullptr && gEngine->IsEditorMode();
}

bool IsFinite(const Coords& c)
{
    return c.xAxis.IsFinite() && c.yAxis.IsFinite() && c.zAxis.IsFinite() && c.origin.IsFinite();
}

void Destroy(Entity* entity, int line)
{
    ObjectManager::Get()->DestroyObjectEx(entity, kSourceName, line);
}

// What the log calls a chunk.
const char* ChunkName(std::uint32_t id)
{
    switch (id) {
    case CHUNK_IMPASSABLE:
        return "impassable cells";
    case CHUNK_ENTITIES:
        return "entities";
    case CHUNK_GROUND:
        return "ground";
    case CHUNK_WATER:
        return "water";
    case CHUNK_PATH_MESH:
        return "path mesh";
    case CHUNK_ENTITY_DATA:
        return "entity data";
    case CHUNK_SECTOR_LAYERS:
        return "sector layers";
    default:
        return "unknown";
    }
}

// The impassable cells' chunk with its flags as the terrain now has them, since the terrain
// took them over; the rest of the chunk (the path layer's buffers) as it came.
std::vector<std::uint8_t> WithTerrainFlags(std::vector<std::uint8_t> payload, const Terrain& terrain)
{
    BinaryReader header(payload.data(), payload.size());
    header.ReadUInt32(); // version
    const std::uint32_t x = header.ReadUInt32();
    header.ReadUInt32(); // y
    const std::uint32_t z = header.ReadUInt32();
    const std::uint64_t cells = std::min<std::uint64_t>(header.ReadUInt32(), std::uint64_t(x) * z);
    if (header.HasFailed() || cells > header.GetRemaining())
        return payload;
    for (std::uint64_t i = 0; i < cells; ++i)
        payload[header.Tell() + i] = terrain.IsImpassable(int(i % x), int(i / x)) ? 1 : 0;
    return payload;
}

} // namespace

// The entity chunk is read whole, and checked, before any entity is made: a damaged chunk makes
// nothing. Its records fill it exactly.
bool Level::ReadEntityRecords(BinaryReader& reader, int version, FileEntities& file)
{
    if (!StringTable::ReadStrings(reader, file.names)) {
        LogMessage(LOG_ERROR, "Level chunk 5 (entities): the record-name table is damaged");
        return false;
    }
    const bool hasIds = version >= 12;
    const std::uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Level chunk 5 (entities) ends before its entity count");
        return false;
    }
    const std::size_t leastRecordBytes = kEntityRecordBytes + (hasIds ? 4 : 0);
    if (count > reader.GetRemaining() / leastRecordBytes) {
        LogMessage(LOG_ERROR, "Level chunk 5 (entities) lists %u entities but holds fewer", count);
        return false;
    }
    file.records.resize(count);
    for (FileEntity& record : file.records) {
        record.nameIndex = reader.ReadUInt32();
        record.coords = reader.ReadCoords();
        record.hasId = hasIds && reader.ReadUInt32() != 0;
        if (record.hasId)
            record.id = reader.ReadUniqueId();
    }
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Level chunk 5 (entities): the records of its %u entities end early", count);
        return false;
    }
    if (reader.GetRemaining() != 0) {
        LogMessage(LOG_ERROR, "Level chunk 5 (entities) holds %zu bytes past its %u entities", reader.GetRemaining(),
                   count);
        return false;
    }
    return true;
}

bool Level::ReadEntityDataRecords(BinaryReader& reader, std::vector<FileEntityData>& records)
{
    while (reader.GetRemaining() > 0) {
        if (reader.GetRemaining() < 8) {
            LogMessage(LOG_ERROR, "Level chunk 20 (entity data) ends inside a record header");
            return false;
        }
        const std::uint32_t index = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        if (size > reader.GetRemaining()) {
            LogMessage(LOG_ERROR, "Level chunk 20 (entity data): the record of entity %u runs past the chunk", index);
            return false;
        }
        records.push_back({index, reader.GetData() + reader.Tell(), size});
        reader.Seek(reader.Tell() + size);
    }
    return true;
}

Level::Level(Region* region) : region_(region) {}

Level::~Level() = default;

void Level::SetRegion(Region* region)
{
    region_ = region;
    std::vector<Entity*> entities;
    GetAllEntities(entities);
    for (Entity* entity : entities)
        entity->SetCoords(WorldCoords(region_, entity->GetCoords().GetRegionCoords()));
}

void Level::MakeSpace(const ABBox& box)
{
    // A level without ground has no extent of its own (its box is a fixed default 100 units
    // from the origin), while its entities stand all over its region: a tree of that box would
    // keep every entity beyond it in the root, where every walk of the level tests each one. Its
    // tree covers its region's box instead.
    if (!HasGround() && region_ != nullptr) {
        const ABBox& over = region_->GetBoundingBox();
        const float half = std::max(over.extents.x, over.extents.z);
        space_ = std::make_unique<EntitySpace>(Vec2(over.center.x, over.center.z), Vec2(half, half));
        return;
    }
    const float half = std::max(box.extents.x, box.extents.z);
    space_ = std::make_unique<EntitySpace>(Vec2(box.extents.x, box.extents.z), Vec2(half, half));
}

void Level::NewSpace(const Vec2& halfSize)
{
    space_ = std::make_unique<EntitySpace>(Vec2(0.0f, 0.0f), halfSize);
    loaded_ = true;
    renderDataLoaded_ = true;
}

ABBox Level::GetBoundingBox() const
{
    if (terrain_ != nullptr) {
        ABBox box = terrain_->GetBoundingBox();
        box.extents.y += 30.0f;
        return box;
    }
    if (grid_ != nullptr)
        return grid_->GetBoundingBox();
    if (space_ != nullptr)
        return space_->GetRoot().GetBox();
    return ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f));
}

void Level::SetTerrain(std::unique_ptr<TerrainBase> terrain)
{
    terrain_ = std::move(terrain);
    if (terrain_ != nullptr)
        grid_.reset();
    sectorLayers_.SetHeightCallbacks(terrain_.get(), grid_.get());
}

void Level::SetGridRegion(std::unique_ptr<GridRegion> grid)
{
    grid_ = std::move(grid);
    if (grid_ != nullptr)
        terrain_.reset();
    sectorLayers_.SetHeightCallbacks(terrain_.get(), grid_.get());
}

bool Level::NewTerrain(unsigned int numX, unsigned int numY)
{
    // A size the level file's loader refuses leaves the level as it was.
    if (!Terrain::IsLoadableSize(numX, numY)) {
        LogMessage(LOG_ERROR, "A terrain of %u by %u cells is refused: each side must be a power of two", numX, numY);
        return false;
    }
    Unload(false);
    // Nothing of the old level stays, its sector records included.
    sectorLayers_ = SectorLayers();
    auto terrain = std::make_unique<Terrain>(region_);
    terrain->New(numX, numY);
    SetTerrain(std::move(terrain));
    // One layer cell per terrain cell, the size ResizeSectorLayers keeps, so that painting the
    // last row and column works and a later resize finds nothing to clear.
    sectorLayers_.Initialize(int(numX), int(numY));
    const float width = float(numX);
    const float depth = float(numY);
    const float half = std::max(width, depth) * 0.5f;
    space_ = std::make_unique<EntitySpace>(Vec2(width * 0.5f, depth * 0.5f), Vec2(half, half));
    loaded_ = true;
    renderDataLoaded_ = true;
    postLoadCalled_ = true;
    return true;
}

bool Level::NewGrid(int x, int y, int z)
{
    // A size the grid refuses leaves the level as it was.
    auto grid = std::make_unique<GridRegion>(region_);
    if (!grid->Resize(x, y, z))
        return false;
    Unload(false);
    const Vec3 spacing = grid->GetCellSpacing();
    const float width = float(x) * spacing.x;
    const float depth = float(z) * spacing.z;
    SetGridRegion(std::move(grid));
    sectorLayers_.Initialize(int(width), int(depth));
    const float half = std::max(width, depth) * 0.5f;
    space_ = std::make_unique<EntitySpace>(Vec2(width * 0.5f, depth * 0.5f), Vec2(half, half));
    loaded_ = true;
    renderDataLoaded_ = true;
    postLoadCalled_ = true;
    return true;
}

bool Level::ResizeGrid(int x, int y, int z)
{
    if (grid_ == nullptr)
        return false;
    const int floors = grid_->GetYNumCells();
    if (!grid_->Resize(x, y, z))
        return false;
    if (region_ != nullptr)
        region_->UpdateBoundingBox();
    const Vec3 spacing = grid_->GetCellSpacing();
    if (y > floors) {
        // New floors come at the bottom: what stood on the old ones goes up with them.
        const Vec3 lift(0.0f, float(int(float(y - floors) * spacing.y)), 0.0f);
        std::vector<Entity*> entities;
        GetAllEntities(entities);
        for (Entity* entity : entities) {
            Coords coords = entity->GetCoords().GetRegionCoords();
            coords.origin += lift;
            World* world = region_ != nullptr ? region_->GetWorld() : nullptr;
            if (world != nullptr)
                world->SetCoords(entity, WorldCoords(region_, coords));
            else
                MoveEntity(entity, coords);
        }
    }
    sectorLayers_.Initialize(int(float(x) * spacing.x), int(float(z) * spacing.z));
    return true;
}

void Level::ResizeSectorLayers()
{
    int width = 0;
    int height = 0;
    if (terrain_ != nullptr) {
        width = std::max(int(terrain_->GetNumXSamples()) - 1, 0);
        height = std::max(int(terrain_->GetNumYSamples()) - 1, 0);
    } else if (grid_ != nullptr) {
        const Vec3 spacing = grid_->GetCellSpacing();
        width = int(float(grid_->GetXNumCells()) * spacing.x);
        height = int(float(grid_->GetZNumCells()) * spacing.z);
    } else {
        return;
    }
    if (sectorLayers_.IsInitialized() && int(sectorLayers_.GetWidth()) == width &&
        int(sectorLayers_.GetHeight()) == height)
        return;
    sectorLayers_.Initialize(width, height);
}

void Level::SetWater(std::unique_ptr<Water> water)
{
    water_ = std::move(water);
}

Water* Level::NewWater()
{
    // The water's cells are the ground's: the terrain's cells, else the grid's extent.
    unsigned int width = 0;
    unsigned int depth = 0;
    if (terrain_ != nullptr) {
        width = terrain_->GetNumXSamples() > 0 ? terrain_->GetNumXSamples() - 1 : 0;
        depth = terrain_->GetNumYSamples() > 0 ? terrain_->GetNumYSamples() - 1 : 0;
    } else if (grid_ != nullptr) {
        const ABBox box = grid_->GetBoundingBox();
        width = static_cast<unsigned int>(std::max(int(2.0f * box.extents.x), 0));
        depth = static_cast<unsigned int>(std::max(int(2.0f * box.extents.z), 0));
    }
    water_.reset();
    water_ = std::make_unique<Water>(region_);
    water_->Initialize(width, depth, terrain_.get(), grid_.get());
    return water_.get();
}

// ---------------------------------------------------------------------------------------------
// Entities

bool Level::AddEntity(Entity* entity, const Coords& coords)
{
    if (entity == nullptr || space_ == nullptr)
        return false;
    entity->SetCoords(WorldCoords(region_, coords));
    entity->UpdateBoundingBox();
    space_->AddObject(entity);
    ++entityCount_;
    entity->OnAddToLevel(this);
    return true;
}

void Level::RemoveEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    entity->OnRemoveFromLevel(this);
    if (entity->IsInSpace() && space_ != nullptr) {
        space_->RemoveObject(entity);
        --entityCount_;
    }
    entity->SetCoords(WorldCoords());
}

void Level::MoveEntity(Entity* entity, const Coords& coords)
{
    if (entity == nullptr)
        return;
    entity->SetCoords(WorldCoords(region_, coords));
    entity->UpdateBoundingBox();
    if (space_ != nullptr)
        space_->UpdateObject(entity);
    entity->OnMoveInLevel(this);
}

bool Level::HasEntity(const Entity& entity) const
{
    std::vector<Entity*> entities;
    GetAllEntities(entities);
    return std::any_of(entities.begin(), entities.end(), [&](const Entity* e) {
        return std::strcmp(e->GetObjectName(), entity.GetObjectName()) == 0;
    });
}

void Level::GetAllEntities(std::vector<Entity*>& entities) const
{
    if (space_ != nullptr)
        space_->GetAllObjects(entities);
}

void Level::GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum* frusta, unsigned count, bool exact,
                                 std::vector<bool>* firstFlags) const
{
    if (space_ != nullptr)
        space_->GetObjectsInFrustum(entities, frusta, count, exact, firstFlags);
}

void Level::AddEntityToNetworkList(Entity* entity)
{
    if (entity == nullptr)
        return;
    const bool added = networkList_.Add(entity);
    const char* name = entity->GetObjectName();
    if (std::strcmp(name, "Records/Creature/PC/FemalePC01.dbr") == 0 ||
        std::strcmp(name, "Records/Creature/PC/MalePC01.dbr") == 0) {
        if (!added)
            LogMessage(LOG_WARNING, "Level: Player %d added to NetworkUpdateList more than once!.", entity->GetObjectId());
        else
            LogMessage(LOG_WARNING, "Level: Player %d added to NetworkUpdateList.", entity->GetObjectId());
    }
}

void Level::RemoveEntityFromNetworkList(Entity* entity)
{
    networkList_.Remove(entity);
}

bool Level::IsInNetworkList(const Entity* entity) const
{
    return networkList_.Contains(entity);
}

bool Level::DestroyAllEntities(int max)
{
    if (space_ == nullptr)
        return true;
    const Destroyers destroyers;
    if (max < 0) {
        DestroyEveryEntity(destroyers);
        return true;
    }
    // Each entity is taken from the front of the tree as the one before it leaves, so a batch
    // costs its own entities and not a walk over the whole level.
    int destroyed = 0;
    for (; destroyed < max; ++destroyed) {
        Entity* entity = space_->GetFirstObject();
        if (entity == nullptr)
            break;
        DestroyEntity(entity, destroyers, true);
    }
    return destroyed == 0;
}

void Level::DestroyEveryEntity(const Destroyers& destroyers)
{
    // The tree is emptied at once and its entities destroyed in the order of their addresses,
    // which is close to the order they were made in: each is met next to the one before it, not
    // at a random place of a large level; and as the object manager deletes the last queued
    // first, their memory goes back from the top of the heap down, in small steps. Entities
    // that the destroyed ones add meanwhile are taken on the next round.
    std::vector<Entity*> entities;
    entities.reserve(entityCount_);
    for (;;) {
        entities.clear();
        space_->TakeAllObjects(entities);
        if (entities.empty())
            return;
        entityCount_ -= static_cast<unsigned int>(entities.size());
        std::sort(entities.begin(), entities.end(), std::less<>());
        ObjectManager& objects = *ObjectManager::Get();
        objects.ReserveDestroyed(entities.size());
        // The object manager's tables are spread over memory, and a large level's entities do
        // not stay in the caches: both are fetched a few blocks ahead, so that the unload waits
        // on memory once a block rather than once an entity.
        constexpr std::size_t kBlock = 16;
        const std::size_t count = entities.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i % kBlock == 0) {
                for (std::size_t j = i + 2 * kBlock; j < std::min(count, i + 3 * kBlock); ++j)
                    __builtin_prefetch(entities[j]);
                const Object* next[kBlock];
                std::size_t n = 0;
                for (std::size_t j = i + kBlock; j < std::min(count, i + 2 * kBlock); ++j)
                    next[n++] = entities[j];
                objects.PrefetchForDestroy(next, n);
            }
            DestroyEntity(entities[i], destroyers, false);
        }
        // The replication list loses them in one pass rather than a look-up each.
        networkList_.RemoveSorted(entities);
    }
}

Level::Destroyers::Destroyers()
    : clients(gEngine != nullptr ? gEngine->GetNetworkEntityList() : nullptr),
      physics(gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr)
{
}

void Level::DestroyEntity(Entity* entity, const Destroyers& destroyers, bool leaveNetworkList)
{
    if (destroyers.clients != nullptr && destroyers.clients->DoesEntityExistOnAnyClient(entity)) {
        LogMessage(LOG_ERROR, "Level destroying entity on client list: '%s' (%i)", entity->GetObjectName(),
                   static_cast<int>(entity->GetObjectId()));
        destroyers.clients->RemoveEntityFromAllClients(entity);
    }
    entity->OnRemoveFromLevel(this);
    // An entity of the tree leaves it here; one taken with the whole tree is already out.
    if (entity->IsInSpace()) {
        space_->RemoveObject(entity);
        --entityCount_;
    }
    // A destroyed entity must not stay in the replication list either.
    if (leaveNetworkList)
        RemoveEntityFromNetworkList(entity);
    entity->SetCoords(WorldCoords());
    if (destroyers.physics != nullptr)
        destroyers.physics->RemoveEntityFromSimulation(entity);
    entity->MarkUnloadedWithLevel();
    Destroy(entity, __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Frame

void Level::UpdateEntity(Entity* entity, int elapsedMilliseconds)
{
    if (!entity->HasDoneInitialUpdate())
        entity->InitialUpdate();
    const Vec3 before = entity->GetRegionBoundingBox().extents;
    entity->Update(elapsedMilliseconds);
    if (!entity->IsInSpace())
        return;
    const Vec3 change = (entity->GetRegionBoundingBox().extents - before).Abs();
    if (change.x <= 1.0f && change.y <= 1.0f && change.z <= 1.0f)
        return;
    Region* region = entity->GetRegion();
    Level* level = region == region_ ? this : (region != nullptr ? region->GetLevelPtr() : nullptr);
    if (level != nullptr && level->space_ != nullptr)
        level->space_->UpdateObject(entity);
}

void Level::Update(const Frustum* frusta, unsigned count, int elapsedMilliseconds)
{
    if (terrain_ != nullptr)
        terrain_->Update(frusta, count, elapsedMilliseconds);
    if (grid_ != nullptr)
        grid_->Update(frusta, count, elapsedMilliseconds);
    if (water_ != nullptr)
        water_->Update(elapsedMilliseconds);
    if (elapsedMilliseconds < 1 || space_ == nullptr)
        return;
    std::vector<Frustum> widened(count);
    for (unsigned i = 0; i < count; ++i)
        frusta[i].GetExpanded(Engine::GetEntityUpdateInflation(), widened[i]);
    std::vector<Entity*> gathered;
    space_->GetObjectsInFrustum(gathered, widened.data(), count, false, nullptr);

    const bool client = IsClient();
    std::vector<Entity*> spawnedInView;
    for (Entity* entity : gathered) {
        if (!entity->IsInWorld())
            continue;
        if (client && entity->ShouldServerSpawn()) {
            entity->Activate(true);
            spawnedInView.push_back(entity);
            continue;
        }
        UpdateEntity(entity, elapsedMilliseconds);
    }
    if (!client)
        return;

    for (Entity* entity : networkList_.GetEntities()) {
        if (entity->IsActivated())
            UpdateEntity(entity, elapsedMilliseconds);
    }
    const NetworkControllerBase* controller = gEngine->GetNetworkController();
    if (controller == nullptr)
        return;
    const unsigned int generation = controller->GetReplicationGeneration();
    if (generation <= networkGeneration_)
        return;
    std::sort(spawnedInView.begin(), spawnedInView.end());
    for (Entity* entity : networkList_.GetEntities()) {
        if (entity->IsActivated() && !std::binary_search(spawnedInView.begin(), spawnedInView.end(), entity))
            entity->Activate(false);
    }
    networkGeneration_ = generation;
}

void Level::PreLoad(const Frustum* frusta, unsigned count, bool force)
{
    if (terrain_ != nullptr)
        terrain_->PreLoad(frusta, count);
    if (space_ == nullptr)
        return;
    std::vector<Entity*> entities;
    std::vector<bool> inFirst;
    space_->GetObjectsInFrustum(entities, frusta, count, false, &inFirst);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        Entity* entity = entities[i];
        const bool inView = i < inFirst.size() && inFirst[i];
        if (inView)
            entity->SetInRenderPreLoadFrustum();
        if (force || entity->GetObjectId() % 10 == preLoadPhase_)
            entity->PreLoad(inView);
    }
    if (!force)
        preLoadPhase_ = (preLoadPhase_ + 1) % 10;
}

void Level::PreDeviceReset()
{
    if (terrain_ != nullptr)
        terrain_->PreDeviceReset();
    if (water_ != nullptr)
        water_->PreDeviceReset();
}

void Level::PostDeviceReset()
{
    if (terrain_ != nullptr)
        terrain_->PostDeviceReset();
    if (water_ != nullptr)
        water_->PostDeviceReset();
    std::vector<Entity*> entities;
    GetAllEntities(entities);
    for (Entity* entity : entities)
        entity->SetCoords(entity->GetCoords());
}

void Level::ReloadGenerationDependentData()
{
    if (terrain_ != nullptr)
        terrain_->ReloadGenerationDependentData();
}

// ---------------------------------------------------------------------------------------------
// Staged passes

void Level::RunPostLoadStage()
{
    switch (postLoadStage_++) {
    case 0:
        if (pathMesh_.HasMesh())
            PathFinder::Get()->AddMesh(&pathMesh_);
        break;
    case 1:
        if (grid_ != nullptr)
            grid_->PostLoad();
        break;
    case 2: {
        ApplyLiveRestores();
        std::vector<Entity*> entities;
        GetAllEntities(entities);
        for (Entity* entity : entities)
            entity->OnAddToLevel(this);
        break;
    }
    case 3:
        // Tiles made while the level loaded only queued the rectangles they cover: the editor
        // shows the level with them applied from its first frame.
        if (IsEditor()) {
            if (Terrain* terrain = GetEditableTerrain())
                terrain->ProcessDirtyRects();
        }
        break;
    default:
        postLoadCalled_ = true;
        break;
    }
}

bool Level::PostLoad(bool incremental)
{
    if (postLoadCalled_)
        return true;
    postLoadStarted_ = true;
    if (incremental) {
        RunPostLoadStage();
        return postLoadCalled_;
    }
    while (!postLoadCalled_)
        RunPostLoadStage();
    return true;
}

void Level::RunUnloadStage(bool incremental)
{
    switch (unloadStage_) {
    case 0:
        // A streaming unload spreads the entities over frames, eight a call; a whole unload
        // takes them all at once.
        if (DestroyAllEntities(incremental ? 8 : -1))
            ++unloadStage_;
        break;
    case 1:
        if (PathFinder::HasInstantiated())
            PathFinder::Get()->RemoveMesh(&pathMesh_);
        pathMesh_.Clear();
        ++unloadStage_;
        break;
    default:
        space_.reset();
        terrain_.reset();
        grid_.reset();
        water_.reset();
        keptChunks_.clear();
        liveRestores_.clear();
        loaded_ = false;
        renderDataLoaded_ = false;
        entityCount_ = 0;
        unloadStarted_ = false;
        unloadStage_ = 0;
        // A level loaded again into this object needs its post-load pass again.
        postLoadCalled_ = false;
        postLoadStarted_ = false;
        postLoadStage_ = 0;
        break;
    }
}

bool Level::Unload(bool incremental)
{
    if (!loaded_)
        return true;
    unloadStarted_ = true;
    if (incremental) {
        RunUnloadStage(true);
        return !loaded_;
    }
    while (loaded_)
        RunUnloadStage(false);
    return true;
}

bool Level::LoadRenderData()
{
    if (terrain_ != nullptr && !renderDataLoaded_)
        terrain_->LoadRenderData();
    renderDataLoaded_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Level file

bool Level::Save(const char* path, bool runTimeTerrain) const
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    if (path == nullptr || files == nullptr)
        return false;
    BinaryWriter writer(1024);
    if (!SaveToBuffer(writer, runTimeTerrain)) {
        LogMessage(LOG_ERROR, "Could not build level file %s", path);
        return false;
    }
    File* file = files->OpenFile(path, FILE_MODE_WRITE);
    if (file == nullptr) {
        LogMessage(LOG_ERROR, "Could not open level file %s for writing", path);
        return false;
    }
    bool written = file->Write(0, writer.GetBuffer(), static_cast<std::uint32_t>(writer.GetSize()));
    written = files->CloseFile(file) && written;
    if (!written)
        LogMessage(LOG_ERROR, "Could not write level file %s", path);
    return written;
}

bool Level::SaveToBuffer(BinaryWriter& writer, bool runTimeTerrain) const
{
    std::vector<Entity*> entities;
    GetAllEntities(entities);
    StringTable names;
    for (const Entity* entity : entities)
        names.Add(entity->GetObjectName());

    writer.WriteBytes("LVL", 3);
    writer.WriteUInt8(kWrittenVersion);

    writer.BeginBlock(CHUNK_ENTITIES);
    names.Write(writer);
    writer.WriteUInt32(static_cast<std::uint32_t>(entities.size()));
    for (Entity* entity : entities) {
        writer.WriteUInt32(static_cast<std::uint32_t>(names.Find(entity->GetObjectName())));
        writer.WriteCoords(entity->GetCoords().GetRegionCoords());
        writer.WriteBool(entity->HasUniqueID());
        if (entity->HasUniqueID())
            writer.WriteUniqueId(entity->GetUniqueID());
    }
    writer.EndBlock();

    writer.BeginBlock(CHUNK_ENTITY_DATA);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        BinaryWriter data(1024);
        entities[i]->Write(data);
        if (data.GetSize() == 0)
            continue;
        writer.WriteUInt32(static_cast<std::uint32_t>(i));
        writer.WriteUInt32(static_cast<std::uint32_t>(data.GetSize()));
        writer.WriteBytes(data.GetBuffer(), data.GetSize());
    }
    writer.EndBlock();

    // The ground chunk is always there, empty for a level without ground.
    const auto kept = [this](std::uint32_t id) -> const KeptChunk* {
        for (const KeptChunk& chunk : keptChunks_)
            if (chunk.id == id)
                return &chunk;
        return nullptr;
    };
    writer.BeginBlock(CHUNK_GROUND);
    const auto* terrain = dynamic_cast<const Terrain*>(terrain_.get());
    if (terrain != nullptr && terrain->GetNumXSamples() >= 2 && terrain->GetNumYSamples() >= 2) {
        // A terrain that would not load again would take the whole level with it.
        if (!terrain->IsSavable()) {
            LogMessage(LOG_ERROR, "Level chunk 6 (ground): the terrain would not load again; the level is not written");
            return false;
        }
        writer.WriteUInt32(runTimeTerrain ? GROUND_RUN_TIME_TERRAIN : GROUND_EDITABLE_TERRAIN);
        if (runTimeTerrain)
            terrain->SaveRunTimeFormat(writer);
        else
            terrain->Save(writer);
    } else if (grid_ != nullptr) {
        writer.WriteUInt32(GROUND_GRID_REGION);
        grid_->Save(writer);
    } else if (const KeptChunk* ground = kept(CHUNK_GROUND)) {
        writer.WriteBytes(ground->payload.data(), ground->payload.size());
    }
    writer.EndBlock();
    if (water_ != nullptr) {
        writer.BeginBlock(CHUNK_WATER);
        water_->Save(writer);
        writer.EndBlock();
    } else if (const KeptChunk* water = kept(CHUNK_WATER)) {
        writer.BeginBlock(CHUNK_WATER);
        writer.WriteBytes(water->payload.data(), water->payload.size());
        writer.EndBlock();
    }
    if (pathMesh_.HasMesh()) {
        writer.BeginBlock(CHUNK_PATH_MESH);
        pathMesh_.Save(writer);
        writer.EndBlock();
    } else if (const KeptChunk* mesh = kept(CHUNK_PATH_MESH)) {
        writer.BeginBlock(CHUNK_PATH_MESH);
        writer.WriteBytes(mesh->payload.data(), mesh->payload.size());
        writer.EndBlock();
    }
    // The chunks the level carries without reading them, as they came and in file order; the
    // sector layers stay the last chunk, which tells a whole file from one cut at a chunk's end.
    for (const KeptChunk& chunk : keptChunks_) {
        // Ground, water and path mesh have their places above; a kept copy goes there once.
        if (chunk.id == CHUNK_GROUND || chunk.id == CHUNK_WATER || chunk.id == CHUNK_PATH_MESH)
            continue;
        writer.BeginBlock(chunk.id);
        if (chunk.flagsFromTerrain && terrain != nullptr) {
            const std::vector<std::uint8_t> payload = WithTerrainFlags(chunk.payload, *terrain);
            writer.WriteBytes(payload.data(), payload.size());
        } else {
            writer.WriteBytes(chunk.payload.data(), chunk.payload.size());
        }
        writer.EndBlock();
    }
    writer.BeginBlock(CHUNK_SECTOR_LAYERS);
    sectorLayers_.Save(writer);
    writer.EndBlock();
    return !writer.HasFailed();
}

bool Level::Load(const char* path, bool restoringState)
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    if (path == nullptr || files == nullptr)
        return false;
    File* file = files->OpenFile(path, FILE_MODE_READ);
    if (file == nullptr)
        return false;
    const void* data = file->Lock();
    const bool loaded = Load(data, file->GetLength(), restoringState);
    if (data != nullptr)
        file->Unlock();
    files->CloseFile(file);
    return loaded;
}

bool Level::Load(const void* data, std::size_t size, bool restoringState)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || size < 4 || std::memcmp(bytes, "LVL", 3) != 0) {
        LogMessage(LOG_ERROR, "Not a level file");
        return false;
    }
    const int version = static_cast<std::int8_t>(bytes[3]);
    if (version < kOldestVersion || version > kWrittenVersion) {
        LogMessage(LOG_ERROR, "Level file version %d cannot be read", version);
        return false;
    }
    // A level that fails keeps nothing of what it read before the failure.
    const auto fail = [this] {
        DiscardFileParts();
        return false;
    };

    // Every chunk is read through a reader of its own bounded by its size, and the walk always
    // resumes at the chunk's end. The entity chunks are only found here: their entities are made
    // once the whole file has been checked and the level's box is known.
    BinaryReader walk(bytes + 4, size - 4);
    const std::uint8_t* entities = nullptr;
    std::size_t entitiesSize = 0;
    const std::uint8_t* entityData = nullptr;
    std::size_t entityDataSize = 0;
    bool hasGround = false;
    bool hasSectorLayers = false;
    ImpassableData impassable;
    std::size_t impassableChunk = SIZE_MAX; // its entry in the kept chunks
    while (walk.GetRemaining() > 0) {
        if (walk.GetRemaining() < 8) {
            LogMessage(LOG_ERROR, "The level file ends inside a chunk header (%zu bytes)", walk.GetRemaining());
            return fail();
        }
        const std::uint32_t id = walk.ReadUInt32();
        const std::uint32_t chunkSize = walk.ReadUInt32();
        if (chunkSize > walk.GetRemaining()) {
            LogMessage(LOG_ERROR, "Level chunk %u (%s) of %u bytes runs past the end of the file", id, ChunkName(id),
                       chunkSize);
            return fail();
        }
        const std::uint8_t* payload = walk.GetData() + walk.Tell();
        BinaryReader chunk(payload, chunkSize);
        switch (id) {
        case CHUNK_ENTITIES:
            entities = payload;
            entitiesSize = chunkSize;
            break;
        case CHUNK_ENTITY_DATA:
            entityData = payload;
            entityDataSize = chunkSize;
            break;
        case CHUNK_PATH_MESH:
            // A mesh that does not load is kept as it was, to be written back unchanged.
            if (!pathMesh_.Load(chunk)) {
                LogMessage(LOG_WARNING, "Error loading path mesh");
                keptChunks_.push_back({id, {payload, payload + chunkSize}});
            }
            break;
        case CHUNK_GROUND:
            if (!LoadGround(chunk, version))
                return fail();
            hasGround = true;
            break;
        case CHUNK_WATER:
            // Water that does not load (damaged, or no render device to hold it) is kept as it
            // came, to be written back unchanged. So is water that leaves bytes of its chunk
            // unread: its counts do not match what it holds, and saving what was read would
            // lose the rest.
            if (const bool read = NewWater()->Load(chunk); !read || chunk.GetRemaining() != 0) {
                if (read)
                    LogMessage(LOG_WARNING, "Level chunk 9 (water) holds %zu bytes past its water", chunk.GetRemaining());
                LogMessage(LOG_WARNING, "Level chunk 9 (water) of %u bytes is kept unread", chunkSize);
                water_.reset();
                keptChunks_.push_back({id, {payload, payload + chunkSize}});
            }
            break;
        case CHUNK_IMPASSABLE:
            // Kept as it came until the cells reach an editable terrain; damaged, only kept.
            impassableChunk = SIZE_MAX;
            if (impassable.Load(chunk))
                impassableChunk = keptChunks_.size();
            else
                LogMessage(LOG_WARNING, "Level chunk 3 (impassable cells) of %u bytes cannot be read; it is kept unread",
                           chunkSize);
            keptChunks_.push_back({id, {payload, payload + chunkSize}});
            break;
        case CHUNK_SECTOR_LAYERS:
            if (!sectorLayers_.Load(chunk) || chunk.GetRemaining() != 0)
                LogMessage(LOG_WARNING, "Sector layers of the level do not fill their chunk");
            hasSectorLayers = true;
            break;
        default:
            // Chunks of kinds this level does not know go back into the file as they came.
            keptChunks_.push_back({id, {payload, payload + chunkSize}});
            break;
        }
        walk.Seek(walk.Tell() + chunkSize);
    }
    // Every level file holds its entities and ground, and the current version ends with its
    // sector layers: a file without one of them was cut at a chunk's end.
    std::uint32_t missing = 0;
    if (entities == nullptr)
        missing = CHUNK_ENTITIES;
    else if (!hasGround)
        missing = CHUNK_GROUND;
    else if (!hasSectorLayers && version == kWrittenVersion)
        missing = CHUNK_SECTOR_LAYERS;
    if (missing != 0) {
        LogMessage(LOG_ERROR, "The level file has no chunk %u (%s)", missing, ChunkName(missing));
        return fail();
    }
    FileEntities fileEntities;
    BinaryReader entityReader(entities, entitiesSize);
    if (!ReadEntityRecords(entityReader, version, fileEntities))
        return fail();
    if (entityData != nullptr) {
        BinaryReader dataReader(entityData, entityDataSize);
        if (!ReadEntityDataRecords(dataReader, fileEntities.data))
            return fail();
    }

    const ABBox box = GetBoundingBox();
    // Layers without cells (a generated level stores them so) take the level's size: they hold
    // nothing that resizing could lose.
    if (!sectorLayers_.IsInitialized() || sectorLayers_.GetWidth() == 0)
        sectorLayers_.Initialize(int(2.0f * box.extents.x), int(2.0f * box.extents.z));
    MakeSpace(box);
    CreateFileEntities(fileEntities, restoringState);
    // The editor applies what the tiles queue in post-load stage 3, on the main thread.
    Terrain* editable = GetEditableTerrain();
    if (impassableChunk < keptChunks_.size() && editable != nullptr && editable->SetImpassableData(impassable)) {
        // The terrain's chunk holds the flags from now on; the path layer's buffers, when there
        // are any, stay with the chunk.
        bool buffers = impassable.GetTokBufferLength() > 0;
        for (int i = 0; i < ImpassableData::kNumBufferSlots; ++i)
            buffers = buffers || impassable.GetPathBufferLength(i) > 0 || impassable.GetCollisionBufferLength(i) > 0;
        if (buffers)
            keptChunks_[impassableChunk].flagsFromTerrain = true;
        else
            keptChunks_.erase(keptChunks_.begin() + std::ptrdiff_t(impassableChunk));
    }
    sectorLayers_.SetHeightCallbacks(terrain_.get(), grid_.get());
    loaded_ = true;
    return true;
}

void Level::DiscardFileParts()
{
    terrain_.reset();
    grid_.reset();
    water_.reset();
    keptChunks_.clear();
    pathMesh_.Clear();
    sectorLayers_.Destroy();
}

bool Level::LoadGround(BinaryReader& chunk, int version)
{
    if (chunk.GetSize() == 0)
        return true; // a level without ground
    const std::uint32_t kind = version >= kGroundKindVersion ? chunk.ReadUInt32() : GROUND_EDITABLE_TERRAIN;
    if (chunk.HasFailed()) {
        LogMessage(LOG_ERROR, "Level chunk 6 (ground) of %zu bytes is too short for its kind", chunk.GetSize());
        return false;
    }
    if (kind == GROUND_EDITABLE_TERRAIN) {
        auto terrain = std::make_unique<Terrain>(region_);
        if (!terrain->Load(chunk, version)) {
            LogMessage(LOG_ERROR, "Level chunk 6 (ground): the terrain could not be loaded");
            return false;
        }
        if (chunk.GetRemaining() != 0)
            LogMessage(LOG_WARNING, "Level chunk 6 (ground): the terrain leaves %zu bytes of its chunk unread",
                       chunk.GetRemaining());
        SetTerrain(std::move(terrain));
        return true;
    }
    if (kind == GROUND_RUN_TIME_TERRAIN) {
        auto terrain = std::make_unique<TerrainRT>(region_);
        if (!terrain->Load(chunk, version)) {
            LogMessage(LOG_ERROR, "Level chunk 6 (ground): the run-time terrain could not be loaded");
            return false;
        }
        SetTerrain(std::move(terrain));
        // The run-time form is never written from the terrain: a save writes the chunk back as
        // it was read.
        keptChunks_.push_back({CHUNK_GROUND, {chunk.GetData(), chunk.GetData() + chunk.GetSize()}});
        return true;
    }
    if (kind == GROUND_GRID_REGION) {
        BinaryReader payload(chunk.GetData() + chunk.Tell(), chunk.GetRemaining());
        auto grid = std::make_unique<GridRegion>(region_);
        if (grid->Load(payload)) {
            SetGridRegion(std::move(grid));
            return true;
        }
        // Kept as it came, so that saving the level loses nothing.
        LogMessage(LOG_ERROR, "Level chunk 6 (ground): the grid region could not be loaded; its bytes are kept");
        keptChunks_.push_back({CHUNK_GROUND, {chunk.GetData(), chunk.GetData() + chunk.GetSize()}});
        return true;
    }
    // Ground that is not read yet is written back as it was; only the current version's can be.
    const auto* bytes = chunk.GetData();
    if (version == kWrittenVersion)
        keptChunks_.push_back({CHUNK_GROUND, {bytes, bytes + chunk.GetSize()}});
    else
        LogMessage(LOG_WARNING, "The ground of a version %d level file is not read", version);
    return true;
}

void Level::CreateFileEntities(const FileEntities& file, bool restoringState)
{
    std::vector<Entity*> created(file.records.size(), nullptr);
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const FileEntity& record = file.records[i];
        const char* name = record.nameIndex < file.names.size() ? file.names[record.nameIndex].c_str() : nullptr;
        if (!IsFinite(record.coords)) {
            LogMessage(LOG_ERROR, "Entity '%s' has non-finite coords, skipping", name != nullptr ? name : "");
            continue;
        }
        // An index outside the table names no record and makes nothing.
        if (name != nullptr)
            created[i] = CreateFileEntity(name, record.coords, record.hasId ? &record.id : nullptr, restoringState);
    }
    for (const FileEntityData& data : file.data) {
        if (data.index < created.size() && created[data.index] != nullptr) {
            BinaryReader reader(data.bytes, data.size);
            created[data.index]->Read(reader);
        }
    }
}

Entity* Level::CreateFileEntity(const char* record, const Coords& coords, const UniqueId* id, bool restoringState)
{
    Entity* entity = ObjectManager::Get()->CreateObjectFromFile<Entity>(record, 0, false);
    if (entity == nullptr) {
        LogMessage(LOG_WARNING, "Level entity '%s' could not be created", record);
        return nullptr;
    }
    const bool client = IsClient();
    const bool server = IsServer();
    // The server spawns its entities on clients; saved state brings back those that keep it.
    const bool dropped = (client && entity->ShouldServerSpawn()) ||
                         (server && restoringState && entity->ShouldSaveState()) ||
                         (!client && !server && !IsEditor() && restoringState && entity->ShouldSaveState());
    if (dropped) {
        Destroy(entity, __LINE__);
        return nullptr;
    }
    if (id != nullptr)
        entity->SetUniqueID(*id);
    entity->SetCoords(WorldCoords(region_, coords));
    ObjectManager::Get()->LoadObjectData(entity);
    entity->UpdateBoundingBox();
    space_->AddObject(entity);
    ++entityCount_;
    return entity;
}

// ---------------------------------------------------------------------------------------------
// Saved level state (memory only): one chunk of records, each with its state length, so that a
// record that cannot be restored is stepped over.

bool Level::SaveState(BinaryWriter* writer) const
{
    if (writer == nullptr)
        return false;
    std::vector<Entity*> entities;
    GetAllEntities(entities);
    writer->BeginBlock(CHUNK_ENTITIES);
    for (Entity* entity : entities) {
        if (!entity->ShouldSaveState())
            continue;
        writer->WriteString(entity->GetObjectName());
        writer->WriteUInt32(entity->GetObjectId());
        writer->WriteCoords(entity->GetCoords().GetRegionCoords());
        writer->WriteBool(entity->HasUniqueID());
        if (entity->HasUniqueID())
            writer->WriteUniqueId(entity->GetUniqueID());
        const std::size_t lengthAt = writer->Tell();
        writer->WriteUInt32(0);
        entity->SaveState(*writer);
        const std::size_t end = writer->Tell();
        writer->Seek(lengthAt);
        writer->WriteUInt32(static_cast<std::uint32_t>(end - lengthAt - 4));
        writer->Seek(end);
    }
    writer->EndBlock();
    return !writer->HasFailed();
}

bool Level::RestoreState(const void* data, std::size_t size)
{
    if (data == nullptr)
        return false;
    bool all = true;
    BinaryReader walk(data, size);
    while (walk.GetRemaining() >= 8) {
        const std::uint32_t id = walk.ReadUInt32();
        const std::uint32_t chunkSize = walk.ReadUInt32();
        if (chunkSize > walk.GetRemaining())
            return false;
        if (id == CHUNK_ENTITIES) {
            BinaryReader chunk(walk.GetData() + walk.Tell(), chunkSize);
            while (chunk.GetRemaining() > 0) {
                if (!RestoreRecord(chunk))
                    all = false;
                if (chunk.HasFailed())
                    return false;
            }
        }
        walk.Seek(walk.Tell() + chunkSize);
    }
    return all;
}

bool Level::RestoreRecord(BinaryReader& reader)
{
    std::string record;
    if (!reader.ReadString(record)) {
        LogMessage(LOG_ERROR, "Saved level state is damaged");
        reader.Seek(reader.GetSize());
        return false;
    }
    const std::uint32_t objectId = reader.ReadUInt32();
    const Coords coords = reader.ReadCoords();
    UniqueId uniqueId;
    const bool hasId = reader.ReadUInt32() != 0;
    if (hasId)
        uniqueId = reader.ReadUniqueId();
    const std::uint32_t stateSize = reader.ReadUInt32();
    if (reader.HasFailed() || stateSize > reader.GetRemaining()) {
        LogMessage(LOG_ERROR, "Saved level state is damaged");
        reader.Seek(reader.GetSize());
        return false;
    }
    const std::uint8_t* state = reader.GetData() + reader.Tell();
    reader.Seek(reader.Tell() + stateSize);

    // The saved id comes back unless a live object holds it (the entity a state may go into):
    // registering a second object under it would hide the live one.
    ObjectManager* objects = ObjectManager::Get();
    const unsigned int id = objects->GetObjectById(objectId) == nullptr ? objectId : 0;
    Entity* entity = space_ != nullptr ? objects->CreateObjectFromFile<Entity>(record, id, false) : nullptr;
    if (entity == nullptr) {
        LogMessage(LOG_ERROR, "Failed to create entity '%s' while restoring level state", record.c_str());
        return false;
    }
    entity->SetRestored(true);
    if (hasId)
        entity->SetUniqueID(uniqueId);
    objects->LoadObjectData(entity);

    if (entity->UseExistingObjectForRestore()) {
        const unsigned int key = Name::Create(record.c_str()).Hash();
        Object* live = objects->GetObjectByNameKey(key, entity);
        if (live != nullptr && live->IsA(Entity::classInfo)) {
            // The live entity belongs to the main thread: its state is put in after the load.
            liveRestores_.push_back({live->GetObjectId(), coords, {state, state + stateSize}});
            Destroy(entity, __LINE__);
            return true;
        }
        // No live entity: the restored one takes its place.
    }
    entity->SetCoords(WorldCoords(region_, coords));
    entity->UpdateBoundingBox();
    space_->AddObject(entity);
    ++entityCount_;
    BinaryReader stateReader(state, stateSize);
    entity->RestoreState(stateReader);
    return true;
}

void Level::ApplyLiveRestores()
{
    for (const LiveRestore& restore : liveRestores_) {
        Object* object = ObjectManager::Get()->GetObjectById(restore.objectId);
        if (object == nullptr || !object->IsA(Entity::classInfo))
            continue;
        auto* entity = static_cast<Entity*>(object);
        BinaryReader state(restore.state.data(), restore.state.size());
        entity->RestoreState(state);
        if (entity->GetRegion() == region_ && entity->IsInSpace()) {
            MoveEntity(entity, restore.coords);
        } else if (entity->GetRegion() == nullptr) {
            // Placed as the file's entities are: the post-load adds them all to the level.
            entity->SetCoords(WorldCoords(region_, restore.coords));
            entity->UpdateBoundingBox();
            space_->AddObject(entity);
            ++entityCount_;
        } else
            LogMessage(LOG_WARNING, "Entity '%s' was restored in another region", entity->GetObjectName());
    }
    liveRestores_.clear();
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace {

// Drops from entities[first..] what the list type leaves out, keeping the order.
void ApplyListType(std::vector<Entity*>& entities, std::size_t first, EntityListType type)
{
    if (type != ENTITY_LIST_INITIALIZED && type != ENTITY_LIST_PART_OF_LEVEL)
        return;
    const auto leftOut = [type](const Entity* entity) {
        return !entity->HasDoneInitialUpdate() || (type == ENTITY_LIST_PART_OF_LEVEL && !entity->GetIsPartOfLevel());
    };
    entities.erase(std::remove_if(entities.begin() + static_cast<std::ptrdiff_t>(first), entities.end(), leftOut),
                   entities.end());
}

// Moves contacts found in the region's frame into the frame whose origin is `origin`.
void MakeRelative(CollisionContact* contacts, int count, const Vec3& origin)
{
    for (int i = 0; i < count; ++i)
        contacts[i].position -= origin;
}

} // namespace

void Level::GetEntities(std::vector<Entity*>& entities, EntityListType type) const
{
    const std::size_t first = entities.size();
    GetAllEntities(entities);
    ApplyListType(entities, first, type);
}

void Level::GetEntities(std::vector<Entity*>& entities, const FilterFunction<Entity>& filter,
                        EntityListType type) const
{
    const std::size_t first = entities.size();
    GetAllEntities(entities);
    entities.erase(std::remove_if(entities.begin() + static_cast<std::ptrdiff_t>(first), entities.end(),
                                  [&filter](const Entity* entity) { return !filter(entity); }),
                   entities.end());
    ApplyListType(entities, first, type);
}

void Level::GetEntitiesInSphere(std::vector<Entity*>& entities, const Sphere& sphere, bool, EntityListType type) const
{
    if (space_ == nullptr)
        return;
    const std::size_t first = entities.size();
    space_->GetObjectsInSphere(entities, sphere);
    ApplyListType(entities, first, type);
}

void Level::GetEntitiesInBox(std::vector<Entity*>& entities, const ABBox& box, EntityListType type) const
{
    if (space_ == nullptr)
        return;
    const std::size_t first = entities.size();
    space_->GetObjectsInBox(entities, box);
    ApplyListType(entities, first, type);
}

void Level::GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum* frusta, unsigned count,
                                 bool alternateBox, EntityListType, bool exact) const
{
    if (space_ == nullptr)
        return;
    if (!alternateBox) {
        space_->GetObjectsInFrustum(entities, frusta, count, exact, nullptr);
        return;
    }
    // The tree files entities by their main boxes, which need not hold the alternate ones: every
    // entity is tested.
    std::vector<Entity*> all;
    space_->GetAllObjects(all);
    std::sort(all.begin(), all.end());
    for (Entity* entity : all) {
        const ABBox& box = entity->GetRegionBoundingBox(true);
        for (unsigned i = 0; i < count; ++i) {
            if (box.IntersectsFrustum(frusta[i]) && (!exact || box.IntersectsFrustumExact(frusta[i]))) {
                entities.push_back(entity);
                break;
            }
        }
    }
}

Entity* Level::PickEntity(const Ray& ray) const
{
    if (!loaded_ || space_ == nullptr)
        return nullptr;
    Intersection best;
    return space_->GetIntersection(ray, best, PHYSICS_SURFACE_OTHER);
}

Entity* Level::PickEntity(const Ray& ray, const FilterFunction<Entity>& filter) const
{
    if (!loaded_ || space_ == nullptr)
        return nullptr;
    Intersection best;
    return space_->GetIntersection(ray, best, PHYSICS_SURFACE_OTHER,
                                   [&filter](const Entity& entity) { return filter(&entity); });
}

void Level::GetHitEntities(const Ray& ray, std::vector<Entity*>& entities, bool alternateBox, float maxDistance) const
{
    if (space_ == nullptr)
        return;
    std::vector<Entity*> all;
    space_->GetAllObjects(all);
    for (Entity* entity : all) {
        if (!(entity->GetRegionBoundingBox(alternateBox).GetIntersection(ray) < Infinity))
            continue;
        Intersection hit;
        entity->GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
        if (hit.distance < maxDistance)
            entities.push_back(entity);
    }
}

void Level::PickEntities(const Ray& ray, std::vector<Entity*>& entities, bool alternateBox) const
{
    if (loaded_)
        GetHitEntities(ray, entities, alternateBox, Infinity);
}

void Level::GetAllIntersections(const Ray& ray, std::vector<Entity*>& entities, bool alternateBox,
                                float maxDistance) const
{
    GetHitEntities(ray, entities, alternateBox, maxDistance);
}

void Level::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface, bool groundOnly) const
{
    hit = Intersection();
    if (terrain_ != nullptr)
        terrain_->GetIntersection(ray, hit, surface);
    else if (grid_ != nullptr)
        grid_->GetIntersection(ray, hit, surface);
    // Only an entity nearer than the ground replaces its hit.
    if (!groundOnly && space_ != nullptr)
        space_->GetIntersection(ray, hit, surface);
    if (water_ != nullptr) {
        Intersection water;
        if (water_->GetIntersection(ray, water, surface) && water.distance < hit.distance)
            hit = water;
    }
}

float Level::GetGroundHeight(float x, float z) const
{
    if (terrain_ != nullptr)
        return terrain_->GetHeightInterpolated(x, z);
    if (grid_ != nullptr)
        return grid_->GetGroundHeight(x, z);
    return 0.0f;
}

int Level::FindGroundCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    int count = 0;
    if (terrain_ != nullptr && count < max)
        count += terrain_->FindCollisions(box, contacts + count, max - count, surface);
    else if (grid_ != nullptr && count < max)
        count += grid_->FindCollisions(box, contacts + count, max - count, surface);
    if (water_ != nullptr && count < max)
        count += water_->FindCollisions(box, contacts + count, max - count, surface);
    return count;
}

int Level::CollideWithEntity(const Entity& other, const OBBox& box, CollisionContact* contacts, int max,
                             PhysicsSurface surface) const
{
    if (max <= 0)
        return 0;
    if (const PhysicsMesh* mesh = other.GetPhysicsMesh()) {
        // The mesh answers in its own space: the box goes in, the contacts come back out.
        const Coords frame = other.GetCoords().GetRegionCoords();
        const int found = std::clamp(mesh->FindCollisions(TransformOBBox(frame.Inverse(), box), contacts, max, surface),
                                     0, max);
        for (int i = 0; i < found; ++i) {
            contacts[i].position = frame.TransformPoint(contacts[i].position);
            contacts[i].normal = frame.TransformVector(contacts[i].normal);
            contacts[i].entity = const_cast<Entity*>(&other);
        }
        return found;
    }
    if (surface == PHYSICS_SURFACE_UNWALKABLE)
        return 0;
    int count = 0;
    const int boxes = other.GetNumCollisionBoxes();
    for (int i = 0; i < boxes && count < max; ++i) {
        const int found =
            std::clamp(FindOBBoxCollisions(box, other.GetCollisionBox(i), contacts + count, max - count), 0, max - count);
        for (int j = count; j < count + found; ++j) {
            contacts[j].entity = const_cast<Entity*>(&other);
            contacts[j].surface = PHYSICS_SURFACE_UNWALKABLE;
        }
        count += found;
    }
    return count;
}

int Level::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const WorldVec3& origin,
                          EntityListType type, PhysicsSurface surface) const
{
    if (entity == nullptr || entity->GetRegion() == nullptr || contacts == nullptr || max <= 0 || region_ == nullptr)
        return 0;
    const Vec3 base = region_->GetRelativePosition(origin);
    const Vec3 shift = region_->GetRelativePosition(WorldVec3(entity->GetRegion(), Vec3()));
    OBBox proxy;
    const bool hasProxy = entity->GetCollisionProxy(proxy);
    proxy.coords.origin += shift;

    int count = 0;
    if (terrain_ != nullptr)
        count += terrain_->FindCollisions(entity, contacts, max, region_, surface);
    else if (grid_ != nullptr)
        count += grid_->FindCollisions(entity, contacts, max, region_, surface);
    // The water is asked with the proxy already in this region's frame.
    if (water_ != nullptr && hasProxy && count < max)
        count += water_->FindCollisions(proxy, contacts + count, max - count, surface);

    if (hasProxy && space_ != nullptr && count < max) {
        ABBox bounds = entity->GetRegionBoundingBox();
        bounds.center += shift;
        std::vector<Entity*> others;
        GetEntitiesInBox(others, bounds, type);
        for (const Entity* other : others) {
            if (count >= max)
                break;
            if (other == nullptr || other == entity || !other->CanCollide(entity) || !entity->CanCollide(other))
                continue;
            // A pair of simulated entities is reported once, by the one with the lower id.
            if (other->IsSimulationEnabled() && entity->GetObjectId() > other->GetObjectId())
                continue;
            if (other->GetPhysicsType() == PHYSICS_TYPE_NOT_SIMULATED)
                continue;
            count += CollideWithEntity(*other, proxy, contacts + count, max - count, surface);
        }
    }
    MakeRelative(contacts, count, base);
    return count;
}

int Level::FindCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                          const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const
{
    return FindBoxCollisions(self, box, contacts, max, origin, type, surface, BoxContacts::kEverything);
}

int Level::FindEntityCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                                const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const
{
    return FindBoxCollisions(self, box, contacts, max, origin, type, surface, BoxContacts::kCollidingEntities);
}

int Level::FindBoxCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                             const WorldVec3& origin, EntityListType type, PhysicsSurface surface,
                             BoxContacts with) const
{
    if (contacts == nullptr || max <= 0 || region_ == nullptr)
        return 0;
    const Vec3 base = region_->GetRelativePosition(origin);
    OBBox local = box;
    local.coords.origin += base;
    const bool colliding = with == BoxContacts::kCollidingEntities;
    int count = colliding ? 0 : FindGroundCollisions(local, contacts, max, surface);
    if (space_ != nullptr && count < max) {
        std::vector<Entity*> others;
        GetEntitiesInBox(others, ABBox::FromOBBox(local), type);
        for (const Entity* other : others) {
            if (count >= max)
                break;
            if (other == nullptr || other == self || other->GetPhysicsType() == PHYSICS_TYPE_NOT_SIMULATED ||
                other->GetPhysicsType() == PHYSICS_TYPE_RAG_DOLL)
                continue;
            if (colliding && self != nullptr && (!other->CanCollide(self) || !self->CanCollide(other)))
                continue;
            count += CollideWithEntity(*other, local, contacts + count, max - count, surface);
        }
    }
    MakeRelative(contacts, count, base);
    return count;
}

void Level::FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, const Entity* self,
                           const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const
{
    if (region_ == nullptr)
        return;
    const Vec3 base = region_->GetRelativePosition(origin);
    ABBox local = area;
    local.center += base;
    // The ground answers in the region's frame. Moving a box there and back could round its
    // position; it gets its own box back instead, and only the contacts move.
    std::vector<std::pair<OBBox, ABBox>> given;
    given.reserve(boxes.size());
    for (CollisionBox& box : boxes) {
        given.emplace_back(box.box, box.bounds);
        box.Translate(base);
    }
    if (terrain_ != nullptr)
        terrain_->FindCollisions(boxes, local, surface);
    else if (grid_ != nullptr)
        grid_->FindCollisions(boxes, local, surface);
    if (water_ != nullptr)
        water_->FindCollisions(boxes, local, surface);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes[i].Translate(-base);
        boxes[i].box = given[i].first;
        boxes[i].bounds = given[i].second;
    }

    if (space_ == nullptr)
        return;
    std::vector<Entity*> others;
    GetEntitiesInBox(others, local, type);
    constexpr int kRoom = 32;
    CollisionContact found[kRoom];
    for (const Entity* other : others) {
        if (other == nullptr || other == self || other->GetPhysicsType() == PHYSICS_TYPE_NOT_SIMULATED ||
            other->GetPhysicsType() == PHYSICS_TYPE_RAG_DOLL)
            continue;
        for (CollisionBox& box : boxes) {
            OBBox regionBox = box.box;
            regionBox.coords.origin += base;
            const int count = CollideWithEntity(*other, regionBox, found, kRoom, surface);
            MakeRelative(found, count, base);
            for (int i = 0; i < count; ++i)
                box.AddContact(found[i]);
        }
    }
}

void Level::AddReflectionPlanes(GraphicsReflectionManager& manager, const Frustum& frustum)
{
    if (water_ != nullptr)
        water_->AddReflectionPlanes(manager, region_, frustum);
}

void Level::AddToScene(GraphicsSceneRenderer& renderer, const Frustum& frustum, const WorldFrustum*) const
{
    if (terrain_ != nullptr)
        terrain_->AddToScene(renderer, frustum);
    std::vector<Entity*> entities;
    GetEntitiesInFrustum(entities, &frustum, 1, false, ENTITY_LIST_INITIALIZED, false);
    for (Entity* entity : entities) {
        if (entity->HasDoneInitialUpdate() && (gEngine == nullptr || gEngine->PassesEntityRenderFilter(*entity)))
            entity->AddToScene(renderer, &frustum);
    }
    if (grid_ != nullptr)
        grid_->AddToScene(renderer, frustum, nullptr);
    if (water_ != nullptr)
        water_->AddToScene(renderer, frustum);
}

Terrain* Level::GetEditableTerrain()
{
    // Checked by class as well as by kind: only a Terrain has the editing interface.
    return terrain_ != nullptr && terrain_->GetType() == TerrainBase::TERRAIN_EDITABLE
               ? dynamic_cast<Terrain*>(terrain_.get())
               : nullptr;
}

const Terrain* Level::GetEditableTerrain() const
{
    return const_cast<Level*>(this)->GetEditableTerrain();
}

// ---------------------------------------------------------------------------------------------
// Path mesh

bool Level::CreatePathMesh()
{
    return LevelPathMeshBuilder(*this).Build(pathMeshParts_);
}

void Level::RenderPathMeshes(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const
{
    const IntVec3 offset = region_ != nullptr ? region_->GetOffsetFromWorld() : IntVec3();
    pathMeshParts_.Render(drawer, coords, offset);
}

} // namespace GAME
