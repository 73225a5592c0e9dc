/*
 * Keeps one region of the world: its level, its links to nearby regions and portals, its fog of
 * war and its map images. A level arrives either on a LevelLoadingThread (BackgroundLoadLevel) or
 * forced on the calling thread (LoadLevel). Either way, the atomic flags loadingLevel_ and
 * loadingRenderData_ and the event loadDone_ mark the load as under way, and FinishLoading clears
 * and signals them. PostLoadLevel must then run on a finished level before Update, entity calls or
 * IsLevelLoaded treat it as usable. Each frame Update walks the frusta through connected regions
 * and portals, and UpdateUsage unloads levels left unused. The level is swapped under regionLock_
 * and the fog under fogLock_.
 */
#include "world/regions/Region.h"

#include "core/Engine.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueId.h"
#include "core/system/Log.h"
#include "core/threads/Thread.h"
#include "data/files/DiskFile.h"
#include "data/files/File.h"
#include "data/files/FileSystem.h"
#include "data/files/ReplacingFile.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "entities/Entity.h"
#include "entities/PhysicsEngine.h"
#include "graphics/GraphicsEngine.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "terrain/grid/GridRegion.h"
#include "world/World.h"
#include "world/ZoneManager.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldFrustum.h"
#include "world/coords/WorldVec3.h"
#include "world/loading/LevelLoadingThread.h"
#include "world/regions/FogOfWar.h"
#include "world/regions/FogOfWarSavingThread.h"
#include "world/regions/Level.h"
#include "world/regions/MapImageBuilder.h"
#include "world/regions/Portal.h"
#include "world/regions/RegionPaths.h"

#include <algorithm>
#include <system_error>

