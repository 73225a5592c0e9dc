#pragma once

#include "core/EngineApi.h"

#include <netinet/in.h>

namespace GAME {

class ConnectionManager;

// One negotiation a connection manager started: the user data of its callbacks, owned by the
// manager until the negotiation reports its end.
struct NatAttempt {
    ConnectionManager* manager = nullptr;
    int cookie = 0;
};

// The NAT negotiation callbacks of both sides. Progress is logged; success hands the socket and
// the peer's address to the manager that started the negotiation (ConnectToInternetHost, with
// the cookie as the attempt's tag); a failure is logged and told to that manager. Main thread,
// inside the negotiations' poll.
GAME_API void NatProgressCallback(int state, void* userData);
GAME_API void NatCompletionCallback(int result, int socket, const sockaddr_in* peer, void* userData);

// "ns_initsent", "ns_initack", "ns_connectping", "ns_finished", "ns_canceled" for states 0 to 4,
// "Unknown State" otherwise.
GAME_API const char* NatProgressStateName(int state);

} // namespace GAME
