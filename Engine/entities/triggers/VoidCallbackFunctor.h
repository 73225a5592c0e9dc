#pragma once

#include "core/EngineApi.h"

namespace GAME {

class Trigger;

// A notice to the game (a trigger tells that it fired). Main thread.
class GAME_API VoidCallbackFunctor {
public:
    virtual void operator()(Trigger& trigger) = 0;
    virtual ~VoidCallbackFunctor() = default;
};

} // namespace GAME
