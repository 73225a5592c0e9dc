#pragma once

#include "core/EngineApi.h"
#include "core/objects/GameEvent.h"

#include <string>
#include <utility>

namespace GAME {

// Sent as "GameEvent_ExitGame" when network play ends the game: the reason is the tag of the text
// the game shows ("tagMenuError14" the host's own link failed, "tagMenuError15" the link to the
// server was lost, "tagMenuError16" the server banned this client; empty for other disconnects).
class GAME_API ExitGameEvent : public GameEvent {
public:
    static constexpr const char* kName = "GameEvent_ExitGame";

    explicit ExitGameEvent(std::string reasonTag) : reason(std::move(reasonTag)) {}

    std::string reason;
};

} // namespace GAME
