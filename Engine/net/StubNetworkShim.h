#pragma once

#include "entities/ActorConfigCommand.h"
#include "net/NetworkShim.h"

namespace GAME {

// The shim of a game without networking: nothing is sent or counted; a command handed to it is
// deleted like any other shim's. Main thread only.
class GAME_API StubNetworkShim : public NetworkShim {
public:
    void SendCharacterAction(CharacterAction*) override {}
    void SendConfigCommand(std::unique_ptr<ActorConfigCommand>) override {}
};

} // namespace GAME
