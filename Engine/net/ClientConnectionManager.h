#pragma once

#include "net/ConnectionManager.h"

namespace GAME {

// The client's connection manager: one link to the server.
class GAME_API ClientConnectionManager : public ConnectionManager {
};

} // namespace GAME
