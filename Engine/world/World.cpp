/*
 * Owns the regions of the loaded world and answers every query that crosses them. Load picks the
 * format from the 4-byte header. A world file is read whole and closed. A map file is checked
 * chunk by chunk through MapFile before ApplyMap changes anything, then stays open behind
 * mapFileLock_ for LockMapFile and UnlockMapFile. Regions live in regions_ by index, while loaded_
 * lists those whose levels SetRegionLoaded reported present, and most queries walk loaded_ using
 * only levels whose load has finished. Points move between regions by the difference of integer
 * offsets.
 */
#include "world/World.h"

#include "core/Engine.h"
#include "core/math/Geometry.h"
#include "core/math/MathUtil.h"
#include "core/objects/EventManager.h"
#include "core/objects/GameEvent.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "core/system/SystemFunctions.h"
#include "data/files/File.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "entities/Entity.h"
#include "entities/PhysicsGrassWind.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/GraphicsNoiseGen.h"
#include "net/NetworkEntityList.h"
#include "terrain/grid/GridRegion.h"
#include "terrain/TerrainBase.h"
#include "terrain/water/Water.h"
#include "world/MapFile.h"
#include "world/WorldFile.h"
#include "world/coords/WorldIntersection.h"
#include "world/coords/WorldRay.h"
#include "world/coords/WorldVec3.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/FogOfWar.h"
#include "world/regions/Level.h"
#include "world/regions/MapChunkCallback.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"
#include "world/sectors/SectorDataManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace GAME {

namespace {

// The most view frusta a single Update passes on to the regions; further ones are dropped with a
// one-time warning.
constexpr unsigned kMaxFrusta = 16;
// The fourth header byte of a world file: IsValidWorldFile accepts only this value, and Save
// writes it.
constexpr std::uint32_t kWorldFileVersion = 6;
// Block size given to the ChunkedBinaryWriter that Save builds the file in.
constexpr std::size_t kWorldFileBlock = 1048576;

// Save writes 27, 19, 21 and 17. ApplyMap acts on 24, 17 and 1 and leaves 16, 22, 25 and 27 to
// MapFile.
enum FileChunk : std::uint32_t {
    CHUNK_MAP_REGIONS = 1,
    CHUNK_SPAWN_POINTS = 16,
    CHUNK_INSTANCE_GROUPS = 17,
    CHUNK_REGIONS = 19,
    CHUNK_ICONS = 21,
    CHUNK_OLD_MINIMAP = 22,
    CHUNK_SECTOR_DATA = 24,
    CHUNK_MINIMAP = 25,
    CHUNK_QUEST_FILES = 27,
};

// Sends an empty GameEvent under the given name through the event manager.
void SendWorldEvent(const char* name)
{
    GameEvent event;
    EventManager::Get()->Send(&event, name);
}

} // namespace

World::World() = default;

World::~World()
{
    // Qualified so this class's own Unload runs.
    World::Unload();
}

