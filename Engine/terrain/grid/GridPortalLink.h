#pragma once

#include "core/objects/UniqueId.h"
#include "world/regions/RegionId.h"

namespace GAME {

// How a grid cell's portal was joined when its grid was saved: the portal's id, the portal and
// region on the other side, and the cell that owns it. Plain value.
struct GridPortalLink {
    static constexpr std::size_t kFileSize = 60;

    UniqueId portalId;
    UniqueId connectedPortalId;
    RegionId connectedRegion;
    int x = 0;
    int y = 0;
    int z = 0;
};

} // namespace GAME
