#pragma once

#include "net/NetworkShim.h"

namespace GAME {

// The shim of a hosted game: the hosting player's actions go over its own link. Main thread.
class GAME_API ServerNetworkShim : public NetworkShim {
};

} // namespace GAME