World* World::Of(const Region* region)
{
    // The region's own world comes first. Only a null region or one outside any world falls back
    // to the engine's current world, and the result is null without an engine.
    if (region != nullptr && region->GetWorld() != nullptr)
        return region->GetWorld();
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Files

bool World::IsValidWorldFile(const char* header)
{
    // Four bytes: the letters, then a version byte that must equal kWorldFileVersion exactly.
    return header != nullptr && std::memcmp(header, "WRL", 3) == 0 && header[3] == char(kWorldFileVersion);
}

bool World::IsValidMapFile(const char* header)
{
    // The version byte is read as signed, so bytes of 128 and above count as negative and fail the
    // at-least-4 test.
    return header != nullptr && std::memcmp(header, "MAP", 3) == 0 && static_cast<std::int8_t>(header[3]) >= 4;
}

bool World::InstallMapChunkCallback(MapChunkCallback* callback)
{
    return gEngine != nullptr && gEngine->InstallMapChunkCallback(callback);
}

// On success the critical section stays entered until UnlockMapFile, so every non-null result must
// be paired with exactly one UnlockMapFile. A null result leaves nothing held. While the file is
// out, a call that gets past Enter sees mapFileInUse_ and gets null.
File* World::LockMapFile() const
{
    mapFileLock_.Enter();
    if (mapFileInUse_ || mapFile_ == nullptr) {
        mapFileLock_.Exit();
        return nullptr;
    }
    mapFileInUse_ = true;
    return mapFile_;
}

void World::UnlockMapFile() const
{
    // Cleared before Exit, so the next caller to enter sees the file free; valid only after a
    // non-null LockMapFile.
    mapFileInUse_ = false;
    mapFileLock_.Exit();
}

void World::CloseMapFile()
{
    // Taken under the same lock, so closing waits for a holder that got the file through
    // LockMapFile.
    CriticalSectionLock lock(mapFileLock_);
    if (mapFile_ != nullptr && gEngine != nullptr && gEngine->GetFileSystem() != nullptr)
        gEngine->GetFileSystem()->CloseFile(mapFile_);
    // The pointer is dropped even when there is no file system to close it.
    mapFile_ = nullptr;
}

std::string World::GetSectorDataPath() const
{
    const std::size_t dot = fileName_.rfind('.');
    const std::size_t slash = fileName_.find_last_of("/\\");
    // A dot counts only when it follows the last slash or backslash: world.wrl gives world.sd,
    // while maps.v2/world gives maps.v2/world.sd.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? fileName_.substr(0, dot) : fileName_) + ".sd";
}

bool World::Load(const char* fileName, bool buildConnectivity)
{
    // Unload runs first, so a failed load leaves an empty world, not the old one.
    Unload();
    SetFileName(fileName);
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    File* file = files != nullptr && fileName != nullptr ? files->OpenFile(fileName, FILE_MODE_READ) : nullptr;
    if (file == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't open world %s", fileName != nullptr ? fileName : "");
        return false;
    }
    // Zeroed so that a file too short to lock four bytes fails the map test and goes down the
    // world-file path.
    char header[4] = {};
    if (const void* bytes = file->Lock(0, 4)) {
        std::memcpy(header, bytes, 4);
        file->Unlock();
    }
    // A map file stays open in mapFile_ for later reads. It is set under the lock before LoadMap,
    // which reads it from there.
    if (IsValidMapFile(header)) {
        {
            CriticalSectionLock lock(mapFileLock_);
            mapFile_ = file;
        }
        if (!LoadMap()) {
            // A failed map load closes the file again; LoadMap has already discarded what it
            // built.
            CloseMapFile();
            return false;
        }
        // Connectivity is built here only for maps, and only when asked for.
        if (buildConnectivity)
            BuildConnectivity();
        return true;
    }
    // Any other header goes to the world-file reader, and the file is closed whatever the result.
    const bool loaded = LoadWorldFile(*file);
    files->CloseFile(file);
    return loaded;
}

bool World::LoadWorldFile(File& file)
{
    // A new world brings its own sector styles.
    if (gEngine != nullptr) {
        // Sector data comes from the .sd file beside the world file (see GetSectorDataPath) and is
        // loaded before the world file is parsed.
        gEngine->GetSectorDataManager().Clear();
        gEngine->GetSectorDataManager().Load(GetSectorDataPath().c_str());
    }
    const void* bytes = file.Lock();
    if (bytes == nullptr)
        return false;
    WorldFile worldFile;
    BinaryReader reader(bytes, file.GetLength());
    // BuildRegions runs only when the whole file parsed, while the file is still locked.
    const bool read = worldFile.Read(reader) && BuildRegions(worldFile);
    file.Unlock();
    if (!read) {
        LogMessage(LOG_ERROR, "Couldn't load world %s", fileName_.c_str());
        // On failure, every region, sector style and instance group built so far is thrown away.
        DiscardLoadedFile();
        return false;
    }
    // Both events go out only after a complete load, LevelLoad first.
    SendWorldEvent("GameEvent_LevelLoad");
    SendWorldEvent("GameEvent_WrlLoad");
    return true;
}

bool World::BuildRegions(const WorldFile& worldFile)
{
    questFiles_.clear();
    for (unsigned int i = 0; i < worldFile.GetNumQuestFiles(); ++i)
        questFiles_.push_back(worldFile.GetQuestFile(i));
    std::FILE* names = nullptr;
    // In debugging mode, the region names are written one per line to LevelCompilation.txt in the
    // temp directory.
    if (debugging_)
        names = std::fopen((GetTempDirectory() + "LevelCompilation.txt").c_str(), "w");
    for (unsigned int i = 0; i < worldFile.GetNumRegions(); ++i) {
        const WorldFile::Region& record = worldFile.GetRegion(i);
        // Regions of a world file get a level block offset and size of 0 and take their index from
        // their record's position.
        regions_.push_back(std::make_unique<Region>(this, static_cast<int>(i), record.name, record.box, record.offset,
                                                    record.id, 0, 0));
        regions_.back()->SetZoneRecord(record.zoneRecord);
        if (names != nullptr)
            std::fprintf(names, "%s\n", record.name.c_str());
    }
    if (names != nullptr)
        std::fclose(names);
    // The world file has checked that the icon chunk holds one record per region.
    if (!worldFile.GetIconData().empty()) {
        // Icons are read one after another from a single reader in region order, so the records
        // must follow the file's region order.
        BinaryReader icons(worldFile.GetIconData().data(), worldFile.GetIconData().size());
        for (const auto& region : regions_)
            region->LoadRegionIcon(icons);
    }
    if (!worldFile.GetInstanceData().empty()) {
        BinaryReader groups(worldFile.GetInstanceData().data(), worldFile.GetInstanceData().size());
        // A damaged instance-group chunk fails the whole load.
        if (!InstanceGroupManager::Get()->Load(groups, false)) {
            LogMessage(LOG_ERROR, "World file chunk 17 (instance groups) is damaged");
            return false;
        }
    }
    return true;
}

void World::DiscardLoadedFile()
{
    // Unload clears the world itself; the sector styles and instance groups loaded for this file
    // go as well.
    Unload();
    if (gEngine != nullptr)
        gEngine->GetSectorDataManager().Clear();
    InstanceGroupManager::Get()->DeleteAllGroups();
}

bool World::LoadMap()
{
    // A new world brings its own sector styles: the map's replace those of the last world.
    if (gEngine != nullptr)
        gEngine->GetSectorDataManager().Clear();
    File* file = mapFile_;
    // The first 8 bytes: a 4-byte header like Load's, then the chunk area's length as a 32-bit
    // word in the machine's byte order.
    const void* head = file != nullptr ? file->Lock(0, 8) : nullptr;
    if (head == nullptr)
        return false;
    char header[8];
    std::memcpy(header, head, 8);
    file->Unlock();
    if (!IsValidMapFile(header)) {
        LogMessage(LOG_ERROR, "Not a map file: %s", fileName_.c_str());
        return false;
    }
    // Example: a header byte of 5 gives version 5, which makes MapFile read each region's zone
    // record.
    const int version = static_cast<std::int8_t>(header[3]);
    std::uint32_t length;
    std::memcpy(&length, header + 4, 4);
    // The chunk area runs from byte 8 for length bytes, so a length of 1000 locks bytes 8 to 1007.
    // A null lock is taken to mean the area runs past the end.
    const void* area = file->Lock(8, length);
    if (area == nullptr) {
        LogMessage(LOG_ERROR, "The chunks of map %s run past its end", fileName_.c_str());
        return false;
    }
    // The whole chunk area is checked before anything of the map is taken; what other readers
    // find damaged still fails the load, which then keeps nothing.
    MapFile map;
    // ApplyMap runs only after Read has accepted the whole area, and the area stays locked until
    // both are done, since MapFile's chunks point into it.
    const bool loaded = map.Read(area, length, version, file->GetLength()) && ApplyMap(map);
    file->Unlock();
    if (!loaded) {
        LogMessage(LOG_ERROR, "Couldn't load map %s", fileName_.c_str());
        DiscardLoadedFile();
        return false;
    }
    SendWorldEvent("GameEvent_LevelLoad");
    return true;
}

bool World::ApplyMap(const MapFile& map)
{
    // The region records of all region chunks, in the order MapFile read them; each chunk knows
    // its own slice.
    const std::vector<MapFile::Region>& records = map.GetRegions();
    // Chunks are applied in file order, each through a reader bounded to its own bytes.
    for (const MapFile::Chunk& chunk : map.GetChunks()) {
        BinaryReader reader(chunk.data, chunk.size);
        switch (chunk.id) {
        case CHUNK_SECTOR_DATA:
            // Without an engine, the sector data chunk is skipped rather than failing.
            if (gEngine != nullptr && !gEngine->GetSectorDataManager().Load(reader)) {
                LogMessage(LOG_ERROR, "Map chunk 24 (sector data) is damaged");
                return false;
            }
            break;
        case CHUNK_INSTANCE_GROUPS:
            // An empty instance-group chunk is skipped rather than given to the manager.
            if (chunk.size > 0 && !InstanceGroupManager::Get()->Load(reader, false)) {
                LogMessage(LOG_ERROR, "Map chunk 17 (instance groups) is damaged");
                return false;
            }
            break;
        case CHUNK_MAP_REGIONS:
            // Each region chunk replaces the regions and the loaded list, so when a map holds
            // several, the last chunk's regions stand.
            regions_.clear();
            loaded_.clear();
            // Indices restart at 0 for the chunk, matching positions in regions_ after the clear.
            for (std::size_t i = 0; i < chunk.regionCount; ++i) {
                const MapFile::Region& record = records[chunk.firstRegion + i];
                // A region without level data in the map has no level file of its own either.
                regions_.push_back(std::make_unique<Region>(this, static_cast<int>(i), record.name, record.box,
                                                            record.offset, record.id,
                                                            record.levelSize != 0 ? record.levelOffset : 0,
                                                            record.levelSize));
                regions_.back()->SetZoneRecord(record.zoneRecord);
            }
            // Set by any region chunk, even one holding zero regions.
            regionsLoaded_ = true;
            break;
        case CHUNK_SPAWN_POINTS:
        case CHUNK_MINIMAP:
        case CHUNK_OLD_MINIMAP:
        case CHUNK_QUEST_FILES:
            break; // read with the chunk area
        default: {
            // A host's handler reads its chunk through a reader of the chunk alone.
            if (gEngine == nullptr)
                break;
            // Host handlers are found by chunk id in the engine's table; ids with no handler are
            // skipped.
            const auto found = gEngine->GetChunkCallbackMap().find(chunk.id);
            if (found == gEngine->GetChunkCallbackMap().end())
                break;
            found->second->HandleChunk(reader);
            // A handler that reads less or more than its chunk, or makes the reader fail, only
            // earns a warning, and the load goes on.
            if (reader.Tell() != chunk.size || reader.HasFailed())
                LogMessage(LOG_WARNING, "The handler of map chunk %u read %zu of its %u bytes", chunk.id, reader.Tell(),
                           chunk.size);
            break;
        }
        }
    }
    // An empty quest list in the map keeps the names already held.
    if (!map.GetQuestFiles().empty())
        questFiles_ = map.GetQuestFiles();
    // Minimap entries are given out only when their count matches the regions: 3 entries for 3
    // regions set one each, while 2 entries set none.
    if (map.GetMinimapOffsets().size() == regions_.size()) {
        for (std::size_t i = 0; i < regions_.size(); ++i)
            regions_[i]->SetMinimapData(map.GetMinimapOffsets()[i], map.GetMinimapSizes()[i]);
    }
    for (const MapFile::Spawn& spawn : map.GetSpawns()) {
        // A spawn point naming a region past the end is skipped with a warning, and the load still
        // succeeds.
        if (spawn.region >= regions_.size()) {
            LogMessage(LOG_WARNING, "A spawn point of map %s names region %u of %zu", fileName_.c_str(), spawn.region,
                       regions_.size());
            continue;
        }
        // Spawn positions are taken in the named region's own coordinates.
        spawnPoints_.push_back(WorldCoords::Translation(WorldVec3(regions_[spawn.region].get(), spawn.position)));
    }
    return true;
}

bool World::Save()
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    // The whole file is built in memory first, so nothing is opened until every chunk is written.
    ChunkedBinaryWriter writer(kWorldFileBlock);
    writer.WriteBytes("WRL", 3);
    writer.WriteUInt8(kWorldFileVersion);
    // Chunk order: quest files (27), regions (19, a count and then one record each), icons (21,
    // one record per region and no count) and instance groups (17).
    writer.BeginChunk(CHUNK_QUEST_FILES);
    writer.WriteUInt32(static_cast<std::uint32_t>(questFiles_.size()));
    for (const std::string& name : questFiles_)
        writer.WriteString(name);
    writer.EndChunk();
    writer.BeginChunk(CHUNK_REGIONS);
    writer.WriteUInt32(static_cast<std::uint32_t>(regions_.size()));
    for (const auto& region : regions_)
        region->Save(writer);
    writer.EndChunk();
    writer.BeginChunk(CHUNK_ICONS);
    for (const auto& region : regions_)
        region->SaveRegionIcon(writer);
    writer.EndChunk();
    writer.BeginChunk(CHUNK_INSTANCE_GROUPS);
    InstanceGroupManager::Get()->Save(writer);
    writer.EndChunk();

    // The file is opened for writing only after the build, under the world's current file name.
    File* file = files != nullptr ? files->OpenFile(fileName_, FILE_MODE_WRITE) : nullptr;
    if (file == nullptr) {
        LogMessage(LOG_ERROR, "Could not open world file %s for writing", fileName_.c_str());
        return false;
    }
    bool written = writer.WriteToFile(*file);
    // Closing can fail on its own, so its result is folded into written.
    written = files->CloseFile(file) && written;
    if (!written)
        LogMessage(LOG_ERROR, "Could not write world file %s", fileName_.c_str());
    // The sector data is saved to the .sd path beside the file even when writing the world file
    // failed; the result needs both.
    const bool sectors = gEngine->GetSectorDataManager().Save(GetSectorDataPath().c_str());
    return written && sectors;
}

