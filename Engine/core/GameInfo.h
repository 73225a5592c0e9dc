#pragma once

#include "core/EngineApi.h"

namespace GAME {

// The description of the current game (name, level range, players, password). Held by the
// engine.
class GAME_API GameInfo {
public:
    GameInfo() = default;
};

} // namespace GAME
