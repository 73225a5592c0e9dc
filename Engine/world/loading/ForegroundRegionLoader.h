#pragma once

#include "core/EngineApi.h"
#include "world/loading/RegionLoader.h"

namespace GAME {

// A region loader that loads the levels at once, on the main thread, in its first Update.
//
// Main thread.
class GAME_API ForegroundRegionLoader : public RegionLoader {
public:
    using RegionLoader::RegionLoader;

protected:
    void LoadLevels() override;
};

} // namespace GAME
