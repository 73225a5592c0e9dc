#pragma once

#include "core/EngineApi.h"
#include "world/WorldFrustum.h"

#include <map>

namespace GAME {

class Entity;

// What the server knows of one client's view: its frustum, the entities the client knows (each
// with a number; -1 marks entities sent because the client could see them) and whether the
// client takes part.
struct GAME_API FrustumEntry {
    WorldFrustum frustum;
    std::map<Entity*, int> entities;
    bool active = false;
};

} // namespace GAME
