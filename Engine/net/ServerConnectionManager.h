#pragma once

#include "net/ConnectionManager.h"

namespace GAME {

// The server's connection manager: one link per client.
class GAME_API ServerConnectionManager : public ConnectionManager {
};

} // namespace GAME
