#pragma once

#include "core/EngineApi.h"
#include "online/HashTable.h"
#include "online/PlatformMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace GAME {

struct InternedString;
class ServerRecordList;

// One game server the browser knows: its addresses, what the browser knows about it, its ping
// and a table of its reported keys and values (interned). The list master creates records and
// gives their basic keys; the query engine fills the rest from the server's replies, whose
// parsers live here. Addresses and ports are kept in network order. Main thread.
class GAME_API ServerRecord : public PlatformAllocated {
public:
    // State bits.
    static constexpr unsigned char kBasicKeys = 0x01;
    static constexpr unsigned char kFullKeys = 0x02;
    static constexpr unsigned char kBasicQueued = 0x04;
    static constexpr unsigned char kFullQueued = 0x08;
    static constexpr unsigned char kTimedOut = 0x10;
    static constexpr unsigned char kPingQueued = 0x20;
    static constexpr unsigned char kAnswered = 0x40;
    static constexpr unsigned char kVerifying = 0x80;
    // Flags, as the master sends them.
    static constexpr unsigned char kDirectQueries = 0x01;
    static constexpr unsigned char kPrivateAddress = 0x02;
    static constexpr unsigned char kIcmpAddress = 0x08;
    static constexpr unsigned char kPublicPort = 0x10;
    static constexpr unsigned char kPrivatePort = 0x20;
    static constexpr unsigned char kBasicValues = 0x40;
    static constexpr unsigned char kFullValues = 0x80;

    // Longest key name a reply may carry before an index is added to it.
    static constexpr std::size_t kMaxKeyName = 100;

    // Null when memory runs out.
    static std::unique_ptr<ServerRecord> Create(std::uint32_t address, std::uint16_t port);
    ~ServerRecord();
    ServerRecord(const ServerRecord&) = delete;
    ServerRecord& operator=(const ServerRecord&) = delete;

    // Enters the pair; an existing key (compared without case) gets the new value and name.
    // False when memory runs out.
    bool AddKey(const char* key, const char* value);
    bool AddIntKey(const char* key, int value);
    // The value, or null.
    const char* GetValue(const char* key) const;
    const char16_t* GetValueW(const char* key) const;
    // "ping" gives the ping; otherwise the value read as a decimal (clamped to int) when it begins
    // with a digit or '-' and a digit, else the default.
    int GetValueInt(const char* key, int defaultValue) const;
    int KeyCount() const;
    // Calls function(key, value, argument) for every pair.
    void ForEachKey(void (*function)(const InternedString* key, const InternedString* value, void* argument),
                    void* argument) const;

    // Reply parsers over one reply body; each stops at the first field that does not fit or is
    // malformed, keeping what it stored; false then.
    // The all-keys form: server pairs, then player and team sections.
    bool ParseFullReply(const unsigned char* body, std::size_t length);
    // One datagram of a split reply ("splitnum", NUL, number); `complete` tells whether every
    // datagram has now arrived.
    bool ParseSplitReply(const unsigned char* body, std::size_t length, bool& complete);
    // Values in the order of the key ids asked for, stored under the ids' names.
    bool ParseBasicReply(const unsigned char* body, std::size_t length, const unsigned char* keyIds, int keyCount);
    // "\key\value\..." text; `final` tells whether "\final\" ended it.
    bool ParseTextReply(const unsigned char* body, std::size_t length, bool& final);

    std::uint32_t publicAddress = 0;
    std::uint16_t publicPort = 0;
    std::uint32_t privateAddress = 0;
    std::uint16_t privatePort = 0;
    std::uint32_t icmpAddress = 0;
    unsigned char state = 0;
    unsigned char flags = 0;
    // Milliseconds; the send time while a query is in flight.
    std::uint32_t ping = 0;
    std::uint32_t verificationValue = 0;
    ServerRecord* next = nullptr; // the list of records waiting to be freed
    // Where the record sits in its master list's array (MasterList's).
    int listSlot = -1;
    unsigned char splitMask = 0;
    // Where the record waits in the query engine (ServerRecordList's links).
    ServerRecordList* queue = nullptr;
    ServerRecord* queuePrevious = nullptr;
    ServerRecord* queueNext = nullptr;

private:
    ServerRecord() = default;
    // Stores value under name + index (the index left out when negative).
    bool AddIndexedKey(const char* name, int index, const char* value);

    std::unique_ptr<HashTable> keys_;
};

// The accessors the engine calls (wide texts are the interned UCS-2 copies, valid while a record
// holds them).
GAME_API const char16_t* ServerRecordGetValueTextW(const ServerRecord* server, const char16_t* key,
                                                   const char16_t* defaultValue);
GAME_API int ServerRecordGetValueInt(const ServerRecord* server, const char* key, int defaultValue);
GAME_API int ServerRecordGetValueIntW(const ServerRecord* server, const char16_t* key, int defaultValue);
// The value of "<key>_<index>".
GAME_API const char16_t* ServerRecordGetPlayerValueTextW(const ServerRecord* server, int playerIndex,
                                                         const char16_t* key, const char16_t* defaultValue);
using ServerRecordKeyCallbackW = void (*)(const char16_t* key, const char16_t* value, void* userData);
GAME_API void ServerRecordForEachKeyW(const ServerRecord* server, ServerRecordKeyCallbackW callback, void* userData);
GAME_API bool ServerRecordHasAllKeys(const ServerRecord* server);
GAME_API bool ServerRecordHasLanAddress(const ServerRecord* server);
GAME_API bool ServerRecordIsDirectlyReachable(const ServerRecord* server);
GAME_API std::uint32_t ServerRecordGetPublicIPv4(const ServerRecord* server);
// Host order.
GAME_API unsigned short ServerRecordGetPublicPort(const ServerRecord* server);
// Dotted, into the caller's buffer (at least 16 bytes).
GAME_API const char* ServerRecordGetPublicAddressText(const ServerRecord* server, char* out, std::size_t outBytes);
GAME_API std::uint32_t ServerRecordGetLanIPv4(const ServerRecord* server);
GAME_API std::uint32_t ServerRecordGetPingTime(const ServerRecord* server);

} // namespace GAME
