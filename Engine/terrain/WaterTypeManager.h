#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"

namespace GAME {

// The water types of the levels, loaded from their records. One per process.
class GAME_API WaterTypeManager : public Singleton<WaterTypeManager> {
private:
    friend class Singleton<WaterTypeManager>;
    WaterTypeManager() = default;
};

} // namespace GAME
