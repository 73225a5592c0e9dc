#pragma once

#include "core/EngineApi.h"
#include "online/QueryReportBuffer.h"
#include "online/QueryReportCallbacks.h"

#include <cstddef>

namespace GAME {

// The keys one query asks for, per key type: a count of 0 asks for none, 0xFF for all, 1 to 254
// for the listed ids (which point into the query's datagram).
struct QueryReportRequest {
    static constexpr int kAll = 0xFF;

    int counts[kQueryReportKeyTypeCount] = {};
    const unsigned char* ids[kQueryReportKeyTypeCount] = {};
    unsigned char options = 0; // bit 0: the reply may be split

    static QueryReportRequest AllKeys(bool serverOnly)
    {
        QueryReportRequest request;
        request.counts[QR_KEY_TYPE_SERVER] = kAll;
        request.counts[QR_KEY_TYPE_PLAYER] = serverOnly ? 0 : kAll;
        request.counts[QR_KEY_TYPE_TEAM] = serverOnly ? 0 : kAll;
        return request;
    }
};

// Reads a query's key lists; false when they do not fit the body: fewer than 2 bytes after the
// server list, none after the player list, or a team list past the end.
GAME_API bool ParseQueryReportRequest(const unsigned char* body, std::size_t length, QueryReportRequest& request);

// Lays out the key sections of replies and heartbeats from the host's callbacks. Main thread.
class GAME_API QueryReportReplyWriter {
public:
    static constexpr int kMaxSplitDatagrams = 8;

    explicit QueryReportReplyWriter(const QueryReportCallbacks& callbacks) : callbacks_(callbacks) {}

    // The sections of one reply for the request, after what the buffer holds: for each type
    // asked for, player and team counts, then all keys (names and values) or the listed values.
    // Every value is one NUL-terminated string, empty where the host gave none. Cut at the
    // buffer's end.
    void WriteSections(const QueryReportRequest& request, QueryReportBuffer& buffer) const;
    // Every key of every type spread over at most eight datagrams, each the 5-byte header,
    // "splitnum", a NUL and its number (0x80 on the last). Returns the datagrams written.
    int WriteSplit(const unsigned char header[5], QueryReportBuffer (&datagrams)[kMaxSplitDatagrams]) const;

private:
    class SplitLayout;

    int Count(int keyType) const;
    void ListKeys(int keyType, QueryReportKeyBuffer& keys) const;
    // The host's value into the buffer; nothing when the callback is missing.
    void AppendValue(int keyType, int keyId, int index, QueryReportBuffer& buffer) const;
    // As AppendValue, with an empty string where the host appended nothing.
    void AppendValueOrEmpty(int keyType, int keyId, int index, QueryReportBuffer& buffer) const;

    const QueryReportCallbacks& callbacks_;
};

// A key's name in replies: its table name, or "unknown" for an empty slot.
GAME_API const char* QueryReportReplyKeyName(int keyId);

} // namespace GAME
