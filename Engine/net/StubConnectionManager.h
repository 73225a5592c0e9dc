#pragma once

#include "net/ConnectionManager.h"

namespace GAME {

// The connection manager of a game without networking.
class GAME_API StubConnectionManager : public ConnectionManager {
};

} // namespace GAME
