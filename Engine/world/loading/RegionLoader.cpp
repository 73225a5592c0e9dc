/*
 * Follows a set of regions, kept by id, through loading. The first Update calls the overridable
 * LoadLevels to start the level loads; each Update then resolves the ids again and drops regions
 * that have left the world. For a region whose level is loaded, Update pre-loads it once with
 * force, takes a resource-loader marker, and counts the region ready once the loader has passed
 * that marker; done_ is set when every remaining region is ready. After that, Update only
 * pre-loads the marked regions and resets their unused-frame counts.
 */
#include "world/loading/RegionLoader.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "data/resources/ResourceLoader.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <utility>

namespace GAME {

// The world comes from the first non-null region; when there is none, World::Of(nullptr) supplies
// it and the entry list stays empty.
RegionLoader::RegionLoader(ResourceLoader* resourceLoader, const std::vector<Region*>& regions, bool loadRenderData)
    : resourceLoader_(resourceLoader), world_(nullptr), loadRenderData_(loadRenderData)
{
    for (const Region* region : regions) {
        if (region == nullptr)
            continue;
        if (world_ == nullptr)
            world_ = World::Of(region);
        entries_.push_back({region->GetId()});
    }
    if (world_ == nullptr)
        world_ = World::Of(nullptr);
}

RegionLoader::RegionLoader(const WorldFrustum& frustum, bool loadRenderData)
    : resourceLoader_(gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr),
      world_(gEngine != nullptr ? gEngine->GetWorld() : nullptr), frustum_(frustum), frustumSet_(true),
      loadRenderData_(loadRenderData)
{
    // Without an engine there is no world and no entry, so the first Update finds every region
    // ready and sets done_ and levelsLoaded_ at once.
    if (world_ == nullptr)
        return;
    Frustum widened;
    frustum.GetRegionFrustum().GetExpanded(Engine::GetLevelLoadInflation(), widened);
    std::vector<Region*> regions;
    world_->GetRegionsInFrustum(regions, frustum.GetRegion(), widened, false);
    for (const Region* region : regions)
        entries_.push_back({region->GetId()});
}

RegionLoader::~RegionLoader() = default;

void RegionLoader::SetFrustum(const WorldFrustum& frustum)
{
    frustum_ = frustum;
    frustumSet_ = true;
}

std::vector<Region*> RegionLoader::ResolveRegions()
{
    std::vector<Region*> regions;
    std::vector<Entry> kept;
    // entries_ is rebuilt alongside the result so that entries_[i] always belongs to regions[i];
    // Update indexes both vectors together and relies on that.
    for (const Entry& entry : entries_) {
        Region* region = world_ != nullptr ? world_->GetRegionById(entry.region, true) : nullptr;
        if (region == nullptr) {
            LogMessage(LOG_WARNING, "Region loader: region %08x-%08x-%08x-%08x has left the world; it is dropped",
                       entry.region.GetWord(0), entry.region.GetWord(1), entry.region.GetWord(2),
                       entry.region.GetWord(3));
            continue;
        }
        kept.push_back(entry);
        regions.push_back(region);
    }
    entries_ = std::move(kept);
    return regions;
}

void RegionLoader::LoadLevels()
{
    for (Region* region : ResolveRegions())
        region->BackgroundLoadLevel(loadRenderData_, true);
}

void RegionLoader::PreLoad(Region& region, bool force) const
{
    if (!frustumSet_) {
        region.PreLoad(force);
        return;
    }
    // The kept frustum is moved into this region's frame before it limits the pre-load.
    Frustum relative;
    frustum_.GetRelativeFrustum(&region, relative);
    region.PreLoad(&relative, 1, force);
}

void RegionLoader::Update()
{
    if (!started_) {
        LoadLevels();
        started_ = true;
    }
    // Resolved after LoadLevels, so an entry whose region left the world is already dropped and is
    // not indexed below.
    const std::vector<Region*> regions = ResolveRegions();
    if (done_) {
        for (std::size_t i = 0; i < regions.size(); ++i) {
            if (!entries_[i].marked)
                continue;
            PreLoad(*regions[i], false);
            regions[i]->ResetFramesNotUpdated();
        }
        return;
    }

    bool allReady = true;
    bool allLoaded = true;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        Region& region = *regions[i];
        Entry& entry = entries_[i];
        if (region.IsLevelLoaded()) {
            if (entry.marked)
                PreLoad(region, false);
            if (!entry.resourcesReady) {
                // Example: on the first Update with the level loaded, the unmarked entry is force
                // pre-loaded and takes a marker; on later Updates resourcesReady turns true once
                // the loader has passed that marker, and it stays true.
                if (entry.marked) {
                    entry.resourcesReady = resourceLoader_ == nullptr || resourceLoader_->GetHasMarkerPast(entry.marker);
                } else {
                    // What the forced pre-load queues stands before the marker.
                    PreLoad(region, true);
                    entry.marker = resourceLoader_ != nullptr ? resourceLoader_->CreateMarker() : 0;
                    entry.marked = true;
                }
            }
            region.GetLevel(false);
        } else {
            allLoaded = false;
        }
        if (!entry.resourcesReady)
            allReady = false;
    }
    // With no entries left, both flags end true.
    done_ = allReady;
    levelsLoaded_ = allLoaded;
}

} // namespace GAME
