#pragma once

#include "net/NetworkShim.h"

namespace GAME {

class GAME_API ServerNetworkShim : public NetworkShim {
};

} // namespace GAME