void World::Unload()
{
    questFiles_.clear();
    // Every region's loading is waited for before any spawn point, level entity or region is
    // destroyed.
    for (const auto& region : regions_)
        region->WaitForLoadingToFinish();
    spawnPoints_.clear();
    // Entities go region by region while all regions still exist; the regions themselves go after.
    for (const auto& region : regions_)
        region->DestroyLevelEntities();
    regions_.clear();
    loaded_.clear();
    regionsLoaded_ = false;
    // The map file, if one is open, is closed under its lock.
    CloseMapFile();
    // The groups belong to this world: a world loaded next without groups of its own must not
    // keep (and save) them.
    if (InstanceGroupManager::HasInstantiated())
        InstanceGroupManager::Get()->DeleteAllGroups();
}

// ---------------------------------------------------------------------------------------------
// Regions

Region* World::GetRegion(int index) const
{
    // Null for any index outside 0 to size - 1, negatives included.
    if (index < 0 || index >= static_cast<int>(regions_.size()))
        return nullptr;
    return regions_[index].get();
}

const char* World::GetRegionName(int index) const
{
    const Region* region = GetRegion(index);
    // Points into the region's name, so it stays valid until the name changes or the region goes.
    return region != nullptr ? region->GetName().c_str() : nullptr;
}

void World::SetRegionName(int index, const char* name)
{
    if (Region* region = GetRegion(index))
        region->SetName(name != nullptr ? name : "");
}

int World::GetRegionIndex(const Region* region) const
{
    // Linear search by address; -1 for null or a region not in this world.
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        if (regions_[i].get() == region)
            return static_cast<int>(i);
    }
    return -1;
}

int World::GetLevelRegion(const Level* level) const
{
    // Uses the index the region stores, without searching regions_.
    if (level == nullptr || level->GetRegion() == nullptr)
        return -1;
    return level->GetRegion()->GetRegionIndex();
}

Level* World::GetRegionLevel(int index) const
{
    Region* region = GetRegion(index);
    return region != nullptr ? region->GetLevel(false) : nullptr;
}

Level* World::GuaranteedGetRegionLevel(int index) const
{
    Region* region = GetRegion(index);
    return region != nullptr ? region->GuaranteedGetLevel(false) : nullptr;
}

void World::UnloadLevel(int index, bool keepState)
{
    if (Region* region = GetRegion(index))
        region->UnloadLevel(keepState);
}

int World::AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id)
{
    // New regions go to the end, so the index is the old size. The Region constructor replaces an
    // invalid id.
    const int index = static_cast<int>(regions_.size());
    regions_.push_back(std::make_unique<Region>(this, index, name != nullptr ? name : "", box, offset, id, 0, 0));
    return index;
}

int World::AddRegion(std::unique_ptr<Level> level, const IntVec3& offset)
{
    // Without a level, the region gets a box centered at the origin with extents 100. With one,
    // SetLevel then takes the level's box, gives a new id and puts the region in loaded_.
    const ABBox box = level != nullptr ? level->GetBoundingBox() : ABBox(Vec3(), Vec3(100, 100, 100));
    const int index = AddRegion("Unnamed", offset, box, RegionId());
    regions_[index]->SetLevel(std::move(level));
    return index;
}

int World::AddRegion(const char* name, const IntVec3& offset)
{
    const int index = AddRegion(name, offset, ABBox(), RegionId());
    // On failure, the region just appended is the last one, so pop_back removes exactly that
    // region and -1 is returned.
    if (regions_[index]->LoadLevel(false))
        return index;
    LogMessage(LOG_ERROR, "Couldn't load %s\n", regions_[index]->GetName().c_str());
    regions_.pop_back();
    return -1;
}

void World::RemoveRegion(int index)
{
    Region* region = GetRegion(index);
    if (region == nullptr)
        return;
    // The region's loading is waited for, and the region leaves loaded_ and every neighbour list
    // before it is destroyed, so no list keeps its pointer.
    region->WaitForLoadingToFinish();
    SetRegionLoaded(region, false);
    for (const auto& other : regions_)
        other->RemoveConnectedRegion(region);
    regions_.erase(regions_.begin() + index);
    // Renumbering keeps each region's index equal to its position: removing index 1 from A, B, C
    // makes C index 1.
    RenumberRegions();
}

void World::RenumberRegions()
{
    for (std::size_t i = 0; i < regions_.size(); ++i)
        regions_[i]->SetRegionIndex(static_cast<int>(i));
}

