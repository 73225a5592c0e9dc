#pragma once

#include "core/objects/GameEvent.h"

namespace GAME {

// Sent as "GameEvent_QuestUpdate" each time a trigger is evaluated, so that quest displays
// refresh. Plain value, built on the sender's stack.
class GAME_API QuestUpdateEvent : public GameEvent {
public:
    explicit QuestUpdateEvent(bool flag) : flag(flag) {}

    bool flag;
};

} // namespace GAME
