/*
 * Runs the browser's per-server queries over one UDP socket and an optional pinger. Queue resets a
 * record's query bits, then either sends at once or links the record into the waiting list. Send
 * stamps the record's ping field with the send time and links it at the back of the in-flight
 * list. Poll reads every waiting datagram and echo reply and hands each to the first in-flight
 * record it matches. It then fails records whose time ran out, refills the free places from the
 * waiting list, and reports each outcome through the owner's callback. A record's ping field holds
 * its send time while in flight and its round trip once answered.
 */
#include "online/browser/QueryEngine.h"

#include "online/PlatformSocket.h"
#include "online/PlatformTime.h"
#include "online/browser/ServerRecord.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

namespace GAME {

namespace {

// Largest datagram read; Poll's buffer has one byte more so a terminator fits after it.
constexpr std::size_t kReplyBytes = 2047;
// The three queued bits; Queue sets just one of them on a record.
constexpr unsigned char kTypeMask = ServerRecord::kBasicQueued | ServerRecord::kFullQueued | ServerRecord::kPingQueued;
// Text that opens a split full reply; compared without its terminating NUL.
constexpr char kSplitMark[] = "splitnum";

void AppendBigEndian32(std::string& bytes, std::uint32_t value)
{
    // Most significant byte first: 0x01020304 appends the bytes 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
}

// A server's decimal value, clamped to 32 bits as a signed number (peers print it with %d).
std::uint32_t ParseValue(const unsigned char* text, std::size_t length)
{
    const char* begin = reinterpret_cast<const char*>(text);
    // The number ends at the first NUL inside the span, if there is one.
    const void* nul = std::memchr(text, 0, length);
    const char* end = nul != nullptr ? static_cast<const char*>(nul) : begin + length;
    long long value = 0;
    // from_chars takes an optional minus and digits only; text that does not start with a number
    // leaves value at 0, and anything after the digits is ignored.
    const auto result = std::from_chars(begin, end, value);
    // An overlong number leaves value untouched, so its sign picks the bound:
    // "-99999999999999999999" gives INT32_MIN.
    if (result.ec == std::errc::result_out_of_range)
        value = *begin == '-' ? INT32_MIN : INT32_MAX;
    // "4294967295" fits in long long and clamps to 2147483647; "-5" comes back as 0xFFFFFFFB.
    value = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

} // namespace

std::unique_ptr<QueryEngine> QueryEngine::Create(int queryVersion, int maxInFlight, std::unique_ptr<Pinger> pinger,
                                                 Callback callback, void* owner)
{
    // nothrow new, so a failed allocation returns null just as a failed socket does.
    std::unique_ptr<QueryEngine> engine(new (std::nothrow) QueryEngine);
    if (engine == nullptr)
        return nullptr;
    engine->socket_ = SocketHandle::OpenUdp();
    // Port 0 lets the system choose the local port, which Port() reports.
    if (!engine->socket_.IsValid() || !engine->socket_.Bind(htonl(INADDR_ANY), 0))
        return nullptr;
    engine->version_ = queryVersion;
    // A limit of 0 or below becomes 1, so a queued server can always be sent once the in-flight
    // list drains.
    engine->maxInFlight_ = std::max(maxInFlight, 1);
    engine->pinger_ = std::move(pinger);
    engine->callback_ = callback;
    engine->owner_ = owner;
    return engine;
}

void QueryEngine::SetBasicKeys(const unsigned char* keyIds, int count)
{
    // Counts outside 0..20 are clamped: 25 ids keep the first 20, and a negative count keeps none
    // and copies nothing.
    basicKeyCount_ = std::clamp(count, 0, kMaxBasicKeys);
    if (basicKeyCount_ > 0)
        std::memcpy(basicKeys_, keyIds, static_cast<std::size_t>(basicKeyCount_));
}

sockaddr_in QueryEngine::Destination(const ServerRecord& server) const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (server.publicAddress == ownAddress_ && (server.flags & ServerRecord::kPrivateAddress) != 0) {
        to.sin_addr.s_addr = server.privateAddress;
        to.sin_port = server.privatePort;
    } else {
        to.sin_addr.s_addr = server.publicAddress;
        to.sin_port = server.publicPort;
    }
    return to;
}

void QueryEngine::Raise(int event, ServerRecord* server)
{
    if (callback_ != nullptr)
        callback_(event, server, owner_);
}

void QueryEngine::Queue(ServerRecord* server, Type type, bool verify, bool front)
{
    // Unlinking first lets a server that is already waiting or in flight be queued again without
    // ending up in two lists.
    Remove(server);
    // Only what earlier answers taught survives (the key bits and answered); the old queued type,
    // verifying and timed-out bits are cleared.
    server->state &= ServerRecord::kBasicKeys | ServerRecord::kFullKeys | ServerRecord::kAnswered;
    server->splitMask = 0;
    server->verificationValue = 0;
    server->state |= type == kBasic ? ServerRecord::kBasicQueued : type == kFull ? ServerRecord::kFullQueued
                                                                               : ServerRecord::kPingQueued;
    if (verify && type != kPing)
        server->state |= ServerRecord::kVerifying;
    // Run only when both lists are empty, so nothing dropped can be the answer to a query still
    // awaited.
    if (inFlight_.Empty() && pending_.Empty())
        DiscardStale();
    if (InFlight() < maxInFlight_) {
        Send(*server);
        return;
    }
    if (front)
        pending_.PushFront(*server);
    else
        pending_.PushBack(*server);
}

void QueryEngine::Remove(ServerRecord* server)
{
    if (!inFlight_.Remove(*server))
        pending_.Remove(*server);
}

void QueryEngine::Forget()
{
    inFlight_.Clear();
    pending_.Clear();
}

void QueryEngine::DiscardStale()
{
    unsigned char datagram[kReplyBytes];
    sockaddr_in from{};
    while (socket_.ReceiveFrom(datagram, sizeof datagram, from) >= 0) {
    }
    Pinger::Reply reply;
    while (pinger_ != nullptr && pinger_->Receive(reply)) {
    }
}

void QueryEngine::Fail(ServerRecord& server)
{
    // Fail does not unlink: each caller passes a record already out of both lists, either popped
    // or never pushed.
    server.state =
        static_cast<unsigned char>((server.state & ~kTypeMask & ~ServerRecord::kVerifying) | ServerRecord::kTimedOut);
    server.ping = kTimeoutMs;
    Raise(kFailed, &server);
}

void QueryEngine::Send(ServerRecord& server)
{
    const std::uint32_t now = PlatformTimeMs();
    server.ping = now; // the send time while in flight; the key the reply must echo
    if ((server.state & ServerRecord::kPingQueued) != 0) {
        // The echo goes to the record's separate ICMP address when it has one; HandlePing matches
        // replies against the same choice.
        const std::uint32_t target =
            (server.flags & ServerRecord::kIcmpAddress) != 0 ? server.icmpAddress : server.publicAddress;
        // Nothing would ever answer a ping that did not go: say so now rather than after the
        // time-out, which would hold a place in flight for nothing.
        if (pinger_ == nullptr || !pinger_->Send(target, now, server.publicAddress, server.publicPort)) {
            Fail(server);
            return;
        }
        inFlight_.PushBack(server);
        return;
    }
    // Linked before sending, so a datagram that never leaves still ends in a time-out rather than
    // being lost.
    inFlight_.PushBack(server);
    const bool basic = (server.state & ServerRecord::kBasicQueued) != 0;
    std::string query;
    // Version 0 sends a text query; any other version sends the binary form, keyed by the send
    // time.
    if (version_ == 0) {
        query = basic ? "\\basic\\\\info\\" : "\\status\\";
    } else if ((server.state & ServerRecord::kVerifying) != 0) {
        // A verification request is type 9 followed by the 4-byte key and nothing else; its reply
        // supplies the value for the real query.
        query = std::string("\xFE\xFD\x09", 3);
        AppendBigEndian32(query, now);
    } else {
        query = std::string("\xFE\xFD\x00", 3);
        AppendBigEndian32(query, now);
        // A value from an earlier verification reply follows the key; 0 means none was received,
        // so nothing is added.
        if (server.verificationValue != 0)
            AppendBigEndian32(query, server.verificationValue);
        if (basic) {
            // Basic body: a count byte, the key ids, then two zero bytes; with no keys set the
            // count is 0.
            query += static_cast<char>(basicKeyCount_);
            query.append(reinterpret_cast<const char*>(basicKeys_), static_cast<std::size_t>(basicKeyCount_));
            query += std::string(2, '\0');
        } else {
            query += std::string("\xFF\xFF\xFF\x01", 4);
        }
    }
    socket_.SendTo(query.data(), query.size(), Destination(server));
}

void QueryEngine::Leave(ServerRecord* server)
{
    inFlight_.Remove(*server);
}

void QueryEngine::Answered(ServerRecord& server)
{
    server.state &= static_cast<unsigned char>(~(ServerRecord::kBasicQueued | ServerRecord::kFullQueued));
    // The send time becomes the round trip: sent at 1000 ms and answered at 1085 ms gives a ping
    // of 85.
    server.ping = PlatformTimeMs() - server.ping;
    Leave(&server);
    Raise(kAnswered, &server);
}

void QueryEngine::HandleBinaryReply(ServerRecord& server, const unsigned char* data, std::size_t length)
{
    // The type, then the key the query carried: its send time.
    if (length < 5 || (data[0] != 0 && data[0] != 9) || BigEndian32(data + 1) != server.ping)
        return;
    const unsigned char* body = data + 5;
    const std::size_t bodyLength = length - 5;
    if ((server.state & ServerRecord::kVerifying) != 0) {
        // Verification done: the stored value goes out at once in the real query, which takes over
        // the place in flight. Leave then Send puts the record at the back with a new key and send
        // time, and kVerified is raised only afterwards.
        server.state &= static_cast<unsigned char>(~ServerRecord::kVerifying);
        // An empty body keeps verificationValue at 0, so the next query carries no value.
        if (bodyLength > 0)
            server.verificationValue = ParseValue(body, bodyLength);
        Leave(&server);
        Send(server);
        Raise(kVerified, &server);
        return;
    }
    if ((server.state & ServerRecord::kBasicQueued) != 0) {
        server.ParseBasicReply(body, bodyLength, basicKeys_, basicKeyCount_);
        server.state |= ServerRecord::kBasicKeys | ServerRecord::kAnswered;
    } else if (bodyLength >= sizeof kSplitMark - 1 && std::memcmp(body, kSplitMark, sizeof kSplitMark - 1) == 0) {
        bool complete = false;
        server.ParseSplitReply(body, bodyLength, complete);
        if (!complete)
            return;
        server.state |= ServerRecord::kBasicKeys | ServerRecord::kFullKeys | ServerRecord::kAnswered;
    } else {
        server.ParseFullReply(body, bodyLength);
        server.state |= ServerRecord::kBasicKeys | ServerRecord::kFullKeys | ServerRecord::kAnswered;
    }
    Answered(server);
}

void QueryEngine::HandleTextReply(ServerRecord& server, const unsigned char* data, std::size_t length)
{
    bool final = false;
    server.ParseTextReply(data, length, final);
    if (!final)
        return;
    // The keys bit follows the query that was sent: basic for a basic query, otherwise full.
    server.state |= ServerRecord::kAnswered |
                    ((server.state & ServerRecord::kBasicQueued) != 0 ? ServerRecord::kBasicKeys : ServerRecord::kFullKeys);
    Answered(server);
}

void QueryEngine::HandleDatagram(const unsigned char* data, std::size_t length, const sockaddr_in& from)
{
    // Ping records are skipped because their replies come through the pinger; a datagram whose
    // sender matches no destination is dropped.
    for (ServerRecord* server = inFlight_.Front(); server != nullptr; server = ServerRecordList::Next(*server)) {
        if ((server->state & ServerRecord::kPingQueued) != 0 || !SameEndpoint(Destination(*server), from))
            continue;
        if (version_ == 0)
            HandleTextReply(*server, data, length);
        else
            HandleBinaryReply(*server, data, length);
        // Only the first matching record is tried, even when its key check rejects the datagram.
        return;
    }
}

void QueryEngine::HandlePing(const Pinger::Reply& reply)
{
    for (ServerRecord* server = inFlight_.Front(); server != nullptr; server = ServerRecordList::Next(*server)) {
        if ((server->state & ServerRecord::kPingQueued) == 0)
            continue;
        const std::uint32_t target =
            (server->flags & ServerRecord::kIcmpAddress) != 0 ? server->icmpAddress : server->publicAddress;
        // Ping sockets keep only the low 16 bits: with a send time of 0x0001ABCD the reply must
        // carry 0xABCD.
        const std::uint32_t sent = reply.lowBitsOnly ? (server->ping & 0xFFFF) : server->ping;
        // All four fields must match, so an echo reply meant for another record or another browser
        // is passed over.
        if (reply.from != target || reply.sendTime != sent || reply.serverAddress != server->publicAddress ||
            reply.serverPort != server->publicPort)
            continue;
        server->ping = PlatformTimeMs() - server->ping;
        server->state = static_cast<unsigned char>((server->state & ~ServerRecord::kPingQueued) | ServerRecord::kAnswered);
        Leave(server);
        Raise(kAnswered, server);
        return;
    }
}

void QueryEngine::Poll()
{
    // With nothing queued the sockets are not read; whatever arrives waits for DiscardStale at the
    // next Queue.
    if (inFlight_.Empty() && pending_.Empty())
        return;
    unsigned char datagram[kReplyBytes + 1];
    for (;;) {
        sockaddr_in from{};
        const int length = socket_.ReceiveFrom(datagram, kReplyBytes, from);
        if (length < 0)
            break;
        // A NUL is written just past the reply's last byte.
        datagram[length] = 0;
        HandleDatagram(datagram, static_cast<std::size_t>(length), from);
    }
    Pinger::Reply reply;
    while (pinger_ != nullptr && pinger_->Receive(reply))
        HandlePing(reply);

    const std::uint32_t now = PlatformTimeMs();
    // Records enter the in-flight list only at the back, each stamped with the time it is sent.
    // The front is therefore the oldest, and the loop stops at the first record that has not yet
    // expired.
    while (!inFlight_.Empty() && PlatformTimeElapsed(now, inFlight_.Front()->ping, kTimeoutMs))
        Fail(*inFlight_.PopFront());
    // Places freed by answers and time-outs are refilled in queue order; a ping that cannot be
    // sent fails inside Send and frees its place again.
    while (InFlight() < maxInFlight_ && !pending_.Empty())
        Send(*pending_.PopFront());
    // If the refill leaves nothing in flight, nothing is waiting either, so kIdle means every
    // query is over; it is raised on each Poll that starts with work and ends with none.
    if (inFlight_.Empty())
        Raise(kIdle, nullptr);
}

} // namespace GAME
