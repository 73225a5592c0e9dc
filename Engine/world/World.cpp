#include "world/World.h"

#include "world/Region.h"

namespace GAME {

World::World() = default;

World::~World() = default;

void World::PostLoadPass() {}

void World::Update(const std::vector<WorldFrustum>&) {}

void World::Unload() {}

void World::PreDeviceReset() {}

void World::PostDeviceReset() {}

void World::ReloadGenerationDependentData() {}

Region* World::GetRegion(int index) const
{
    if (index < 0 || index >= GetNumRegions())
        return nullptr;
    return regions_[index].get();
}

void World::GeometryBusStop(const ABBox&, std::vector<GeometryBus::SimpleFace>&) const {}

void World::GetEntitiesInFrustum(std::vector<Entity*>&, const WorldFrustum&, int, int, int) const {}

} // namespace GAME
