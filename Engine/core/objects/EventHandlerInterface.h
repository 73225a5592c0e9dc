#pragma once

#include "core/EngineApi.h"

namespace GAME {

class GameEvent;

// A receiver of game events: registered with the event manager under one or more event names,
// it is called on the sender's thread for every event sent under those names.
class GAME_API EventHandlerInterface {
public:
    virtual void HandleEvent(const GameEvent* event) = 0;
    virtual ~EventHandlerInterface() = default;
    // The receiver's kind, for the manager's debugging output only.
    virtual const char* GetReceiverType() const = 0;
};

} // namespace GAME
