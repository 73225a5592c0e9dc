#pragma once

#include "net/NetworkShim.h"

namespace GAME {

// The shim of a client: actions and commands go to the server. Main thread.
class GAME_API ClientNetworkShim : public NetworkShim {
};

} // namespace GAME
