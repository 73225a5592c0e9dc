#pragma once

#include "core/EngineApi.h"
#include "online/QueryReportBuffer.h"
#include "online/QueryReportCallbacks.h"
#include "online/QueryReportKeyBuffer.h"
#include "online/QueryReportKeyNames.h"

namespace GAME {

class QueryReportInstance;

// Reporting for a hosted game: the entry points the engine calls. A null instance means the
// process's default instance. Main thread.
enum QueryReportStartResult : int {
    QR_START_OK = 0,
    QR_START_NO_SOCKET = 1,
    QR_START_NO_PORT = 2,
    QR_START_NO_MASTER = 3, // started, but the master's host name did not resolve
};

// Makes the query socket and binds it to the first free port from basePort to basePort + 99
// (basePort 0: a port the system picks) on exactly the address asked (null: every interface;
// a dotted address or a host name otherwise), then starts the instance: a new one stored
// through instanceOut, or the default instance when instanceOut is null. A public server reports
// to the configured master (OnlineConfig). The game name and secret key are kept up to 63
// characters. The NAT-negotiation and public-address callbacks start empty.
GAME_API int QueryReportStart(QueryReportInstance** instanceOut, const char* bindAddress, int basePort,
                              const char* gameName, const char* secretKey, bool isPublic, bool natNegotiate,
                              QueryReportServerKeyCallback serverKey, QueryReportPlayerKeyCallback playerKey,
                              QueryReportTeamKeyCallback teamKey, QueryReportKeyListCallback keyList,
                              QueryReportCountCallback count, QueryReportErrorCallback error, void* userData);
// The same with wide names (identifiers: the low byte of every unit).
GAME_API int QueryReportStartW(QueryReportInstance** instanceOut, const char16_t* bindAddress, int basePort,
                               const char16_t* gameName, const char16_t* secretKey, bool isPublic, bool natNegotiate,
                               QueryReportServerKeyCallback serverKey, QueryReportPlayerKeyCallback playerKey,
                               QueryReportTeamKeyCallback teamKey, QueryReportKeyListCallback keyList,
                               QueryReportCountCallback count, QueryReportErrorCallback error, void* userData);
GAME_API void QueryReportPoll(QueryReportInstance* instance);
GAME_API void QueryReportAnnounceStateChange(QueryReportInstance* instance);
// Says goodbye to the master and frees the instance (the default one is only stopped).
GAME_API void QueryReportStop(QueryReportInstance* instance);
GAME_API void QueryReportSetNatNegotiationCallback(QueryReportInstance* instance,
                                                   QueryReportNatNegotiationCallback callback);
GAME_API void QueryReportSetPublicAddressCallback(QueryReportInstance* instance,
                                                  QueryReportPublicAddressCallback callback);
// The default instance (for a host that started reporting without one of its own).
GAME_API QueryReportInstance* QueryReportDefaultInstance();

} // namespace GAME
