#pragma once

#include "core/EngineApi.h"

namespace GAME {

// A question the game answers when asked (a trigger asks whether it is armed). Main thread.
class GAME_API BooleanCallbackFunctor {
public:
    virtual bool operator()() = 0;
    virtual ~BooleanCallbackFunctor() = default;
};

} // namespace GAME
