#include "world/World.h"

#include "core/Engine.h"
#include "core/MathUtil.h"
#include "world/Region.h"
#include "world/WorldVec3.h"

#include <algorithm>

namespace GAME {

World::World() = default;

World::~World()
{
    World::Unload();
}

World* World::Of(const Region* region)
{
    if (region != nullptr && region->GetWorld() != nullptr)
        return region->GetWorld();
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

void World::PostLoadPass() {}

void World::Update(const std::vector<WorldFrustum>&) {}

void World::Unload()
{
    loaded_.clear();
    regions_.clear();
}

void World::PreDeviceReset() {}

void World::PostDeviceReset() {}

void World::ReloadGenerationDependentData() {}

Region* World::GetRegion(int index) const
{
    if (index < 0 || index >= static_cast<int>(regions_.size()))
        return nullptr;
    return regions_[index].get();
}

int World::GetRegionIndex(const Region* region) const
{
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        if (regions_[i].get() == region)
            return static_cast<int>(i);
    }
    return -1;
}

int World::AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id)
{
    const int index = static_cast<int>(regions_.size());
    regions_.push_back(std::make_unique<Region>(this, index, name != nullptr ? name : "", box, offset, id, 0, 0));
    return index;
}

void World::RemoveRegion(int index)
{
    Region* region = GetRegion(index);
    if (region == nullptr)
        return;
    SetRegionLoaded(region, false);
    for (const auto& other : regions_)
        other->RemoveConnectedRegion(region);
    regions_.erase(regions_.begin() + index);
    RenumberRegions();
}

void World::RenumberRegions()
{
    for (std::size_t i = 0; i < regions_.size(); ++i)
        regions_[i]->SetRegionIndex(static_cast<int>(i));
}

Region* World::GetRegionById(const RegionId& id, bool loadedFirst) const
{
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
        if (region->GetBoundingBox().Contains(ToVec3(point - region->GetOffsetFromWorld())))
            return region.get();
    }
    return nullptr;
}

float World::GetNearestFloorHeight(const WorldVec3&) const
{
    return -Infinity;
}

void World::SetRegionLoaded(const Region* region, bool loaded)
{
    if (region == nullptr)
        return;
    const auto found = std::find(loaded_.begin(), loaded_.end(), region);
    if (loaded && found == loaded_.end())
        loaded_.push_back(const_cast<Region*>(region));
    else if (!loaded && found != loaded_.end())
        loaded_.erase(found);
}

void World::BuildConnectivity()
{
    std::vector<Region*> all;
    all.reserve(regions_.size());
    for (const auto& region : regions_)
        all.push_back(region.get());
    for (Region* region : all)
        region->BuildRegionConnectivity(all);
    connectivityBuilt_ = true;
}

bool World::AreRegionsConnected(const Region* a, const Region* b, int maxDepth) const
{
    if (a == nullptr || b == nullptr)
        return false;
    if (a == b)
        return true;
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
    regions.insert(const_cast<Region*>(region));
    std::vector<Region*> frontier = region->GetConnectedRegions();
    regions.insert(frontier.begin(), frontier.end());
    for (int depth = 0; depth < maxDepth && !frontier.empty(); ++depth) {
        std::vector<Region*> next;
        for (const Region* r : frontier) {
            for (Region* neighbour : r->GetConnectedRegions()) {
                if (regions.insert(neighbour).second)
                    next.push_back(neighbour);
            }
        }
        frontier = std::move(next);
    }
}

void World::GeometryBusStop(const ABBox&, std::vector<GeometryBus::SimpleFace>&) const {}

void World::GetEntitiesInFrustum(std::vector<Entity*>&, const WorldFrustum&, int, int, int) const {}

} // namespace GAME
