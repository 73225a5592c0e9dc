#pragma once

#include "core/EngineApi.h"

#include <netinet/in.h>

#include <cstddef>

namespace GAME {

// Before the game uses any Internet service it asks the availability endpoint, in one UDP
// exchange, whether the services are open for this game. The answer is one process-wide result
// that the server browser, NAT negotiation and the version check consult. The check is a gate,
// not a security check: every failure of the exchange (no host, no socket, no reply after one
// resend) counts as available, and only an explicit reply from the endpoint refuses. Main thread.
enum AvailabilityCheckResultCode : int {
    AVAILABILITY_WAITING = 0,
    AVAILABILITY_AVAILABLE = 1,
    AVAILABILITY_REFUSED = 2,     // status bit 0
    AVAILABILITY_MAINTENANCE = 3, // status bit 1
};

// The endpoint is the configured availability host (OnlineConfig) and port. A name longer than
// 63 characters is cut.
GAME_API void AvailabilityCheckStartW(const char16_t* gameName);
GAME_API void AvailabilityCheckStart(const char* gameName);
// Reads a waiting reply, resends or gives up on time; the result as it stands (0 while waiting).
GAME_API int AvailabilityCheckPoll();
// The stored result, kept until the next start.
GAME_API int AvailabilityCheckResult();
// Closes the socket and forgets the result, as before the first start (for tests).
GAME_API void AvailabilityCheckReset();

// The result a datagram carries, or 0 when it is no reply: shorter than 7 bytes, not from the
// endpoint's address and port, or without the reply's magic.
GAME_API int AvailabilityReplyResult(const unsigned char* data, std::size_t length, const sockaddr_in& from,
                                     const sockaddr_in& endpoint);

} // namespace GAME