Region* World::GetRegionById(const RegionId& id, bool loadedFirst) const
{
    // With loadedFirst, loaded_ is searched before all regions, so among regions sharing an id a
    // loaded one wins.
    if (loadedFirst) {
        for (Region* region : loaded_) {
            if (region->GetId() == id)
                return region;
        }
    }
    for (const auto& region : regions_) {
        if (region->GetId() == id)
            return region.get();
    }
    return nullptr;
}

Region* World::GetRegionContainingPoint(const Region* from, const Vec3& point) const
{
    // The point is in from's coordinates and is moved into each region in turn. The first region
    // in index order whose box holds it is returned.
    const WorldVec3 p(const_cast<Region*>(from), point);
    for (const auto& region : regions_) {
        if (region->GetBoundingBox().Contains(region->GetRelativePosition(p)))
            return region.get();
    }
    return nullptr;
}

Region* World::GetRegionContainingPoint(const IntVec3& point) const
{
    for (const auto& region : regions_) {
        // Here the point is in world coordinates: subtracting the region's offset, in integers,
        // gives its position in the region.
        if (region->GetBoundingBox().Contains(ToVec3(point - region->GetOffsetFromWorld())))
            return region.get();
    }
    return nullptr;
}


void World::SetRegionLoaded(const Region* region, bool loaded)
{
    if (region == nullptr)
        return;
    // Idempotent both ways: loading twice adds one entry, and unloading an absent region does
    // nothing.
    const auto found = std::find(loaded_.begin(), loaded_.end(), region);
    if (loaded && found == loaded_.end())
        loaded_.push_back(const_cast<Region*>(region));
    else if (!loaded && found != loaded_.end())
        loaded_.erase(found);
}

void World::UpdateRegionBoundingBox(const Level* level)
{
    for (const auto& region : regions_) {
        // Only the region owning this level is updated; null or an unknown level changes nothing.
        if (level != nullptr && region->GetLevelPtr() == level) {
            region->UpdateBoundingBox();
            return;
        }
    }
}

void World::UnloadFOWForMapClose()
{
    for (const auto& region : regions_) {
        // Only regions without a finished level drop their fog of war.
        if (!region->IsLevelLoaded())
            region->UnloadFOW();
    }
}

void World::UnloadExtraRegions()
{
    for (const auto& region : regions_)
        region->PrepareUnload();
}

void World::ReleaseMinimapImages()
{
    for (const auto& region : regions_)
        region->ReleaseMinimapImage();
}

void World::BuildConnectivity()
{
    // Every region is tested against every other, loaded or not, and each builds its own list from
    // the same set.
    std::vector<Region*> all;
    all.reserve(regions_.size());
    for (const auto& region : regions_)
        all.push_back(region.get());
    for (Region* region : all)
        region->BuildRegionConnectivity(all);
    // From now on, Update drives only the regions that hold a frustum.
    connectivityBuilt_ = true;
}

bool World::AreRegionsConnected(const Region* a, const Region* b, int maxDepth) const
{
    if (a == nullptr || b == nullptr)
        return false;
    if (a == b)
        return true;
    // Breadth-first search where depth 0 looks at a's direct neighbours. For a chain A-B-C,
    // maxDepth 2 finds C at depth 1 and maxDepth 1 does not; maxDepth 0 answers false unless a
    // equals b.
    std::vector<Region*> frontier = a->GetConnectedRegions();
    std::set<const Region*> visited(frontier.begin(), frontier.end());
    for (int depth = 0; !frontier.empty(); ++depth) {
        if (depth >= maxDepth)
            return false;
        if (std::find(frontier.begin(), frontier.end(), b) != frontier.end())
            return true;
        std::vector<Region*> next;
        for (const Region* region : frontier) {
            for (Region* neighbour : region->GetConnectedRegions()) {
                // visited stops a region from being queued twice, so cycles end the search.
                if (visited.insert(neighbour).second)
                    next.push_back(neighbour);
            }
        }
        frontier = std::move(next);
    }
    return false;
}

void World::GetConnectedRegionSet(const Region* region, std::set<Region*>& regions, int maxDepth) const
{
    if (region == nullptr)
        return;
    // The region and its direct neighbours are always added, even for maxDepth 0. Each depth then
    // adds one more ring, so maxDepth 1 reaches the neighbours of neighbours.
    regions.insert(const_cast<Region*>(region));
    std::vector<Region*> frontier = region->GetConnectedRegions();
    regions.insert(frontier.begin(), frontier.end());
    for (int depth = 0; depth < maxDepth && !frontier.empty(); ++depth) {
        std::vector<Region*> next;
        for (const Region* r : frontier) {
            for (Region* neighbour : r->GetConnectedRegions()) {
                // Regions already in the set, including any the caller put there, are not
                // expanded.
                if (regions.insert(neighbour).second)
                    next.push_back(neighbour);
            }
        }
        frontier = std::move(next);
    }
}

// ---------------------------------------------------------------------------------------------
// Quest files and spawn points

void World::SetQuestFile(unsigned int index, const std::string& name)
{
    // An index past the end is ignored; the list never grows here.
    if (index < questFiles_.size())
        questFiles_[index] = name;
}

void World::SetPlayerSpawnPoint(const WorldCoords& frame)
{
    // Frames without a region are not kept.
    if (frame.GetRegion() != nullptr)
        spawnPoints_.push_back(frame);
}

WorldCoords World::GetPlayerSpawnPoint(unsigned int index) const
{
    if (spawnPoints_.empty())
        return WorldCoords();
    // The index wraps: with 3 spawn points, index 4 gives point 1. With none, a default frame is
    // returned.
    return spawnPoints_[index % spawnPoints_.size()];
}

// ---------------------------------------------------------------------------------------------
// Entities

bool World::AddEntity(Entity* entity, const WorldCoords& frame, bool quiet)
{
    // Refuses an entity that is already in some region; the target region does the adding.
    if (entity == nullptr || frame.GetRegion() == nullptr || entity->GetRegion() != nullptr)
        return false;
    return frame.GetRegion()->AddEntity(entity, frame, quiet);
}

void World::RemoveEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    // Network clients drop the entity before its region does.
    if (gEngine != nullptr) {
        if (NetworkEntityList* clients = gEngine->GetNetworkEntityList())
            clients->RemoveEntityFromAllClients(entity);
    }
    if (Region* region = entity->GetRegion())
        region->RemoveEntity(entity);
}

void World::SetCoords(Entity* entity, const WorldCoords& frame)
{
    if (entity == nullptr)
        return;
    Region* from = entity->GetRegion();
    Region* to = frame.GetRegion();
    if (from == nullptr || to == nullptr)
        return;
    // An entity that is not deleted on entering an unloaded level moves only if GuaranteedGetLevel
    // gives the target a level; otherwise it stays where it is.
    if (!entity->DeleteOnEnteringUnloadedLevel() && to->GuaranteedGetLevel(false) == nullptr)
        return;
    bool wasReplicated = false;
    // When the entity leaves another region's finished level, its network-list membership is
    // remembered so the new level can take it over.
    if (from != to && from->IsLevelLoaded()) {
        Level* old = from->GetLevelPtr();
        wasReplicated = old->IsInNetworkList(entity);
        if (wasReplicated)
            old->RemoveEntityFromNetworkList(entity);
        old->RemoveEntity(entity);
    }
    // An entity that is deleted on entering an unloaded level gets a default frame and is
    // destroyed; nothing touches it after that.
    if (!to->IsLevelLoaded() && entity->DeleteOnEnteringUnloadedLevel()) {
        LogMessage(LOG_WARNING, "Entity '%s' tried to move into an unloaded level.", entity->GetObjectName());
        entity->SetCoords(WorldCoords());
        ObjectManager::Get()->DestroyObjectEx(entity, "Engine/World", 690);
        return;
    }
    Level* level = to->GetLevelPtr();
    if (level == nullptr)
        return;
    // Between regions the entity is added to the new level; within one region it is moved.
    if (from != to) {
        level->AddEntity(entity, frame.GetRegionCoords());
        if (wasReplicated)
            level->AddEntityToNetworkList(entity);
    } else {
        level->MoveEntity(entity, frame.GetRegionCoords());
    }
}

