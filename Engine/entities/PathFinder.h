#pragma once

#include "core/EngineApi.h"
#include "core/Singleton.h"

namespace GAME {

// Path finding over the levels' path meshes. One per process.
class GAME_API PathFinder : public Singleton<PathFinder> {
private:
    friend class Singleton<PathFinder>;
    PathFinder() = default;
};

} // namespace GAME
