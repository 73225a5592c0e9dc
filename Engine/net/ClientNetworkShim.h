#pragma once

#include "net/NetworkShim.h"

namespace GAME {

class GAME_API ClientNetworkShim : public NetworkShim {
};

} // namespace GAME
