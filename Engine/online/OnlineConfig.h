#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <string>

namespace GAME {

// Where the online services live and who this game is to them, set by the host before it uses
// them. Host names may hold "{game}", replaced by the game name, and the list master's
// "{index}", replaced by its number from 0 to 19 (chosen by the game name's hash); a plain name
// or dotted address is used as it stands. The ports default to the services' own.
//
// The secret game key proves the game to the services: it is passed to them and never logged.
struct GAME_API OnlineConfig {
    std::string availabilityHost = "127.0.0.1";
    int availabilityPort = 27900;
    std::string masterHost = "127.0.0.1";
    int masterPort = 27900;
    std::string listMasterHost = "127.0.0.1";
    int listMasterPort = 28910;
    std::string natServer1Host = "127.0.0.1";
    std::string natServer2Host = "127.0.0.2";
    int natServerPort = 27901;

    std::u16string gameName;
    std::u16string secretKey;

    // Longest wait for the list master's connection, and for the browser's blocking list request
    // and single-server update, in milliseconds.
    int listConnectTimeoutMs = 5000;
    int blockingRequestTimeoutMs = 5000;
    // Most servers one list may hold; the master's entries past it are refused.
    int maxListServers = 100000;
};

// The process's settings. Main thread.
GAME_API void SetOnlineConfig(const OnlineConfig& config);
GAME_API const OnlineConfig& GetOnlineConfig();

// The host name for a service from its pattern, into a buffer of `outBytes` (the services'
// names are at most 63 characters); false when it does not fit, which callers treat as a
// failed look-up.
GAME_API bool FormServiceHostName(const std::string& pattern, const char* gameName, int index, char* out,
                                  std::size_t outBytes);

} // namespace GAME
