#pragma once

#include "core/EngineApi.h"

namespace GAME {

// The sector data files of the regions (held by the engine). Main thread only.
class GAME_API SectorDataManager {
public:
    SectorDataManager() = default;
    ~SectorDataManager() = default;
};

} // namespace GAME
