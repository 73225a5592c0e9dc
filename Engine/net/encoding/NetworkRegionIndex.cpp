/*
 * Maps regions to and from their position in the engine's current world for transfer.
 */
#include "net/encoding/NetworkRegionIndex.h"

#include "core/Engine.h"
#include "world/World.h"

#include <cstdint>

namespace GAME {

namespace {

const World* CurrentWorld()
{
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

} // namespace

bool CanResolveNetworkRegions()
{
    return gEngine != nullptr;
}

unsigned int RegionToNetworkIndex(const Region* region)
{
    const World* world = CurrentWorld();
    if (region == nullptr || world == nullptr)
        return kNoNetworkRegion;
    const int count = world->GetNumRegions();
    // Stops below kNoNetworkRegion, so a region at index 65535 or beyond gets the marker rather
    // than a colliding index.
    for (int index = 0; index < count && index < static_cast<int>(kNoNetworkRegion); ++index) {
        if (world->GetRegion(index) == region)
            return static_cast<unsigned int>(index);
    }
    return kNoNetworkRegion;
}

Region* NetworkIndexToRegion(unsigned int index)
{
    const World* world = CurrentWorld();
    // Only the low 16 bits count, read as signed: 5 stays 5, while 0xFFFF becomes -1 and 0x8000
    // becomes -32768, both giving null.
    const int signedIndex = static_cast<std::int16_t>(static_cast<std::uint16_t>(index));
    if (world == nullptr || signedIndex < 0 || signedIndex >= world->GetNumRegions())
        return nullptr;
    return world->GetRegion(signedIndex);
}

} // namespace GAME
