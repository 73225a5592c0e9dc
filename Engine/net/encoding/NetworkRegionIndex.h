#pragma once

#include "core/EngineApi.h"

namespace GAME {

class Region;

// Regions travel as their index in the engine's world (a u16 on the wire, 0xFFFF for none).
// Main thread.

constexpr unsigned int kNoNetworkRegion = 0xFFFF;

// Whether there is an engine to resolve indexes against; without one a received point is left
// as it was.
GAME_API bool CanResolveNetworkRegions();
// The region's index in the world, or kNoNetworkRegion for no region, a region the world does
// not hold, or no world.
GAME_API unsigned int RegionToNetworkIndex(const Region* region);
// The region of a received index (taken as a signed 16-bit value); null for an index outside
// the world's list or when there is no world.
GAME_API Region* NetworkIndexToRegion(unsigned int index);

} // namespace GAME