void World::AddEntityToNetworkList(Entity* entity)
{
    Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
    // Only finished levels are touched; a region still loading is skipped silently.
    if (region != nullptr && region->IsLevelLoaded())
        region->GetLevelPtr()->AddEntityToNetworkList(entity);
}

void World::RemoveEntityFromNetworkList(Entity* entity)
{
    Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
    if (region == nullptr)
        return;
    // Removing from a region without a finished level logs an error instead.
    if (region->IsLevelLoaded())
        region->GetLevelPtr()->RemoveEntityFromNetworkList(entity);
    else
        LogMessage(LOG_ERROR, "Attempt to remove entity from NetworkList on NULL level (%s, id: %d).",
                   entity->GetObjectName(), static_cast<int>(entity->GetObjectId()));
}

// ---------------------------------------------------------------------------------------------
// Frame

void World::PostLoadPass()
{
    for (const auto& region : regions_)
        region->PostLoadLevel(true);
}

void World::ValidateSectorLayers()
{
    for (const auto& region : regions_) {
        // A level still loading is its loading thread's; it is validated once it is there.
        if (region->IsLoading())
            continue;
        if (Level* level = region->GetLevelPtr())
            level->GetSectorLayers().ValidateMapping();
    }
}

void World::Update(const std::vector<WorldFrustum>& frustums)
{
    // The timer gives the milliseconds since the last update, which are passed to every region.
    timer_.Update();
    const int elapsed = timer_.GetElapsedTime();
    unsigned count = static_cast<unsigned>(frustums.size());
    // Example: 20 frusta give one warning, and the first 16 are used.
    if (count > kMaxFrusta) {
        // More clients than a region follows: the first ones still update the world.
        if (!frustumLimitLogged_)
            LogMessage(LOG_WARNING, "World update given %u view frusta; the first %u are used", count, kMaxFrusta);
        frustumLimitLogged_ = true;
        count = kMaxFrusta;
    }

    // Debug statistics: the region of the first frustum, its neighbours when showConnections_ is
    // set, and each loaded level with its frames without an update, marked differently when render
    // data is missing.
    if (debugging_ && gEngine != nullptr) {
        if (!frustums.empty() && frustums[0].GetRegion() != nullptr) {
            const Region* current = frustums[0].GetRegion();
            gEngine->AddStatisticText("^bCurrent region %s", current->GetName().c_str());
            if (showConnections_)
                for (const Region* connected : current->GetConnectedRegions())
                    gEngine->AddStatisticText(" -> %s", connected->GetName().c_str());
        }
        for (const Region* region : loaded_) {
            const Level* level = region->GetLevelPtr();
            if (level == nullptr)
                continue;
            gEngine->AddStatisticText(level->HasLoadedRenderData() ? ": %s (%i)" : "^k: %s (%i)",
                                      region->GetName().c_str(), static_cast<int>(region->GetFramesNotUpdated()));
        }
    }

    // Until BuildConnectivity has run, every region is updated against all frusta.
    if (!connectivityBuilt_) {
        for (const auto& region : regions_) {
            region->Update(frustums.data(), count, elapsed, false, nullptr, 0);
            region->UpdateUsage();
        }
        return;
    }
    // After that, only the regions holding a frustum are updated, once per frustum that lies in
    // them, while every region still updates its usage.
    for (unsigned i = 0; i < count; ++i) {
        if (Region* region = frustums[i].GetRegion())
            region->Update(frustums.data(), count, elapsed, true, nullptr, 0);
    }
    for (const auto& region : regions_)
        region->UpdateUsage();
}

void World::PreDeviceReset()
{
    // Regions are reset before the noise generator and restored after it, in mirrored order.
    for (const auto& region : regions_)
        region->PreDeviceReset();
    if (GraphicsNoiseGen::HasInstantiated())
        GraphicsNoiseGen::Get()->PreDeviceReset();
}

void World::PostDeviceReset()
{
    if (GraphicsNoiseGen::HasInstantiated())
        GraphicsNoiseGen::Get()->PostDeviceReset();
    for (const auto& region : regions_)
        region->PostDeviceReset();
}

void World::ReloadGenerationDependentData()
{
    for (const auto& region : regions_)
        region->ReloadGenerationDependentData();
}

// ---------------------------------------------------------------------------------------------
// Fog of war and queries

bool World::IsInFog(const WorldVec3& point) const
{
    Region* region = point.GetRegion();
    // A point without a region counts as in fog.
    return region == nullptr || region->IsInFog(point);
}

void World::AddFOWVisibility(const WorldVec3& point, int amount)
{
    if (point.GetRegion() == nullptr)
        return;
    std::vector<Region*> regions;
    const float reach = FogOfWar::FOWSize;
    // Every region whose box meets a cube of half-size FOWSize around the point gets the
    // visibility in its own coordinates, on both fog layers.
    GetRegionsInBox(regions, point.GetRegion(), ABBox(point.GetRegionPosition(), Vec3(reach, reach, reach)));
    for (Region* region : regions) {
        const Vec3 local = region->GetRelativePosition(point);
        for (bool second : {false, true}) {
            if (FogOfWar* fog = region->GetFogOfWar(second))
                fog->AddVisibility(local, amount);
        }
    }
}

void World::GeometryBusStop(const ABBox&, std::vector<GeometryBus::SimpleFace>&) const {}

// ---------------------------------------------------------------------------------------------
// Queries

namespace {

constexpr float kPi = 3.1415927f;
// Returned by GetHighestTerrainHeight when there is no starting region or no region under the
// point.
constexpr float kNoTerrainHeight = -9999999.0f;
// How far above and below the point GetNearestFloorHeight starts its downward and upward rays.
constexpr float kFloorReach = 2.5f;

// What a point of `from` adds to become a point of `to`: the offsets' difference, taken in
// integers first so that far regions lose nothing.
Vec3 Shift(const Region* from, const Region* to)
{
    // Example: offsets of 100000001 and 100000000 on x give exactly 1, where both values as floats
    // would round to the same number and give 0.
    return ToVec3(from->GetOffsetFromWorld() - to->GetOffsetFromWorld());
}

ABBox Moved(const ABBox& box, const Vec3& by)
{
    return ABBox(box.center + by, box.extents);
}

// Whether the sphere lies wholly inside the cone of half angle `angle` about the unit axis.
bool SphereInsideCone(const Vec3& apex, const Vec3& axis, float angle, const Vec3& center, float radius)
{
    const Vec3 toCenter = center - apex;
    const float distance = toCenter.Length();
    // With the apex inside the sphere, only a cone of half angle π, the whole space, can hold it.
    if (distance <= radius)
        return angle >= kPi;
    const float fromAxis = std::acos(std::clamp(Dot(toCenter, axis) / distance, -1.0f, 1.0f));
    // The sphere is inside when its center's angle off the axis plus the angle the sphere spans is
    // within the cone. At distance 10 with radius 5, the sphere spans asin 0.5, about 0.52, so a
    // sphere centered on the axis fits for angles from 0.52.
    return fromAxis + std::asin(radius / distance) <= angle;
}

Vec3 Unit(const Vec3& v)
{
    const float length = v.Length();
    // A zero vector stays zero rather than being divided by zero.
    return length > 0.0f ? v / length : Vec3();
}

// The region's level when its load has finished, else null: queries never walk a level that a
// loading thread is filling.
Level* GetQueryLevel(const Region* region)
{
    return region != nullptr && region->IsLevelLoaded() ? region->GetLevelPtr() : nullptr;
}

// Calls visit(region, level, ray in the region) for each loaded region, in loaded order, whose
// box the ray meets nearer than maxDistance, until visit answers true.
template <class Visit>
void VisitRegionsOnRay(const std::vector<Region*>& loaded, const WorldRay& ray, float maxDistance, Visit visit)
{
    for (Region* region : loaded) {
        const Level* level = GetQueryLevel(region);
        // Regions are only translated, so the ray keeps its direction and only its origin moves.
        const Ray local(region->GetRelativePosition(ray.origin), ray.direction);
        if (level != nullptr && region->GetBoundingBox().GetIntersection(local) < maxDistance &&
            visit(region, *level, local))
            return;
    }
}

void Keep(WorldIntersection& best, Region* region, const Intersection& hit)
{
    // The hit point is kept in the coordinates of the region it was found in.
    best.distance = hit.distance;
    best.point = WorldVec3(region, hit.point);
    best.hitData = static_cast<std::uint32_t>(hit.surface);
}

} // namespace

