#pragma once

#include "core/EngineApi.h"

namespace GAME {

// An event handed from a sender to its receivers through the event manager. Senders derive their
// own kinds with whatever fields they and the receivers agree on (a camera shake carries two
// floats); the manager never looks inside. Usually built on the sender's stack: receivers must
// not keep the pointer past HandleEvent.
class GAME_API GameEvent {
public:
    GameEvent() = default;
    virtual ~GameEvent() = default;
};

} // namespace GAME