namespace GAME {

namespace {

// Update gives up on calls with more frusta than this.
constexpr unsigned kMaxFrusta = 16;
// Portal hops Update follows from the first region; at this depth a region still loads but neither
// updates its level nor looks through its portals.
constexpr int kMaxPortalDepth = 2;

// Outside the editor, or with no engine, the region runs the game's in-memory state path.
bool IsEditor()
{
    return gEngine != nullptr && gEngine->IsEditorMode();
}

// The six planes enclosing a box.
Frustum BoxFrustum(const ABBox& box)
{
    // The box's two opposite corners; each plane below keeps one face, with its normal facing into
    // the box.
    const Vec3 low = box.center - box.extents;
    const Vec3 high = box.center + box.extents;
    Frustum f;
    f.planes = {Plane({1, 0, 0}, -low.x),  Plane({-1, 0, 0}, high.x), Plane({0, 1, 0}, -low.y),
                Plane({0, -1, 0}, high.y), Plane({0, 0, 1}, -low.z),  Plane({0, 0, -1}, high.z)};
    return f;
}

// A copy of the frustum pushed out by distance, so that boxes near it count as touching.
Frustum Widened(const Frustum& frustum, float distance)
{
    Frustum widened;
    frustum.GetExpanded(distance, widened);
    return widened;
}

} // namespace

// Returns 0 when the box is wholly outside the frustum, 1 when it crosses a plane and 2 when it is
// wholly inside. A frustum with no planes gives 0.
int ClassifyBoxAgainstFrustum(const ABBox& box, const Frustum& frustum)
{
    if (frustum.planes.empty())
        return 0;
    int result = 2;
    for (const Plane& plane : frustum.planes) {
        const Vec3& n = plane.normal;
        // For each plane, the corner farthest along the normal is center + offset and the nearest
        // is center - offset. For example, with a normal (1,0,0), center (0,0,0) and extents
        // (1,1,1), the offset is (1,1,1), and the corners tested are (1,1,1) and (-1,-1,-1).
        const Vec3 offset(n.x >= 0.0f ? box.extents.x : -box.extents.x, n.y >= 0.0f ? box.extents.y : -box.extents.y,
                          n.z >= 0.0f ? box.extents.z : -box.extents.z);
        // If even the farthest corner is behind one plane, the whole box is outside; no later
        // plane can change that.
        if (plane.GetDistance(box.center + offset) < 0.0f)
            return 0;
        // The nearest corner behind a plane means the box straddles it; the loop still runs to
        // find a plane that rejects the box outright.
        if (plane.GetDistance(box.center - offset) < 0.0f)
            result = 1;
    }
    return result;
}

Region::Region(World* world, int index, const std::string& name, const ABBox& box, const IntVec3& offset,
               const RegionId& id, unsigned int levelBlockOffset, unsigned int levelBlockSize)
    : world_(world),
      index_(index),
      name_(name),
      id_(id),
      offset_(offset),
      box_(box),
      levelBlockOffset_(levelBlockOffset),
      levelBlockSize_(levelBlockSize)
{
    // An invalid id is replaced so every region has a usable id.
    if (id_.IsInvalid())
        id_.CreateUnique();
    // Starts signaled so that WaitForLoadingToFinish does not block before any load has begun.
    loadDone_.SetSignaled();
}

// A region with no world, whose level is created empty at once and sized by the box's x and z
// extents. Its loading flags are never raised.
Region::Region(const ABBox& box) : Region(nullptr, 0, std::string(), box, IntVec3(), RegionId(), 0, 0)
{
    level_ = std::make_unique<Level>(this);
    level_->NewSpace(Vec2(box.extents.x, box.extents.z));
    level_->PostLoad(false);
}

Region::~Region()
{
    // The loading thread must stop before the level it fills goes away, and the thread object
    // before the region does.
    WaitForLoadingToFinish();
    DiscardLevel();
    loadingThread_.reset();
    // The last fog goes to the file too, after any save still running.
    UnloadFOW();
    // The save just started by UnloadFOW holds the fog data; waiting lets it finish before its
    // thread object is destroyed.
    if (fogThread_ != nullptr)
        fogThread_->Wait();
    fogThread_.reset();
    secondFog_.reset();
}

void Region::SetZoneRecord(const std::string& record)
{
    // Stored in the FileSystem's converted form, which is the key GetTintColor looks up.
    zoneRecord_ = FileSystem::ConvertFileName(record);
}

Color Region::GetTintColor() const
{
    const ZoneManager::ZoneData* zone = ZoneManager::Get()->GetZoneData(zoneRecord_);
    // Regions with no matching zone are tinted opaque black.
    if (zone == nullptr)
        return Color(0.0f, 0.0f, 0.0f, 1.0f);
    return Color(zone->r, zone->g, zone->b, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Geometry, connectivity and portals

Coords Region::GetRelativeTransformation(const Region* other) const
{
    // Offsets are whole units. With this offset (0,0,0) and the other's (10,0,0), the result moves
    // points by (10,0,0).
    if (other == nullptr)
        return Coords::Identity();
    return Coords::Translation(ToVec3(other->offset_ - offset_));
}

Vec3 Region::GetRelativePosition(const WorldVec3& point) const
{
    const Region* from = point.GetRegion();
    // A point with no region has no place here and gives the origin.
    if (from == nullptr)
        return Vec3();
    return point.GetRegionPosition() + ToVec3(from->offset_ - offset_);
}

bool Region::IsNeighbor(const Region* other) const
{
    // A region counts as its own neighbour.
    return other == this || std::find(connected_.begin(), connected_.end(), other) != connected_.end();
}

void Region::BuildRegionConnectivity(const std::vector<Region*>& regions)
{
    // Grown by 2 units on each axis so that boxes which only touch, or lie just apart, still
    // connect.
    const ABBox grown(box_.center, box_.extents + Vec3(2.0f, 2.0f, 2.0f));
    for (Region* other : regions) {
        if (other == nullptr || other == this)
            continue;
        // The other box moved into this region's coordinates by the difference of the two offsets.
        const ABBox moved(other->box_.center + ToVec3(other->offset_ - offset_), other->box_.extents);
        // IsNeighbor keeps connected_ free of duplicates when connectivity is built more than
        // once.
        if (grown.Intersects(moved) && !IsNeighbor(other))
            connected_.push_back(other);
    }
}

void Region::RemoveConnectedRegion(const Region* region)
{
    // Removes every occurrence; a region not in the list leaves it unchanged.
    connected_.erase(std::remove(connected_.begin(), connected_.end(), region), connected_.end());
}

Portal* Region::CreatePortal()
{
    // The region owns its portals, and each portal is told which region holds it.
    portals_.push_back(std::make_unique<Portal>());
    portals_.back()->SetRegion(this);
    return portals_.back().get();
}

void Region::DestroyPortal(Portal* portal)
{
    const auto found = std::find_if(portals_.begin(), portals_.end(),
                                    [portal](const std::unique_ptr<Portal>& p) { return p.get() == portal; });
    // A pointer that is not one of this region's portals is ignored; a found one is deleted with
    // its unique_ptr.
    if (found != portals_.end())
        portals_.erase(found);
}

Portal* Region::GetPortal(int index) const
{
    if (index < 0 || index >= GetNumPortals())
        return nullptr;
    return portals_[index].get();
}

Portal* Region::GetPortal(const UniqueId& id) const
{
    for (const auto& portal : portals_) {
        if (portal->GetId() == id)
            return portal.get();
    }
    return nullptr;
}

// The caller passes in distance as the farthest hit it accepts. Only a strictly nearer portal
// replaces it, so the result is the closest portal and distance ends as its hit. Null means
// nothing was nearer.
Portal* Region::TraceSegmentAgainstPortals(const Ray& ray, float& distance) const
{
    Portal* nearest = nullptr;
    for (const auto& portal : portals_) {
        const float t = portal->GetIntersection(ray);
        if (t < distance) {
            distance = t;
            nearest = portal.get();
        }
    }
    return nearest;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool Region::IsLoading() const
{
    return loadingLevel_.load(std::memory_order_acquire) || loadingRenderData_.load(std::memory_order_acquire);
}

Level* Region::GetLevelPtr() const
{
    // While the level itself is loading the pointer is withheld; during a render-data load the
    // existing level is still returned.
    return loadingLevel_.load(std::memory_order_acquire) ? nullptr : level_.get();
}

bool Region::IsLoadingFinished() const
{
    return !loadingLevel_.load(std::memory_order_acquire) && level_ != nullptr;
}

bool Region::IsLevelLoaded() const
{
    if (IsLoading())
        return false;
    // Loaded means no load is under way and PostLoad has run on the level.
    return level_ != nullptr && level_->GetPostLoadCalled();
}

// Every load path ends here, so waiters in WaitForLoadingToFinish wake up even when the load
// failed or had nothing to do.
void Region::FinishLoading()
{
    loadingLevel_.store(false, std::memory_order_release);
    loadingRenderData_.store(false, std::memory_order_release);
    loadDone_.SetSignaled();
}

bool Region::KeepsStateInMemory()
{
    // True with no engine, or in a game that is a server or has no network. False in the editor
    // and on network clients.
    if (gEngine == nullptr)
        return true;
    return !gEngine->IsEditorMode() && (gEngine->IsNetworkServer() || !gEngine->IsNetworkEnabled());
}

void Region::BackgroundLoadLevel(bool loadRenderData, bool urgent)
{
    // A load under way makes a second request a no-op; checking first also keeps the main thread
    // off a level whose render data the loading thread is filling in.
    if (IsLoading())
        return;
    // Nothing to do when the level exists and render data is either not wanted or already there.
    if (level_ != nullptr && (!loadRenderData || level_->HasLoadedRenderData()))
        return;
    // Only one flag is raised: render data for an existing level, or the whole level otherwise.
    if (level_ != nullptr)
        loadingRenderData_.store(true, std::memory_order_release);
    else
        loadingLevel_.store(true, std::memory_order_release);
    if (loadingThread_ == nullptr)
        loadingThread_ = std::make_unique<LevelLoadingThread>(*this);
    // The thread object starts again only once its previous run has ended.
    loadingThread_->Wait();
    loadingThread_->SetLoadRenderData(loadRenderData);
    // Cleared so that waiters block until this run calls FinishLoading.
    loadDone_.Reset();
    try {
        loadingThread_->Start();
    } catch (const std::system_error& error) {
        // With no thread, the flags are dropped and the event signaled again, or later loads and
        // waits would hang.
        FinishLoading();
        LogMessage(LOG_ERROR, "Could not start the loading thread of level %s: %s", name_.c_str(), error.what());
        return;
    }
    // Priority is adjusted only in single-processor mode: 2 for an urgent request, 1 otherwise.
    if (gEngine != nullptr && gEngine->GetIsSingleProcessorModeEnabled())
        loadingThread_->SetPriority(urgent ? 2 : 1);
}

void Region::WaitForLoadingToFinish()
{
    if (loadingThread_ == nullptr)
        return;
    // The flags, not the event alone, decide when loading is over; the loop checks them again
    // after each wake.
    while (IsLoading())
        loadDone_.Wait();
    // The thread may still be running after FinishLoading; waiting lets it end before the caller
    // reuses or drops it.
    loadingThread_->Wait();
}

void Region::WaitForLoad()
{
    if (loadingThread_ == nullptr || !IsLoading())
        return;
    // The main thread needs the level now: the thread is hurried along and waited for.
    LogMessage(LOG_WARNING, "Main thread sleeping waiting for load of level '%s'", name_.c_str());
    loadingThread_->SetPriority(2);
    WaitForLoadingToFinish();
    // Back to the normal priority for later background loads.
    loadingThread_->SetPriority(1);
}

bool Region::LoadLevel(bool loadRenderData)
{
    // A load already running for what is wanted is waited for rather than repeated, and its level
    // is then post-loaded here.
    if (loadingLevel_.load(std::memory_order_acquire) ||
        (loadRenderData && loadingRenderData_.load(std::memory_order_acquire))) {
        WaitForLoad();
        if (level_ != nullptr)
            PostLoadLevel(false);
        return level_ != nullptr;
    }
    if (level_ != nullptr && (!loadRenderData || loadingRenderData_.load(std::memory_order_acquire) ||
                              level_->HasLoadedRenderData()))
        return true;
    // The flags are raised as for a thread load, so IsLoading, GetLevelPtr and the other readers
    // see a load in progress while it runs here.
    if (level_ != nullptr) {
        loadingRenderData_.store(true, std::memory_order_release);
        LogMessage(LOG_WARNING, "^gForcing load of level %s render data in main thread.", name_.c_str());
    } else {
        loadingLevel_.store(true, std::memory_order_release);
        LogMessage(LOG_WARNING, "Forcing load of level %s in main thread.", name_.c_str());
    }
    loadDone_.Reset();
    if (!LoadLevelInternal(loadRenderData)) {
        LogMessage(LOG_ERROR, "Internal Load Level failed on %s.", name_.c_str());
        return false;
    }
    PostLoadLevel(false);
    return true;
}

bool Region::SaveTemporaryLevel(const Level& level, const std::string& path) const
{
    // The level is serialised in memory first, starting from a 1024-byte buffer, so a failed save
    // leaves the file untouched.
    BinaryWriter writer(1024);
    if (!level.SaveToBuffer(writer))
        return false;
    ReplacingFile file(path);
    // Each step runs only if the one before succeeded: Create, then the write at offset 0, then
    // Commit.
    return file.Create() && file.File().WriteAt(0, writer.GetBuffer(), writer.GetSize()) && file.Commit();
}

bool Region::ReadLevel(Level& level, bool restoringState)
{
    // A nonzero block offset means the level sits inside the world's map file at [offset, offset +
    // size).
    if (levelBlockOffset_ != 0) {
        if (world_ == nullptr)
            return false;
        File* map = world_->LockMapFile();
        if (map == nullptr)
            return false;
        LogMessage(LOG_INFO, "Begin Loading Level %s", name_.c_str());
        // The block is read in place while the map file is locked, and unlocked only if the lock
        // succeeded.
        const void* block = map->Lock(levelBlockOffset_, levelBlockSize_);
        const bool loaded = block != nullptr && level.Load(block, levelBlockSize_, restoringState);
        if (block != nullptr)
            map->Unlock();
        LogMessage(LOG_INFO, "End Loading Level %s", name_.c_str());
        // The map file is released on both the success and the failure path.
        world_->UnlockMapFile();
        return loaded;
    }
    if (IsEditor() && hasSavedState_.load()) {
        // The editor's own copy of the level, kept by the last unload.
        const std::string path = RegionPaths::GetTemporaryLevelPath(this, name_);
        DiskFile file;
        if (path.empty() || !file.OpenRead(path))
            return false;
        const std::int64_t size = file.GetSize();
        // An empty or unreadable size gives no buffer, and the read then fails.
        std::vector<std::uint8_t> bytes(size > 0 ? std::size_t(size) : 0);
        return size > 0 && file.ReadAt(0, bytes.data(), bytes.size()) &&
               level.Load(bytes.data(), bytes.size(), restoringState);
    }
    // Otherwise the level loads by the region's name.
    return level.Load(name_.c_str(), restoringState);
}

bool Region::LoadLevelInternal(bool loadRenderData)
{
    // The whole load runs under regionLock_, so readers that take the lock never see level_ half
    // replaced.
    CriticalSectionLock lock(regionLock_);
    if (level_ == nullptr && !loadingLevel_.load(std::memory_order_acquire)) {
        // A render-data load whose level was unloaded before it began: nothing to do.
        FinishLoading();
        return false;
    }
    // The level is already present, with render data if it was asked for.
    if (level_ != nullptr && (!loadRenderData || level_->HasLoadedRenderData())) {
        FinishLoading();
        return false;
    }
    if (level_ == nullptr) {
        auto level = std::make_unique<Level>(this);
        // The editor restores from the temporary file written by UnloadLevel; the game restores
        // from the buffer kept in memory.
        const bool restoringState = IsEditor() ? hasSavedState_.load() : savedState_ != nullptr;
        if (!ReadLevel(*level, restoringState)) {
            // A level that failed made no entities: it goes with nothing to undo.
            LogMessage(LOG_ERROR, "Couldn't load %s\n", name_.c_str());
            FinishLoading();
            return false;
        }
        // A fresh level starts with its unused counter at zero, so UpdateUsage does not unload it
        // at once.
        framesNotUpdated_.store(0, std::memory_order_relaxed);
        if (savedState_ != nullptr && KeepsStateInMemory())
            level->RestoreState(savedState_->GetBuffer(), savedState_->GetSize());
        // The kept state is used up; the next unload keeps it again.
        savedState_.reset();
        hasSavedState_.store(false);
        // Published only after it is fully read and restored.
        level_ = std::move(level);
    }
    if (loadRenderData)
        level_->LoadRenderData();
    FinishLoading();
    return true;
}

Level* Region::GuaranteedGetLevel(bool loadRenderData)
{
    // The load runs on the calling thread when needed. The counter reset keeps the level from
    // being unloaded as unused right after it is requested.
    LoadLevel(loadRenderData);
    ResetFramesNotUpdated();
    // Still null if a level load is flagged, or if the load failed.
    if (loadingLevel_.load(std::memory_order_acquire))
        return nullptr;
    CriticalSectionLock lock(regionLock_);
    return level_.get();
}

Level* Region::GetLevel(bool keepUnused)
{
    if (loadingLevel_.load(std::memory_order_acquire))
        return nullptr;
    CriticalSectionLock lock(regionLock_);
    // A caller passing keepUnused reads the level without counting as a use, so it does not hold
    // off UpdateUsage unloading.
    if (!keepUnused)
        ResetFramesNotUpdated();
    return level_.get();
}

bool Region::IsUnderground()
{
    const Level* level = GuaranteedGetLevel(false);
    return level != nullptr && level->IsUnderground();
}

void Region::UpdateBoundingBox()
{
    // The box follows the level's bounds only when the level has ground; otherwise the stored box
    // stays.
    if (level_ != nullptr && level_->HasGround())
        box_ = level_->GetBoundingBox();
}

// Runs PostLoad at most once per level, after any load has finished. Then it tells the world the
// region is loaded, but only when PostLoad succeeds.
void Region::PostLoadLevel(bool incremental)
{
    // Never on a level the loading thread is still working on.
    if (IsLoading() || level_ == nullptr || level_->GetPostLoadCalled())
        return;
    // The box is updated before PostLoad, so PostLoad and the world already see the level's
    // bounds.
    UpdateBoundingBox();
    if (!level_->PostLoad(incremental))
        return;
    if (world_ != nullptr)
        world_->SetRegionLoaded(this, true);
    else
        LogMessage(LOG_ERROR, "Region::PostLoadLevel failed because of invalid world.");
}

// Unloads a post-loaded level that has gone unused, keeping its state. Each call adds one to the
// counter, and the resets spread through this file set it back to zero.
void Region::UpdateUsage()
{
    if (IsLoading() || level_ == nullptr || !level_->GetPostLoadCalled())
        return;
    const unsigned int unused = framesNotUpdated_.fetch_add(1, std::memory_order_relaxed) + 1;
    // A limit from 600 to 622 that depends on the index. Index 3 gives 21 % 23 + 600 = 621, and
    // index 4 gives 28 % 23 + 600 = 605, so regions left unused at the same time pass their limits
    // at different calls.
    const int limit = ((index_ * 7) % 23) + 600;
    if (static_cast<int>(unused) > limit)
        UnloadLevel(true);
}

void Region::DiscardLevel()
{
    if (level_ == nullptr)
        return;
    // The level unloads its contents before it is deleted, and the world is told the region is no
    // longer loaded.
    level_->Unload(false);
    level_.reset();
    if (world_ != nullptr)
        world_->SetRegionLoaded(this, false);
}

// Unloads the level after any load ends, keeping its state if asked. The editor keeps it in a
// temporary file; a server or offline game keeps a buffer that LoadLevelInternal restores. A
// network client keeps nothing.
void Region::UnloadLevel(bool keepState)
{
    WaitForLoadingToFinish();
    CriticalSectionLock lock(regionLock_);
    if (level_ == nullptr)
        return;
    LogMessage(LOG_INFO, "Unloading level %s\n", name_.c_str());
    if (keepState) {
        if (IsEditor()) {
            const std::string path = RegionPaths::GetTemporaryLevelPath(this, name_);
            if (!path.empty() && SaveTemporaryLevel(*level_, path))
                hasSavedState_.store(true);
            else
                LogMessage(LOG_WARNING, "Error saving temp level %s", name_.c_str());
        } else if (KeepsStateInMemory()) {
            auto state = std::make_unique<BinaryWriter>(1024);
            // savedState_ and the flag are replaced only when SaveState succeeded, so a failed
            // save leaves any older kept state in place.
            if (level_->SaveState(state.get())) {
                LogMessage(LOG_INFO, "Saved level state %s", name_.c_str());
                savedState_ = std::move(state);
                hasSavedState_.store(true);
            } else {
                LogMessage(LOG_WARNING, "Error saving level state %s", name_.c_str());
            }
        }
    }
    DiscardLevel();
    // The fog goes with the level and is saved on its own thread.
    UnloadFOW();
}

// Replaces the level with one built elsewhere. A running load is first waited for so it cannot
// overwrite the new one.
void Region::SetLevel(std::unique_ptr<Level> level)
{
    WaitForLoadingToFinish();
    CriticalSectionLock lock(regionLock_);
    DiscardLevel();
    level_ = std::move(level);
    if (level_ != nullptr) {
        // A level made for another region is moved over to this one.
        if (level_->GetRegion() != this)
            level_->SetRegion(this);
        UpdateBoundingBox();
        if (world_ != nullptr)
            world_->SetRegionLoaded(this, true);
    }
    // Every call gives the region a fresh unique id, even when the level is null.
    id_.CreateUnique();
}

void Region::DestroyLevelEntities()
{
    CriticalSectionLock lock(regionLock_);
    if (level_ != nullptr)
        level_->DestroyAllEntities(-1);
}

// ---------------------------------------------------------------------------------------------
// Frame

void Region::PreLoad(const Frustum* frusta, unsigned count, bool force)
{
    // Preloads only for a level that exists and is not being loaded.
    if (IsLoading() || level_ == nullptr)
        return;
    std::vector<Frustum> widened(count);
    bool near = false;
    for (unsigned i = 0; i < count; ++i) {
        // Each frustum is widened by the entity preload inflation, and it is the widened set that
        // is handed to the level.
        frusta[i].GetExpanded(Engine::GetEntityPreLoadInflation(), widened[i]);
        // The level is told to preload only when the box touches at least one widened frustum.
        near = near || ClassifyBoxAgainstFrustum(box_, widened[i]) != 0;
    }
    if (near)
        level_->PreLoad(widened.data(), count, force);
}

void Region::PreLoad(bool force)
{
    // Preloading against the region's own box covers the whole region.
    const Frustum enclosing = BoxFrustum(box_);
    PreLoad(&enclosing, 1, force);
}

void Region::Update(int elapsedMilliseconds)
{
    // The region's own box as a single frustum, with no connected regions followed.
    const WorldFrustum enclosing(this, BoxFrustum(box_));
    Update(&enclosing, 1, elapsedMilliseconds, false, nullptr, 0);
}

void Region::Update(const WorldFrustum* frusta, unsigned count, int elapsedMilliseconds, bool updateConnected,
                    const Region* from, int depth)
{
    const unsigned int frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    // One update per frame per region. This also stops loops when connected regions or portals
    // lead back to a region already done this frame.
    if (frame == lastUpdateFrame_)
        return;
    lastUpdateFrame_ = frame;
    if (count > kMaxFrusta)
        return;

    // The frusta in this region's coordinates.
    std::vector<Frustum> planes(count);
    // Frusta from other regions are moved by the difference of the offsets, so all tests below are
    // in this region's coordinates.
    for (unsigned i = 0; i < count; ++i) {
        planes[i] = frusta[i].GetRegionFrustum();
        if (const Region* region = frusta[i].GetRegion())
            planes[i].Translate(ToVec3(region->offset_ - offset_));
    }

    const float inflation = Engine::GetLevelLoadInflation();
    const Sphere bounds(box_.center, box_.extents.Length());
    // Quick reject: a bounding sphere around the box, tested with the level-load inflation.
    if (std::none_of(planes.begin(), planes.end(),
                     [&](const Frustum& f) { return f.IntersectsSphere(bounds, inflation); }))
        return;

    PreLoad(planes.data(), count, false);

    // seen becomes the index of the first frustum that touches the box, or stays count if none
    // does.
    unsigned seen = count;
    for (unsigned i = 0; i < count && seen == count; ++i)
        if (ClassifyBoxAgainstFrustum(box_, planes[i]) != 0)
            seen = i;
    // Not in view but near one: the level is loaded in the background, with render data only when
    // the near frustum is the first.
    if (seen == count) {
        for (unsigned j = 0; j < count; ++j) {
            if (ClassifyBoxAgainstFrustum(box_, Widened(planes[j], inflation)) != 0) {
                ResetFramesNotUpdated();
                BackgroundLoadLevel(j == 0, false);
                break;
            }
        }
        return;
    }

    ResetFramesNotUpdated();
    // Render data is loaded only when the first frustum is the one that sees the box.
    const bool renderData = seen == 0;
    // A region reached through a portal loads in the background; the region the update started
    // from loads at once.
    if (from != nullptr)
        BackgroundLoadLevel(renderData, false);
    else
        LoadLevel(renderData);

    // Portals are followed before the level update, so the regions behind them start loading in
    // the same frame.
    if (depth < kMaxPortalDepth)
        UpdateThroughPortals(std::vector<WorldFrustum>(frusta, frusta + count), elapsedMilliseconds, updateConnected,
                             from, depth);

    if (updateConnected) {
        // Connected regions get the same frusta and depth; their frame check stops repeated
        // visits.
        for (Region* connected : connected_)
            connected->Update(frusta, count, elapsedMilliseconds, updateConnected, from, depth);
    }

    // The level updates only once it is post-loaded and only below the portal depth limit.
    if (depth < kMaxPortalDepth && !IsLoading() && level_ != nullptr && level_->GetPostLoadCalled())
        level_->Update(planes.data(), count, elapsedMilliseconds);
}

void Region::UpdateThroughPortals(const std::vector<WorldFrustum>& frusta, int elapsedMilliseconds,
                                  bool updateConnected, const Region* from, int depth)
{
    const unsigned count = static_cast<unsigned>(frusta.size());
    const float inflation = Engine::GetLevelLoadInflation();
    for (const auto& portal : portals_) {
        bool hit = false;
        bool widenedHit = false;
        bool renderData = false;
        // A direct hit ends the search over frusta. A near hit from the widened frustum is noted
        // once and stays only a near hit unless a later frustum hits directly.
        for (unsigned i = 0; i < count && !hit; ++i) {
            Frustum inHere = frusta[i].GetRegionFrustum();
            if (const Region* region = frusta[i].GetRegion())
                inHere.Translate(ToVec3(region->offset_ - offset_));
            if (portal->TestIntersection(inHere)) {
                hit = true;
                // Render data is wanted only when the first frustum is involved.
                renderData = renderData || i == 0;
            } else if (!widenedHit && portal->TestIntersection(Widened(inHere, inflation))) {
                widenedHit = true;
                renderData = renderData || i == 0;
            }
        }
        if (!hit && !widenedHit)
            continue;
        Region* connected = portal->GetConnectedRegion();
        // The region the frusta came from is skipped so the walk does not go straight back.
        if (connected == nullptr || connected == from)
            continue;
        // A near miss, or a target still loading or not loaded, only starts a background load this
        // frame; the frusta pass through once the level is there.
        if (!hit || connected->IsLoading() || connected->level_ == nullptr) {
            // Near, or seen before the other side is loaded: start it loading on its thread, and
            // go through once it is there.
            if (connected->IsLoading() || connected->level_ == nullptr) {
                connected->ResetFramesNotUpdated();
                connected->BackgroundLoadLevel(renderData, false);
            } else if (renderData && !connected->level_->HasLoadedRenderData()) {
                connected->BackgroundLoadLevel(renderData, false);
            }
            continue;
        }
        Coords through;
        Region* other = connected;
        // The portal gives the transform from this side to the far side and may name the region
        // that receives the frusta.
        if (!portal->GetFrontToBackCoords(through, other))
            continue;
        std::vector<WorldFrustum> beyond = frusta;
        for (WorldFrustum& frustum : beyond) {
            // Only frusta held in this region are carried through the portal; those of other
            // regions go on unchanged.
            if (frustum.GetRegion() != this)
                continue;
            Frustum moved = frustum.GetRegionFrustum();
            moved.Transform(through);
            frustum = WorldFrustum(other, moved);
        }
        // The target records this region as from, so it will not send the frusta back through the
        // same link, and it runs one portal hop deeper.
        other->Update(beyond.data(), count, elapsedMilliseconds, updateConnected, this, depth + 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Entities

bool Region::AddEntity(Entity* entity, const WorldCoords& coords, bool quiet)
{
    // Only coords inside this region are accepted.
    if (entity == nullptr || coords.GetRegion() != this)
        return false;
    const bool ready = !IsLoading() && level_ != nullptr && level_->GetPostLoadCalled();
    bool destroyed = false;
    // An entity marked for it is destroyed rather than added to a level that is not ready.
    if (!ready && entity->DeleteOnEnteringUnloadedLevel()) {
        LogMessage(LOG_ERROR, "Entity (%s, id: %d) could not be added to the world because it's level is not loaded.",
                   entity->GetObjectName(), static_cast<int>(entity->GetObjectId()));
        ObjectManager::Get()->DestroyObjectEx(entity, "Engine/Region", __LINE__);
        destroyed = true;
    }
    bool added = false;
    if (!destroyed) {
        // Otherwise the level is loaded on this thread if needed, and the entity is updated once
        // right after it is added.
        if (Level* level = GuaranteedGetLevel(false)) {
            added = level->AddEntity(entity, coords.GetRegionCoords());
            entity->Update(0);
        }
    }
    // An entity that did not end up in the world fails even when the level reported it as added.
    if (destroyed || !entity->IsInWorld()) {
        LogMessage(LOG_WARNING, "Entity (%s, id: %d) not in world after World::AddEntity() processing.",
                   entity->GetObjectName(), static_cast<int>(entity->GetObjectId()));
        return false;
    }
    if (!quiet && gEngine != nullptr) {
        // Unless quiet, the network controller hears of the entity, and the added result goes with
        // it.
        if (NetworkControllerBase* controller = gEngine->GetNetworkController())
            controller->OnEntityAdded(entity, added);
    }
    return added;
}

void Region::GetEntitiesInSphere(std::vector<Entity*>& entities, const Sphere& sphere, bool alternateBox,
                                 EntityListType type)
{
    // A region in a world lets the world gather entities, so nearby regions are searched too.
    if (world_ != nullptr) {
        world_->GetEntitiesInSphere(entities, this, sphere, alternateBox, type);
        return;
    }
    // A region with no world searches only its own level, and only when the sphere touches its
    // box.
    if (IsLevelLoaded() && box_.IntersectsSphere(sphere))
        level_->GetEntitiesInSphere(entities, sphere, alternateBox, type);
}

void Region::GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum& frustum, bool alternateBox,
                                  EntityListType type)
{
    if (world_ != nullptr)
        world_->GetEntitiesInFrustum(entities, WorldFrustum(this, frustum), alternateBox, type, false);
    else
        GetEntitiesInFrustum(entities, frustum, alternateBox, nullptr, type, false, true);
}

void Region::GetEntitiesInFrustum(std::vector<Entity*>& entities, const Frustum& frustum, bool alternateBox,
                                  const Region* from, EntityListType type, bool exact, bool followPortals)
{
    // Not following portals passes depth -1, which stops after this region's own level.
    GetEntitiesThroughPortals(entities, frustum, alternateBox, from, type, exact, followPortals ? 0 : -1);
}

void Region::GetEntitiesThroughPortals(std::vector<Entity*>& entities, const Frustum& frustum, bool alternateBox,
                                       const Region* from, EntityListType type, bool exact, int depth)
{
    // Portals may form rings of regions: a frustum stops after this many.
    constexpr int kMostPortals = 8;
    // A region whose level is not loaded adds no entities but still passes the frustum on through
    // its portals.
    if (IsLevelLoaded()) {
        ResetFramesNotUpdated();
        level_->GetEntitiesInFrustum(entities, &frustum, 1, alternateBox, type, exact);
    }
    if (depth < 0 || depth >= kMostPortals)
        return;
    for (const auto& portal : portals_) {
        Coords through;
        Region* target = nullptr;
        // A portal is followed only if the frustum meets it, its far side resolves, and that side
        // is not the region just left.
        if (!portal->TestIntersection(frustum) || !portal->GetFrontToBackCoords(through, target) || target == from)
            continue;
        // For ENTITY_LIST_LOADED_LEVELS, regions in a world whose level is not loaded are skipped
        // entirely, including the portals behind them.
        if (type == ENTITY_LIST_LOADED_LEVELS && target->GetWorld() != nullptr && !target->IsLevelLoaded())
            continue;
        Frustum moved = frustum;
        // The frustum moves into the target's coordinates before the target searches it.
        moved.Transform(through);
        target->GetEntitiesThroughPortals(entities, moved, alternateBox, this, type, exact, depth + 1);
    }
}

void Region::RemoveEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    if (gEngine != nullptr) {
        // Network clients drop the entity before it leaves the level.
        if (NetworkEntityList* clients = gEngine->GetNetworkEntityList())
            clients->RemoveEntityFromAllClients(entity);
    }
    PhysicsEngine* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr;
    if (!IsLoading() && level_ != nullptr && level_->GetPostLoadCalled()) {
        ResetFramesNotUpdated();
        level_->RemoveEntity(entity);
    } else {
        // With no ready level, the entity's coords are set to an empty WorldCoords so it holds no
        // place in this region.
        entity->SetCoords(WorldCoords());
    }
    // The entity leaves the physics simulation in both cases.
    if (physics != nullptr)
        physics->RemoveEntityFromSimulation(entity);
}

// ---------------------------------------------------------------------------------------------
// Fog of war

FogOfWar* Region::GetFogOfWar(bool second)
{
    CriticalSectionLock lock(fogLock_);
    // The grid is twice the extents, truncated: extents x 64.5 gives 129 cells.
    const int extentX = int(2.0f * box_.extents.x);
    const int extentZ = int(2.0f * box_.extents.z);
    if (second) {
        // The second fog is made once, empty, and never read from disk.
        if (secondFog_ == nullptr) {
            secondFog_ = std::make_unique<FogOfWar>();
            secondFog_->Initialize(extentX, extentZ);
        }
        return secondFog_.get();
    }
    if (fog_ == nullptr) {
        // A save still running would be read half done: it ends first.
        if (fogThread_ != nullptr)
            fogThread_->Wait();
        fog_ = std::make_unique<FogOfWar>();
        fog_->Initialize(extentX, extentZ);
        // The main fog is read from the save folder when the path can be formed; otherwise it
        // starts empty.
        const std::string path =
            RegionPaths::GetFogOfWarPath(gEngine != nullptr ? gEngine->GetSavePath() : std::string(), name_);
        if (!path.empty())
            fog_->Read(path);
    }
    return fog_.get();
}

bool Region::IsInFog(const WorldVec3& point)
{
    CriticalSectionLock lock(fogLock_);
    const FogOfWar* fog = GetFogOfWar(false);
    return fog != nullptr && fog->IsInFog(GetRelativePosition(point));
}

void Region::UnloadFOW()
{
    // The fog is taken out under the lock, so the next GetFogOfWar builds a new one and reads the
    // file again.
    std::unique_ptr<FogOfWar> fog;
    {
        CriticalSectionLock lock(fogLock_);
        fog = std::move(fog_);
    }
    if (fog == nullptr)
        return;
    const std::string path =
        RegionPaths::GetFogOfWarPath(gEngine != nullptr ? gEngine->GetSavePath() : std::string(), name_);
    // An empty path means the region's name cannot form a file inside the save folder.
    if (path.empty()) {
        LogMessage(LOG_WARNING, "The fog of war of region %s is not saved: its name leaves the save folder",
                   name_.c_str());
        return;
    }
    fog->PreDeviceReset(); // its texture goes here, on the main thread
    if (fogThread_ == nullptr)
        fogThread_ = std::make_unique<FogOfWarSavingThread>();
    // Each save runs only after the previous one ends, so saves of the same file are not
    // interleaved.
    fogThread_->Wait();
    // The thread now owns the fog and writes it to path.
    fogThread_->SetJob(std::move(fog), path);
    try {
        fogThread_->Start();
    } catch (const std::system_error& error) {
        LogMessage(LOG_ERROR, "Could not start the fog-of-war thread of %s: %s", name_.c_str(), error.what());
        return;
    }
    // Saving runs at priority 0, the lowest used in this file, below the loading threads.
    fogThread_->SetPriority(0);
}

// ---------------------------------------------------------------------------------------------
// Map data and the world file

namespace {

// The texture reduction of map drawings, put back as it was however a rebuild ends.
class TextureReductionForMaps {
public:
    // Holds texture reduction at 2 while map images are drawn and puts back the previous value
    // when it goes out of scope, so early returns restore it too.
    explicit TextureReductionForMaps(GraphicsEngine* graphics)
        : graphics_(graphics), previous_(graphics != nullptr ? graphics->GetTextureReduction() : 0)
    {
        if (graphics_ != nullptr)
            graphics_->SetTextureReduction(2);
    }
    ~TextureReductionForMaps()
    {
        if (graphics_ != nullptr)
            graphics_->SetTextureReduction(previous_);
    }
    TextureReductionForMaps(const TextureReductionForMaps&) = delete;
    TextureReductionForMaps& operator=(const TextureReductionForMaps&) = delete;

private:
    GraphicsEngine* const graphics_;
    const int previous_;
};

// Brings the entities that belong on the map up to date once before they are drawn.
void UpdateMapEntities(const Level& level)
{
    std::vector<Entity*> entities;
    level.GetAllEntities(entities);
    // Each entity shown on the minimap gets one update of 10 before the images are drawn.
    for (Entity* entity : entities) {
        if (entity->IsInWorld() && entity->IncludeInMinimap())
            entity->Update(10);
    }
}

} // namespace

bool Region::RebuildMapData()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    const TextureReductionForMaps reduction(graphics);
    // Map drawing needs the level with render data, loaded on this thread if needed.
    LoadLevel(true);
    ResetFramesNotUpdated();
    Level* level = GetLevelPtr();
    if (level == nullptr)
        return false;
    PostLoadLevel(false);
    UpdateMapEntities(*level);

    std::vector<Region*> others;
    if (world_ != nullptr) {
        // Neighbours within 1 unit of the box are drawn along with this one so the edges of the
        // images match.
        const ABBox around(box_.center, box_.extents + Vec3(1.0f, 1.0f, 1.0f));
        world_->GetRegionsInBox(others, this, around);
        others.erase(std::remove(others.begin(), others.end(), this), others.end());
    }
    for (Region* other : others) {
        // Neighbours are loaded without render data and are unloaded again at the end without
        // keeping state.
        other->LoadLevel(false);
        other->ResetFramesNotUpdated();
        if (const Level* otherLevel = other->GetLevelPtr())
            UpdateMapEntities(*otherLevel);
    }

    const Vec3 min = box_.center - box_.extents;
    const Vec3 max = box_.center + box_.extents;
    MapImageBuilder icon;
    // Two images from the same box: a small icon kept in mapData_, and a full map written to disk
    // at a scale set by whether the level is underground.
    if (icon.Build(this, others, min, max, 0.5f)) {
        const auto width = static_cast<std::uint32_t>(icon.GetWidth());
        const auto height = static_cast<std::uint32_t>(icon.GetHeight());
        mapData_.SetIcon(width, height, icon.TakeImage());
    }
    MapImageBuilder map;
    if (map.Build(this, others, min, max, level->IsUnderground() ? 4.0f : 2.0f))
        WriteMapImage(map.GetImage());

    for (Region* other : others)
        other->UnloadLevel(false);
    if (graphics != nullptr)
        graphics->ReloadAllResources();
    return true;
}

void Region::WriteMapImage(const std::vector<std::uint8_t>& image) const
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    const std::string path = RegionPaths::GetMapImagePath(name_);
    File* file = files != nullptr && !path.empty() ? files->OpenFile(path, FILE_MODE_WRITE) : nullptr;
    // An empty path means the name cannot form a file inside the data folder; the file is then not
    // opened either.
    if (path.empty())
        LogMessage(LOG_ERROR, "The map image of region %s is not written: its name leaves the data folder",
                   name_.c_str());
    if (file == nullptr) {
        LogMessage(LOG_ERROR, "Could not open TGA file");
        return;
    }
    const bool written = file->Write(0, image.data(), static_cast<std::uint32_t>(image.size()));
    // The file is closed even when the write failed, and either failure is logged.
    if (!files->CloseFile(file) || !written)
        LogMessage(LOG_ERROR, "Could not write the map image %s", path.c_str());
}

void Region::Save(ChunkedBinaryWriter& writer) const
{
    // Fields are written in this order, and any reader must take them back in the same order;
    // offsets go out as the 32-bit patterns of their ints.
    writer.WriteString(name_);
    writer.WriteVec3(box_.center);
    writer.WriteVec3(box_.extents);
    writer.WriteUInt32(static_cast<std::uint32_t>(offset_.x));
    writer.WriteUInt32(static_cast<std::uint32_t>(offset_.y));
    writer.WriteUInt32(static_cast<std::uint32_t>(offset_.z));
    id_.Write(writer);
    writer.WriteString(zoneRecord_);
}

void Region::PreDeviceReset()
{
    // regionLock_ is taken before fogLock_ in both reset calls, so the two calls lock in the same
    // order.
    CriticalSectionLock lock(regionLock_);
    mapData_.PreDeviceReset();
    if (level_ != nullptr)
        level_->PreDeviceReset();
    CriticalSectionLock fogLock(fogLock_);
    for (FogOfWar* fog : {fog_.get(), secondFog_.get()}) {
        if (fog != nullptr)
            fog->PreDeviceReset();
    }
}

void Region::PostDeviceReset()
{
    CriticalSectionLock lock(regionLock_);
    if (level_ != nullptr)
        level_->PostDeviceReset();
    // Map data is restored after the level and is told whether a level is present.
    mapData_.PostDeviceReset(world_, level_ != nullptr);
    CriticalSectionLock fogLock(fogLock_);
    for (FogOfWar* fog : {fog_.get(), secondFog_.get()}) {
        if (fog != nullptr)
            fog->PostDeviceReset();
    }
}

void Region::ReloadGenerationDependentData()
{
    if (Level* level = GetLevelPtr())
        level->ReloadGenerationDependentData();
}

void Region::AddToScene(GraphicsSceneRenderer& renderer, const Coords& regionToScene, const Frustum& frustum,
                        const WorldFrustum* transparencyFrustum)
{
    // While a load is under way nothing is drawn this frame.
    if (IsLoading()) {
        BackgroundLoadLevel(false, true);
        return;
    }
    // Drawing counts as a use and resets the unused counter; with no level, a background load is
    // requested and nothing is drawn.
    Level* level = GetLevel(false);
    if (level == nullptr) {
        BackgroundLoadLevel(false, false);
        return;
    }
    level->AddToScene(renderer, frustum, transparencyFrustum);
}

void Region::GetRegionsInFrustum(std::vector<Region*>& regions, const Frustum& frustum)
{
    // A region with no world adds nothing.
    if (world_ != nullptr)
        world_->GetRegionsInFrustum(regions, this, frustum, false);
}

void Region::GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces)
{
    // Under regionLock_ so the level cannot be swapped while faces are gathered from its grid; a
    // level without a grid adds nothing.
    CriticalSectionLock lock(regionLock_);
    if (level_ == nullptr)
        return;
    if (const GridRegion* grid = level_->GetGridRegion())
        grid->GeometryBusStop(box, faces);
}

} // namespace GAME