void World::GetRegionsInBox(std::vector<Region*>& regions, const Region* from, const ABBox& box) const
{
    if (from == nullptr)
        return;
    for (const auto& region : regions_) {
        // box is in from's coordinates and is moved into each region. from itself is included when
        // its box meets it, and results are appended.
        if (region->GetBoundingBox().Intersects(Moved(box, Shift(from, region.get()))))
            regions.push_back(region.get());
    }
}

std::vector<bool> World::MarkConnectedRegions(const Region& from, int maxDepth) const
{
    std::vector<bool> marked(regions_.size(), false);
    const auto mark = [&](const Region* region) {
        const int index = region->GetRegionIndex();
        // An index is trusted only when regions_ holds this region there, and each region is
        // marked once, so mark is true only for a newly reached region.
        if (index < 0 || std::size_t(index) >= regions_.size() || regions_[index].get() != region || marked[index])
            return false;
        marked[index] = true;
        return true;
    };
    mark(&from);
    std::vector<const Region*> frontier{&from};
    std::vector<const Region*> next;
    // Depth counts rings: maxDepth 1 marks from and its direct neighbours.
    for (int depth = 0; depth < maxDepth && !frontier.empty(); ++depth) {
        next.clear();
        for (const Region* region : frontier) {
            for (const Region* neighbour : region->GetConnectedRegions()) {
                if (mark(neighbour))
                    next.push_back(neighbour);
            }
        }
        std::swap(frontier, next);
    }
    return marked;
}

void World::GetRegionsInFrustum(std::vector<Region*>& regions, Region* from, const Frustum& frustum,
                                bool connectedOnly) const
{
    if (from == nullptr)
        return;
    // One walk out from `from` answers for every region, rather than one walk per region.
    const std::vector<bool> connected = connectedOnly ? MarkConnectedRegions(*from, 8) : std::vector<bool>();
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        Region* region = regions_[i].get();
        if (connectedOnly && !connected[i])
            continue;
        // Each region's box is moved into from's coordinates, where the frustum is, and the coarse
        // test runs before the exact one.
        const ABBox box = Moved(region->GetBoundingBox(), Shift(region, from));
        if (!box.IntersectsFrustum(frustum) || !box.IntersectsFrustumExact(frustum))
            continue;
        regions.push_back(region);
    }
}

void World::GetLoadedRegionsInFrustum(std::vector<const Region*>& regions, Region* from, const Frustum& frustum,
                                      bool neighboursOnly) const
{
    if (from == nullptr)
        return;
    for (const Region* region : loaded_) {
        // neighboursOnly keeps from and the regions touching it.
        if (neighboursOnly && !from->IsNeighbor(region))
            continue;
        if (Moved(region->GetBoundingBox(), Shift(region, from)).IntersectsFrustum(frustum))
            regions.push_back(region);
    }
}

void World::GetEntities(std::vector<Entity*>& entities, EntityListType type) const
{
    // Only loaded regions with finished levels contribute, in loaded order.
    for (const Region* region : loaded_) {
        if (const Level* level = GetQueryLevel(region))
            level->GetEntities(entities, type);
    }
}

void World::GetEntities(std::vector<Entity*>& entities, const FilterFunction<Entity>& filter,
                        EntityListType type) const
{
    for (const Region* region : loaded_) {
        if (const Level* level = GetQueryLevel(region))
            level->GetEntities(entities, filter, type);
    }
}

void World::GetEntitiesInSphere(std::vector<Entity*>& entities, Region* from, const Sphere& sphere,
                                bool alternateBox, EntityListType type) const
{
    if (from == nullptr)
        return;
    for (const Region* region : loaded_) {
        const Level* level = GetQueryLevel(region);
        // The sphere is moved from from's coordinates into each region's before the box test and
        // the level query.
        const Sphere moved(sphere.center + Shift(from, region), sphere.radius);
        if (level != nullptr && region->GetBoundingBox().IntersectsSphere(moved))
            level->GetEntitiesInSphere(entities, moved, alternateBox, type);
    }
}

void World::GetEntitiesInBox(std::vector<Entity*>& entities, const ABBox& box, Region* from, bool loadLevels,
                             EntityListType type) const
{
    if (from == nullptr)
        return;
    std::vector<Region*> regions;
    GetRegionsInBox(regions, from, box);
    for (Region* region : regions) {
        // With loadLevels, GuaranteedGetLevel is asked for the level; otherwise only finished
        // levels count.
        const Level* level = loadLevels ? region->GuaranteedGetLevel(false) : GetQueryLevel(region);
        if (level != nullptr)
            level->GetEntitiesInBox(entities, Moved(box, Shift(from, region)), type);
    }
}

void World::GetEntitiesInFrustum(std::vector<Entity*>& entities, const WorldFrustum& frustum, bool alternateBox,
                                 EntityListType type, bool neighboursOnly) const
{
    Region* from = frustum.GetRegion();
    std::vector<const Region*> regions;
    GetLoadedRegionsInFrustum(regions, from, frustum.GetRegionFrustum(), neighboursOnly);
    // Entries present before the call are left alone; only the new ones are deduplicated.
    const std::size_t first = entities.size();
    for (const Region* region : regions) {
        Frustum moved;
        ShiftFrustum(frustum.GetRegionFrustum(), Shift(from, region), moved);
        const_cast<Region*>(region)->GetEntitiesInFrustum(entities, moved, alternateBox, nullptr, type, false,
                                                          !neighboursOnly);
    }
    // A region seen both directly and through a portal gives its entities twice: keep the first.
    std::unordered_set<const Entity*> seen;
    const auto again = [&seen](const Entity* entity) { return !seen.insert(entity).second; };
    // remove_if keeps the first copy of each entity, so the order of first appearance is kept.
    entities.erase(std::remove_if(entities.begin() + static_cast<std::ptrdiff_t>(first), entities.end(), again),
                   entities.end());
}

