/*
 * Starts loading the level of each region still in the world, on the calling thread, skipping
 * regions whose level is already loaded.
 */
#include "world/loading/ForegroundRegionLoader.h"

#include "world/regions/Region.h"

namespace GAME {

void ForegroundRegionLoader::LoadLevels()
{
    for (Region* region : ResolveRegions()) {
        if (!region->IsLevelLoaded())
            region->GuaranteedGetLevel(GetLoadRenderData());
    }
}

} // namespace GAME
