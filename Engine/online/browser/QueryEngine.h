#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"
#include "online/SocketHandle.h"
#include "online/browser/Pinger.h"
#include "online/browser/ServerRecordList.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>

namespace GAME {

class ServerRecord;

// The browser's direct queries: a ping, a basic query (the basic key ids) or a full query (every
// key, split replies allowed) per server, at most a set number in flight and the rest waiting,
// each given 2500 ms. With verification asked for, a server is first asked for its value, which
// the query then carries. A reply counts only from the address the query went to and only when
// it echoes the query's key. A ping that cannot be sent (no pinger: the process may not open
// ICMP sockets) fails at once instead of waiting out its time. Whatever waits on the sockets
// while nothing is in flight is stale (answers that came too late, another browser's echo
// replies) and is dropped before the next query goes, so that it never crowds out the answers to
// come. Records are the master list's; the engine only links them into its lists while they are
// queued. Main thread.
class GAME_API QueryEngine : public PlatformAllocated {
public:
    enum Type { kBasic = 0, kFull = 1, kPing = 2 };
    enum Event { kAnswered = 0, kFailed = 1, kIdle = 2, kVerified = 3 };
    using Callback = void (*)(int event, ServerRecord* server, void* owner);

    static constexpr std::uint32_t kTimeoutMs = 2500;
    static constexpr int kMaxBasicKeys = 20;

    // Null when the socket cannot be made. Without a pinger, every ping fails at once.
    static std::unique_ptr<QueryEngine> Create(int queryVersion, int maxInFlight, std::unique_ptr<Pinger> pinger,
                                               Callback callback, void* owner);

    void SetBasicKeys(const unsigned char* keyIds, int count);
    int BasicKeyCount() const { return basicKeyCount_; }
    void SetOwnAddress(std::uint32_t address) { ownAddress_ = address; }

    // Sends at once while fewer than the maximum are in flight; otherwise the server waits, at
    // the front or the back.
    void Queue(ServerRecord* server, Type type, bool verify, bool front);
    // Takes the server out of whichever list holds it.
    void Remove(ServerRecord* server);
    // Forgets both lists (the records stay with the list).
    void Forget();
    // Replies, then time-outs, then waiting servers; event kIdle when nothing is left in flight.
    void Poll();

    int InFlight() const { return inFlight_.Size(); }
    int Pending() const { return pending_.Size(); }
    // Where a query to the server goes: its private address when it shares this host's public
    // address and has one.
    sockaddr_in Destination(const ServerRecord& server) const;
    int Port() const { return socket_.GetLocalPort(); }

private:
    QueryEngine() = default;
    void Send(ServerRecord& server);
    // Drops every datagram and echo reply waiting.
    void DiscardStale();
    // The server gets no answer: state 0x10, the time-out as its ping, event kFailed.
    void Fail(ServerRecord& server);
    void HandleDatagram(const unsigned char* data, std::size_t length, const sockaddr_in& from);
    void HandleBinaryReply(ServerRecord& server, const unsigned char* data, std::size_t length);
    void HandleTextReply(ServerRecord& server, const unsigned char* data, std::size_t length);
    void HandlePing(const Pinger::Reply& reply);
    void Answered(ServerRecord& server);
    void Leave(ServerRecord* server);
    void Raise(int event, ServerRecord* server);

    int version_ = 1;
    int maxInFlight_ = 10;
    ServerRecordList inFlight_;
    ServerRecordList pending_;
    SocketHandle socket_;
    std::unique_ptr<Pinger> pinger_;
    std::uint32_t ownAddress_ = 0;
    unsigned char basicKeys_[kMaxBasicKeys] = {};
    int basicKeyCount_ = 0;
    Callback callback_ = nullptr;
    void* owner_ = nullptr;
};

} // namespace GAME
