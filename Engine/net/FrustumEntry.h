#pragma once

#include "core/EngineApi.h"
#include "world/coords/WorldFrustum.h"

#include <map>

namespace GAME {

class Entity;

// What the server knows of one client: its view, the entities it holds and whether it takes
// part yet. Each entity carries the milliseconds left before the server stops counting on the
// client having it; kAcknowledged marks one the client confirmed (or created itself), which
// never times out. The map is ordered by address, the order in which the lists walk it.
struct GAME_API FrustumEntry {
    static constexpr int kAcknowledged = -1;

    explicit FrustumEntry(int hostId) : host(hostId) {}
    FrustumEntry(int hostId, const WorldFrustum& view) : host(hostId), frustum(view) {}

    int host;
    WorldFrustum frustum;
    std::map<Entity*, int> entities;
    bool active = false;
};

} // namespace GAME