void World::GetEntitiesInCone(std::vector<Entity*>& entities, const WorldVec3& apex, const Vec3& direction,
                              float angle, float range, bool alternateBox, EntityListType type) const
{
    // Angles are kept inside (0, 2π) and off exactly π: 7 becomes 2π - 0.01, and 0 becomes 0.01.
    if (angle >= 2.0f * kPi)
        angle = 2.0f * kPi - 0.01f;
    else if (angle <= 0.0f)
        angle = 0.01f;
    else if (angle == kPi)
        angle = kPi - 0.01f;

    std::vector<Entity*> near;
    GetEntitiesInSphere(near, apex.GetRegion(), Sphere(apex.GetRegionPosition(), range), alternateBox, type);
    const Vec3 axis = Unit(direction);
    std::vector<std::pair<float, Entity*>> kept;
    for (Entity* entity : near) {
        Region* region = entity->GetRegion();
        if (region == nullptr)
            continue;
        const ABBox& box = entity->GetRegionBoundingBox();
        const Vec3 toCenter = WorldVec3(region, box.center) - apex;
        const Vec3 center = apex.GetRegionPosition() + toCenter;
        // The entity's box becomes a sphere whose radius is its mean extent.
        const float radius = (box.extents.x + box.extents.y + box.extents.z) * 0.33333334f;
        // Below π, the sphere must meet the cone. From π up, the entity is kept unless its sphere
        // lies wholly in the opposite cone about -axis with angle 2π - angle; an angle of 4 leaves
        // out spheres inside a cone of about 2.28 behind the apex.
        const bool inside = angle < kPi
                                ? SphereIntersectsCone(apex.GetRegionPosition(), axis, angle, center, radius)
                                : !SphereInsideCone(apex.GetRegionPosition(), -axis, 2.0f * kPi - angle, center, radius);
        if (inside)
            kept.emplace_back(Dot(Unit(toCenter), axis), entity);
    }
    // Sorted by how closely each center lies along the axis, largest cosine first. The sort is
    // stable, so ties keep the sphere query's order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [dot, entity] : kept)
        entities.push_back(entity);
}

int World::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const WorldVec3& origin,
                          EntityListType type, PhysicsSurface surface) const
{
    if (entity == nullptr || entity->GetRegion() == nullptr || contacts == nullptr || max <= 0)
        return 0;
    // Boxes relative to the origin.
    const ABBox& entityBox = entity->GetRegionBoundingBox(false);
    // The entity and region boxes are compared relative to origin: each box is moved by minus its
    // region's view of origin.
    const ABBox bounds = Moved(entityBox, -entity->GetRegion()->GetRelativePosition(origin));
    int count = 0;
    for (const Region* region : loaded_) {
        if (count >= max)
            break;
        const Level* level = GetQueryLevel(region);
        if (level == nullptr ||
            !Moved(region->GetBoundingBox(), -region->GetRelativePosition(origin)).Intersects(bounds))
            continue;
        // Each level writes after the contacts already found and gets only the room left: with max
        // 8 and 5 found, the next level may add 3.
        count += level->FindCollisions(entity, contacts + count, max - count, origin, type, surface);
    }
    return count;
}

int World::FindCollisions(const Entity* self, const OBBox& box, CollisionContact* contacts, int max,
                          const WorldVec3& origin, EntityListType type, PhysicsSurface surface) const
{
    if (contacts == nullptr || max <= 0)
        return 0;
    // The oriented box is taken as already relative to origin, as the moved region boxes are.
    const ABBox bounds = ABBox::FromOBBox(box);
    int count = 0;
    for (const Region* region : loaded_) {
        if (count >= max)
            break;
        const Level* level = GetQueryLevel(region);
        if (level == nullptr ||
            !Moved(region->GetBoundingBox(), -region->GetRelativePosition(origin)).Intersects(bounds))
            continue;
        count += level->FindCollisions(self, box, contacts + count, max - count, origin, type, surface);
    }
    return count;
}

void World::FindCollisions(const Entity* self, std::vector<CollisionBox>& boxes, const WorldVec3& origin,
                           EntityListType type, PhysicsSurface surface) const
{
    if (boxes.empty())
        return;
    ABBox area = boxes.front().bounds;
    // One box covering all the collision boxes picks the regions, and each picked level gets the
    // whole list.
    for (const CollisionBox& box : boxes)
        area = area.Union(box.bounds);
    for (const Region* region : loaded_) {
        const Level* level = GetQueryLevel(region);
        if (level != nullptr && Moved(region->GetBoundingBox(), -region->GetRelativePosition(origin)).Intersects(area))
            level->FindCollisions(boxes, area, self, origin, type, surface);
    }
}

void World::CreateDisturbance(const WorldVec3& position, float radius, float strength, int kind)
{
    for (const Region* region : loaded_) {
        Level* level = GetQueryLevel(region);
        const Vec3 local = region->GetRelativePosition(position);
        // The disturbance reaches regions whose boxes meet a cube of half-size radius around it,
        // and grass is displaced in x and z.
        if (level == nullptr || !region->GetBoundingBox().Intersects(ABBox(local, Vec3(radius, radius, radius))))
            continue;
        if (TerrainBase* terrain = level->GetTerrain())
            terrain->DisplaceGrass(local.x, local.z, radius, strength);
        if (Water* water = level->GetWater())
            water->CreateRipple(local, radius, strength, static_cast<unsigned int>(kind));
    }
}

void World::CreateGrassWind(const PhysicsGrassWind& wind)
{
    if (wind.region == nullptr)
        return;
    for (Region* region : loaded_) {
        Level* level = GetQueryLevel(region);
        TerrainBase* terrain = level != nullptr ? level->GetTerrain() : nullptr;
        if (terrain == nullptr)
            continue;
        PhysicsGrassWind local = wind;
        // The wind center is moved into each region with y 0 and copied with that region set, so
        // each terrain gets its own local wind.
        const Vec3 center = region->GetRelativePosition(WorldVec3(wind.region, Vec3(wind.centerX, 0.0f, wind.centerZ)));
        local.region = region;
        local.centerX = center.x;
        local.centerZ = center.z;
        terrain->CreateGrassWind(local);
    }
}

void World::RemoveGrassWind()
{
    for (const Region* region : loaded_) {
        Level* level = GetQueryLevel(region);
        if (TerrainBase* terrain = level != nullptr ? level->GetTerrain() : nullptr)
            terrain->RemoveGrassWind();
    }
}

void World::GetIntersectionThroughPortals(Region* region, const Ray& ray, WorldIntersection& hit,
                                          PhysicsSurface surface) const
{
    float distance = Infinity;
    const Portal* portal = region->TraceSegmentAgainstPortals(ray, distance);
    Coords through;
    Region* other = nullptr;
    // Only the portal the ray meets first is followed, and only into a region with a finished
    // level.
    if (portal == nullptr || !portal->GetFrontToBackCoords(through, other))
        return;
    const Level* level = GetQueryLevel(other);
    if (level == nullptr)
        return;
    Intersection found;
    level->GetIntersection(Ray(through.TransformPoint(ray.origin), through.TransformVector(ray.direction)), found,
                           surface, false);
    if (found.distance < hit.distance)
        Keep(hit, other, found);
}

void World::GetIntersection(const WorldRay& ray, WorldIntersection& hit, PhysicsSurface surface,
                            bool groundOnly) const
{
    hit.distance = Infinity;
    if (Region* region = ray.GetRegion())
        GetIntersectionThroughPortals(region, ray.GetRegionRay(), hit, surface);
    // A hit through a portal ends the query; loaded regions are tested only when no portal gave
    // one.
    if (hit.distance < Infinity)
        return;
    VisitRegionsOnRay(loaded_, ray, Infinity, [&](Region* region, const Level& level, const Ray& local) {
        Intersection found;
        level.GetIntersection(local, found, surface, groundOnly);
        if (found.distance < hit.distance)
            Keep(hit, region, found);
        // Returning false visits every region, so the nearest hit over all of them is kept.
        return false;
    });
}

