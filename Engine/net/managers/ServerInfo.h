#pragma once

#include "core/EngineApi.h"
#include "core/GameInfo.h"

#include <netinet/in.h>

#include <cstdint>

namespace GAME {

// Browsing modes of the server browser, and the kind of a listed server.
enum NETWORK_BROWSING_MODE { BROWSING_MODE_NONE = 0, BROWSING_MODE_LAN = 1, BROWSING_MODE_INTERNET = 2 };

// One server a client may join, as the browser lists it. Plain value; main thread.
struct GAME_API ServerInfo {
    in_addr address{};           // network byte order
    std::uint16_t port = 0;      // host order: the server's control port
    NETWORK_BROWSING_MODE kind = BROWSING_MODE_NONE;
    int lastSeen = 0;            // machine time of the last announcement
    unsigned int ping = 0;       // milliseconds from query to announcement
    bool locked = false;         // the game has a password
    GameInfo gameInfo;
};

} // namespace GAME
