#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Timed activities shown over the world (held by the engine). Main thread only.
class GAME_API OverlayActivityManager {
public:
    void Update(int elapsedMilliseconds);
    void Clear();
};

} // namespace GAME
