#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"

namespace GAME {

// The named zones of the world. One per process.
class GAME_API ZoneManager : public Singleton<ZoneManager> {
private:
    friend class Singleton<ZoneManager>;
    ZoneManager() = default;
};

} // namespace GAME
