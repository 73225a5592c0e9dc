#pragma once

#include "core/EngineApi.h"
#include "core/objects/GameEvent.h"

#include <string>
#include <utility>

namespace GAME {

// Sent as "GameEvent_NetworkConnectAbort" when a connection attempt or the start of network play
// fails: the reason names the cause ("NetworkProblem", "InternetUnavailable", a server's
// rejection reason...), the flag is set for an attempt the client had made, and the second text
// names where the game should go on ("Play" or empty).
class GAME_API NetworkConnectAbortEvent : public GameEvent {
public:
    static constexpr const char* kName = "GameEvent_NetworkConnectAbort";

    NetworkConnectAbortEvent(std::string reasonText, bool attempt, std::string second)
        : reason(std::move(reasonText)), clientAttempt(attempt), secondText(std::move(second))
    {
    }

    std::string reason;
    bool clientAttempt;
    std::string secondText;
};

} // namespace GAME
