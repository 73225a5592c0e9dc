#pragma once

#include "net/NetworkShim.h"

namespace GAME {

class GAME_API StubNetworkShim : public NetworkShim {
};

} // namespace GAME