Entity* World::PickEntity(const WorldRay& ray) const
{
    Entity* picked = nullptr;
    VisitRegionsOnRay(loaded_, ray, Infinity, [&picked](Region*, const Level& level, const Ray& local) {
        picked = level.PickEntity(local);
        // The first region in loaded order with a pick wins, not the nearest one.
        return picked != nullptr;
    });
    return picked;
}

Entity* World::PickEntity(const WorldRay& ray, const FilterFunction<Entity>& filter) const
{
    Entity* picked = nullptr;
    VisitRegionsOnRay(loaded_, ray, Infinity, [&](Region*, const Level& level, const Ray& local) {
        picked = level.PickEntity(local, filter);
        return picked != nullptr;
    });
    return picked;
}

void World::PickEntities(const WorldRay& ray, std::vector<Entity*>& entities) const
{
    VisitRegionsOnRay(loaded_, ray, Infinity, [&entities](Region*, const Level& level, const Ray& local) {
        level.PickEntities(local, entities, true);
        return false;
    });
}

int World::PickRegion(const WorldRay& ray) const
{
    float best = Infinity;
    int result = -1;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const Region* region = regions_[i].get();
        const Level* level = GetQueryLevel(region);
        if (level == nullptr)
            continue;
        const Ray local(region->GetRelativePosition(ray.origin), ray.direction);
        // A level without ground is never picked.
        float distance = Infinity;
        // A grid region counts where the ray meets its box, and a terrain region where the ray
        // meets its terrain. The nearest over all regions wins, and -1 means none.
        if (level->GetGridRegion() != nullptr) {
            distance = region->GetBoundingBox().GetIntersection(local);
        } else if (const TerrainBase* terrain = level->GetTerrain()) {
            Intersection found;
            terrain->GetIntersection(local, found, PHYSICS_SURFACE_OTHER);
            distance = found.distance;
        }
        if (distance < best) {
            best = distance;
            result = static_cast<int>(i);
        }
    }
    return result;
}

void World::GetAllIntersections(const WorldRay& ray, std::vector<Entity*>& entities, bool alternateBox,
                                float maxDistance) const
{
    if (ray.GetRegion() == nullptr)
        return;
    VisitRegionsOnRay(loaded_, ray, maxDistance, [&](Region*, const Level& level, const Ray& local) {
        level.GetAllIntersections(local, entities, alternateBox, maxDistance);
        return false;
    });
}

Portal* World::TraceRayAgainstPortals(const WorldRay& ray, float& distance) const
{
    // distance changes only when a portal is found, which returns at once. The result is the first
    // portal hit in the first region, in loaded order, whose box the ray meets.
    distance = Infinity;
    for (const Region* region : loaded_) {
        if (GetQueryLevel(region) == nullptr)
            continue;
        const Ray local(region->GetRelativePosition(ray.origin), ray.direction);
        if (!(region->GetBoundingBox().GetIntersection(local) < distance))
            continue;
        if (Portal* portal = region->TraceSegmentAgainstPortals(local, distance))
            return portal;
    }
    return nullptr;
}

Path* World::FindPath(int shape, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                      float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius,
                      unsigned int searchBudget) const
{
    return PathFinder::Get()->FindPath(shape, from, to, startDirection, sectionLength, turnRatio1, turnRatio2,
                                       endSearchRadius, searchBudget);
}

float World::GetNearestFloorHeight(const WorldVec3& point) const
{
    const Vec3& p = point.GetRegionPosition();
    WorldIntersection hit;
    GetIntersection(WorldRay(WorldVec3(point.GetRegion(), Vec3(p.x, p.y + kFloorReach, p.z)), Vec3(0, -1, 0)), hit,
                    PHYSICS_SURFACE_UNWALKABLE, false);
    // Down first, from 2.5 above: with p.y at 10 and a hit 3 away, the floor is at 9.5.
    if (hit.distance < Infinity)
        return p.y + kFloorReach - hit.distance;
    GetIntersection(WorldRay(WorldVec3(point.GetRegion(), Vec3(p.x, p.y - kFloorReach, p.z)), Vec3(0, 1, 0)), hit,
                    PHYSICS_SURFACE_UNWALKABLE, false);
    // Then up from 2.5 below; -Infinity when neither ray hits.
    if (hit.distance < Infinity)
        return p.y - kFloorReach + hit.distance;
    return -Infinity;
}

float World::GetHighestTerrainHeight(Region* from, float x, float z)
{
    if (from == nullptr)
        return kNoTerrainHeight;
    std::vector<Region*> regions;
    // An infinitely tall vertical column at x, z in from's coordinates picks the regions below and
    // above the point.
    GetRegionsInBox(regions, from, ABBox(Vec3(x, 0.0f, z), Vec3(0.0f, Infinity, 0.0f)));
    if (regions.empty())
        return kNoTerrainHeight;
    float best = -Infinity;
    for (Region* region : regions) {
        const Vec3 k = ToVec3(region->GetOffsetFromWorld() - from->GetOffsetFromWorld());
        // Each region's level comes from GuaranteedGetLevel. x and z are moved into the region by
        // its offset, and the height comes back by adding the y offset.
        const Level* level = region->GuaranteedGetLevel(false);
        if (level == nullptr)
            continue;
        float height = -Infinity;
        if (const TerrainBase* terrain = level->GetTerrain())
            height = terrain->GetHeightInterpolated(x - k.x, z - k.z) + k.y;
        else if (const GridRegion* grid = level->GetGridRegion())
            height = grid->GetGroundHeight(x - k.x, z - k.z) + k.y;
        best = std::max(best, height);
    }
    // -Infinity when regions were found but none had terrain or a grid.
    return best;
}

float World::GetDistanceSquared(const WorldVec3& a, const WorldVec3& b) const
{
    if (a.GetRegion() == nullptr || b.GetRegion() == nullptr)
        return Infinity;
    // Infinity when either point has no region.
    return GetDirection(a, b).LengthSquared();
}

float World::GetDistance(const WorldVec3& a, const WorldVec3& b) const
{
    return std::sqrt(GetDistanceSquared(a, b));
}

Vec3 World::GetDirection(const WorldVec3& a, const WorldVec3& b) const
{
    Region* from = a.GetRegion();
    Region* to = b.GetRegion();
    if (from == nullptr || to == nullptr || from == to)
        return b - a;
    // The straight difference of the two points is the first candidate. Each portal of a's region
    // that leads to b's region id offers b carried through the portal, and the shortest wins.
    Vec3 best = b - a;
    float bestSquared = best.LengthSquared();
    for (int i = 0; i < from->GetNumPortals(); ++i) {
        const Portal* portal = from->GetPortal(i);
        Coords back;
        Region* other = nullptr;
        if (portal->GetConnectedRegionId() != to->GetId() || !portal->GetBackToFrontCoords(back, other))
            continue;
        const Vec3 way = back.TransformPoint(b.GetRegionPosition()) - a.GetRegionPosition();
        if (way.LengthSquared() < bestSquared) {
            best = way;
            bestSquared = way.LengthSquared();
        }
    }
    return best;
}

void World::ShiftFrustum(const Frustum& frustum, const Vec3& shift, Frustum& out) const
{
    out.planes = frustum.planes;
    // For a plane n·p + d = 0, moving every point by s keeps each point on its side when d drops
    // by n·s.
    for (Plane& plane : out.planes)
        plane.d -= Dot(plane.normal, shift);
}

} // namespace GAME
