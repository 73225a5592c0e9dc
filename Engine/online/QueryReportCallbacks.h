#pragma once

namespace GAME {

class QueryReportBuffer;
class QueryReportKeyBuffer;

// Key types of the reporting protocol.
enum QueryReportKeyType : int {
    QR_KEY_TYPE_SERVER = 0,
    QR_KEY_TYPE_PLAYER = 1,
    QR_KEY_TYPE_TEAM = 2,
};
constexpr int kQueryReportKeyTypeCount = 3;

// The host's side of reporting. Every value comes from these callbacks (reporting keeps no game
// state); each receives the user data given at start last. They run inside QueryReportPoll and
// the other calls of reporting, on the main thread.
// A value callback appends one value with QueryReportAppendText, ...TextW or ...Int.
using QueryReportServerKeyCallback = void (*)(int keyId, QueryReportBuffer* buffer, void* userData);
using QueryReportPlayerKeyCallback = void (*)(int keyId, int index, QueryReportBuffer* buffer, void* userData);
using QueryReportTeamKeyCallback = void (*)(int keyId, int index, QueryReportBuffer* buffer, void* userData);
// Adds the ids of every key of the type with QueryReportAddKeyId.
using QueryReportKeyListCallback = void (*)(int keyType, QueryReportKeyBuffer* keyBuffer, void* userData);
// The number of players (type 1) or teams (type 2).
using QueryReportCountCallback = int (*)(int keyType, void* userData);
// An error from the master (its text with control characters taken out), or code 5 when the
// master never sent its challenge.
using QueryReportErrorCallback = void (*)(int code, const char16_t* message, void* userData);
// A client asks, through the master, to start NAT negotiation with this cookie.
using QueryReportNatNegotiationCallback = void (*)(int cookie, void* userData);
// The address (network order) and port (host order) under which the master sees this server.
using QueryReportPublicAddressCallback = void (*)(unsigned int address, unsigned short port, void* userData);

struct QueryReportCallbacks {
    QueryReportServerKeyCallback serverKey = nullptr;
    QueryReportPlayerKeyCallback playerKey = nullptr;
    QueryReportTeamKeyCallback teamKey = nullptr;
    QueryReportKeyListCallback keyList = nullptr;
    QueryReportCountCallback count = nullptr;
    QueryReportErrorCallback error = nullptr;
    QueryReportNatNegotiationCallback natNegotiation = nullptr;
    QueryReportPublicAddressCallback publicAddress = nullptr;
    void* userData = nullptr;
};

} // namespace GAME
