/*
 * Runs one reporting server over its UDP socket. Start resets all state and draws a new instance
 * key. Poll then drives master timing for a public server: heartbeats, challenge waits and
 * keep-alives. It also handles a bounded batch of incoming datagrams, each checked for prefix and
 * type and routed to one handler that replies through the same socket. challengeWait_ counts
 * waiting heartbeats from 1, becomes 0 once any valid packet arrives, and becomes -1 after a
 * master error. lastHeartbeat_ and lastMasterSend_ pace outgoing traffic. Callbacks may stop the
 * instance, so the code checks the socket after calls that can run one.
 */
#include "online/QueryReportInstance.h"

#include "online/PlatformRandom.h"
#include "online/PlatformSocket.h"
#include "online/PlatformText.h"
#include "online/PlatformTime.h"
#include "online/QueryReportChallenge.h"
#include "online/QueryReportReplyWriter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string.h> // explicit_bzero

namespace GAME {

namespace {

// Packet types.
constexpr unsigned char kQuery = 0;
constexpr unsigned char kChallenge = 1;
constexpr unsigned char kEcho = 2;
constexpr unsigned char kHeartbeat = 3;
constexpr unsigned char kError = 4;
constexpr unsigned char kEchoReply = 5;
constexpr unsigned char kClientMessage = 6;
constexpr unsigned char kMessageAck = 7;
constexpr unsigned char kKeepAlive = 8;
constexpr unsigned char kVerification = 9;

// Heartbeat state-change values.
constexpr int kPeriodic = 0;
constexpr int kStateChanged = 1;
constexpr int kStopping = 2;
constexpr int kWaitingForChallenge = 3;

constexpr std::uint32_t kChallengeIntervalMs = 10000;
constexpr std::uint32_t kStateChangeSpacingMs = 10000;
constexpr std::uint32_t kHeartbeatIntervalMs = 60000;
constexpr std::uint32_t kKeepAliveIntervalMs = 20000;
// When this is reached, the next 10-second lapse reports error code 5 instead of sending another
// heartbeat, about 30 seconds after the first waiting heartbeat.
constexpr int kChallengeHeartbeats = 4; // the counter reaches 4 after three heartbeats

constexpr std::size_t kPrefixBytes = 2; // FE FD before incoming packets
constexpr std::size_t kHeaderBytes = 5; // type and key
constexpr std::size_t kIncomingHeaderBytes = kPrefixBytes + kHeaderBytes;
constexpr std::size_t kReceiveBytes = 256;
constexpr std::size_t kEchoBytes = 32;
constexpr std::size_t kMaxChallengeBytes = 65;
// Two, eight and four hex digits plus the NUL make up the 15 bytes at the end of a challenge body.
constexpr std::size_t kChallengeTailBytes = 15; // "%02X%08X%04X" and the NUL
constexpr unsigned char kNatMagic[] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};

const char16_t kNoChallengeWide[] = u"No challenge value was received from the master server.";

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    // Reads four bytes most significant first: 00 00 01 00 gives 256.
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
}

void AppendDecimal(QueryReportBuffer& buffer, long long value)
{
    char text[24];
    // Twenty-four bytes hold any long long in decimal with its NUL.
    const auto converted = std::to_chars(text, text + sizeof text - 1, value);
    *converted.ptr = '\0';
    buffer.AppendText(text);
}

bool ParseHex(const unsigned char* text, std::size_t digits, std::uint32_t& value)
{
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const unsigned char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        // Digits are read most significant first: "1F90" gives 8080.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// The master's text is shown and logged by the host: no control characters reach it.
void StripControlCharacters(char16_t* text)
{
    char16_t* out = text;
    for (const char16_t* in = text; *in != 0; ++in) {
        const char16_t unit = *in;
        // Drops C0 and C1 control units and DEL, compacting in place, so the text can only shrink.
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit <= 0x9F))
            continue;
        *out++ = unit;
    }
    *out = 0;
}

} // namespace

QueryReportInstance::~QueryReportInstance()
{
    // The destructor wipes the key even when Stop was never called.
    explicit_bzero(secretKey_, sizeof secretKey_);
}

void QueryReportInstance::Start(SocketHandle socket, const Settings& settings, const QueryReportCallbacks& callbacks)
{
    socket_ = std::move(socket);
    queryPort_ = socket_.GetLocalPort();
    std::memset(gameName_, 0, sizeof gameName_);
    std::memset(secretKey_, 0, sizeof secretKey_);
    if (settings.gameName != nullptr)
        std::strncpy(gameName_, settings.gameName, sizeof gameName_ - 1);
    if (settings.secretKey != nullptr)
        std::strncpy(secretKey_, settings.secretKey, sizeof secretKey_ - 1);
    callbacks_ = callbacks;
    // The NAT and public-address callbacks always start empty; the setters fill them in after
    // Start.
    callbacks_.natNegotiation = nullptr;
    callbacks_.publicAddress = nullptr;
    isPublic_ = settings.isPublic;
    natNegotiate_ = settings.natNegotiate;
    lastHeartbeat_ = 0;
    lastMasterSend_ = 0;
    stateChangePending_ = false;
    challengeWait_ = 1;
    master_ = MakeSocketAddress(settings.masterAddress, settings.masterPort);
    // Clamped to 0..kMaxLocalAddresses, so a larger count from Settings cannot overrun the array.
    localAddressCount_ = std::clamp(settings.localAddressCount, 0, kMaxLocalAddresses);
    for (int i = 0; i < localAddressCount_; ++i)
        localAddresses_[i] = settings.localAddresses[i];
    messageKeys_.Clear();
    publicAddress_ = 0;
    publicPort_ = 0;
    options_ = 0;
    verification_.Clear();
    // The key is the only proof that a packet comes from the master that heard this server's
    // heartbeats, so it must not be guessable. Each byte stays in 0 to 254 as peers expect.
    PlatformSecureRandom(instanceKey_, sizeof instanceKey_);
    for (unsigned char& byte : instanceKey_)
        byte = static_cast<unsigned char>(byte % 255);
}

void QueryReportInstance::Poll()
{
    if (!socket_.IsValid())
        return;
    if (isPublic_)
        MasterTiming(PlatformTimeMs());
    // A bounded number a poll: a flood of datagrams cannot hold the frame.
    unsigned char datagram[kReceiveBytes];
    for (int handled = 0; handled < kMaxDatagramsPerPoll; ++handled) {
        sockaddr_in from{};
        // One byte is held back so that the NUL written after the data always fits.
        const int length = socket_.ReceiveFrom(datagram, sizeof datagram - 1, from);
        if (length < 0)
            break;
        datagram[length] = 0;
        HandleDatagram(datagram, static_cast<std::size_t>(length), from);
        if (!socket_.IsValid())
            return; // a callback stopped the instance
    }
    // Expired verification values are dropped after the batch; the early return above skips this
    // for that poll.
    verification_.Expire(PlatformTimeMs());
}

void QueryReportInstance::MasterTiming(std::uint32_t now)
{
    // While the challenge is awaited, each 10-second lapse sends a waiting heartbeat and advances
    // the counter. Otherwise a pending state change goes after 10 seconds. A periodic heartbeat
    // goes when none has been sent, when the tick count is below the last stamp, or when 60
    // seconds have passed.
    if (challengeWait_ > 0 && PlatformTimeElapsed(now, lastHeartbeat_, kChallengeIntervalMs)) {
        if (challengeWait_ >= kChallengeHeartbeats) {
            challengeWait_ = 0;
            if (callbacks_.error != nullptr)
                callbacks_.error(5, kNoChallengeWide, callbacks_.userData);
            // After the error the counter is 0, so no more waiting heartbeats are sent; this poll
            // also sends no keep-alive.
            return;
        }
        SendHeartbeat(kWaitingForChallenge);
        ++challengeWait_;
    } else if (stateChangePending_ && PlatformTimeElapsed(now, lastHeartbeat_, kStateChangeSpacingMs)) {
        SendHeartbeat(kStateChanged);
    } else if (lastHeartbeat_ == 0 || now < lastHeartbeat_ || PlatformTimeElapsed(now, lastHeartbeat_, kHeartbeatIntervalMs)) {
        SendHeartbeat(kPeriodic);
    }
    // A keep-alive goes only after 20 seconds with nothing sent to the master, because every
    // SendToMaster call restarts that clock. The socket check covers a value callback inside the
    // heartbeat stopping the instance.
    if (socket_.IsValid() && PlatformTimeElapsed(PlatformTimeMs(), lastMasterSend_, kKeepAliveIntervalMs)) {
        QueryReportBuffer packet;
        packet.AppendByte(kKeepAlive);
        packet.AppendBytes(instanceKey_, sizeof instanceKey_);
        SendToMaster(packet);
    }
}

void QueryReportInstance::SendHeartbeat(int stateChange)
{
    QueryReportBuffer packet;
    packet.AppendByte(kHeartbeat);
    packet.AppendBytes(instanceKey_, sizeof instanceKey_);
    for (int i = 0; i < localAddressCount_; ++i) {
        // Keys run localip0, localip1 and so on: the index is written after the 7 characters of
        // "localip".
        char name[16] = "localip";
        const auto converted = std::to_chars(name + 7, name + sizeof name - 1, i);
        *converted.ptr = '\0';
        char dotted[INET_ADDRSTRLEN];
        packet.AppendText(name);
        packet.AppendText(FormatIPv4(localAddresses_[i], dotted, sizeof dotted));
    }
    packet.AppendText("localport");
    AppendDecimal(packet, queryPort_);
    packet.AppendText("natneg");
    packet.AppendText(natNegotiate_ ? "1" : "0");
    if (stateChange != kPeriodic) {
        packet.AppendText("statechanged");
        AppendDecimal(packet, stateChange);
    }
    packet.AppendText("gamename");
    packet.AppendText(gameName_);
    // These pairs are sent only once the host installs the public-address callback; until a
    // challenge reports an address, both values are 0.
    if (callbacks_.publicAddress != nullptr) {
        // The address word as it lies in memory, printed signed, as peers read it.
        packet.AppendText("publicip");
        AppendDecimal(packet, static_cast<std::int32_t>(publicAddress_));
        packet.AppendText("publicport");
        AppendDecimal(packet, publicPort_);
    }
    if (stateChange == kStopping) {
        // A stopping heartbeat carries no key sections, only a closing zero byte.
        packet.AppendByte(0);
    } else {
        const int pairsEnd = packet.Length();
        const QueryReportReplyWriter writer(callbacks_);
        writer.WriteSections(QueryReportRequest::AllKeys(false), packet);
        if (packet.Overflowed()) {
            // On overflow, everything after the fixed pairs is discarded and the sections are
            // written again from that point with the request that AllKeys(true) gives.
            packet.Truncate(pairsEnd);
            writer.WriteSections(QueryReportRequest::AllKeys(true), packet);
        }
    }
    SendToMaster(packet);
    lastHeartbeat_ = PlatformTimeMs();
    if (stateChange != kPeriodic)
        stateChangePending_ = false;
}

void QueryReportInstance::SendToMaster(const QueryReportBuffer& packet)
{
    socket_.SendTo(packet.Data(), static_cast<std::size_t>(packet.Length()), master_);
    lastMasterSend_ = PlatformTimeMs();
}

void QueryReportInstance::Reply(const QueryReportBuffer& packet, const sockaddr_in& to)
{
    socket_.SendTo(packet.Data(), static_cast<std::size_t>(packet.Length()), to);
    // A reply counts as master traffic only when it is addressed to the master, which also delays
    // the keep-alive.
    if (SameEndpoint(to, master_))
        lastMasterSend_ = PlatformTimeMs();
}

bool QueryReportInstance::HasInstanceKey(const unsigned char* key) const
{
    return std::memcmp(key, instanceKey_, sizeof instanceKey_) == 0;
}

void QueryReportInstance::AnnounceStateChange()
{
    if (!isPublic_ || !socket_.IsValid())
        return;
    // Within 10 seconds of the last heartbeat the change is only marked pending, and MasterTiming
    // sends it once the spacing has passed; with no heartbeat yet, it goes at once.
    if (!PlatformTimeElapsed(PlatformTimeMs(), lastHeartbeat_, kStateChangeSpacingMs) && lastHeartbeat_ != 0) {
        stateChangePending_ = true;
        return;
    }
    SendHeartbeat(kStateChanged);
}

void QueryReportInstance::Stop()
{
    if (!socket_.IsValid())
        return;
    if (isPublic_)
        SendHeartbeat(kStopping);
    socket_.Close();
    lastHeartbeat_ = 0;
    // The key is wiped now; Start copies a fresh key in if the instance is reused.
    explicit_bzero(secretKey_, sizeof secretKey_);
}

void QueryReportInstance::HandleDatagram(const unsigned char* data, std::size_t length, const sockaddr_in& from)
{
    // An incoming packet needs at least 7 bytes: the two prefix bytes, the type byte and the four
    // key bytes.
    if (data == nullptr || length < kIncomingHeaderBytes || data[0] != 0xFE || data[1] != 0xFD)
        return;
    const unsigned char* header = data + kPrefixBytes;
    const unsigned char type = header[0];
    const unsigned char* key = header + 1;
    const unsigned char* body = data + kIncomingHeaderBytes;
    const std::size_t bodyLength = length - kIncomingHeaderBytes;
    // Challenge, error and client-message packets come only from the master, so they must carry
    // this instance's key; queries, echoes and verification requests are accepted from anyone.
    const bool fromMaster = type == kChallenge || type == kError || type == kClientMessage;
    // Unknown types, and types this server only sends, are dropped.
    if (type > kVerification || type == kHeartbeat || type == kEchoReply || type == kMessageAck || type == kKeepAlive)
        return;
    if (fromMaster && !HasInstanceKey(key))
        return;
    // Any packet that gets this far ends the challenge wait; a -1 left by a master error stays as
    // it is.
    if (challengeWait_ > 0)
        challengeWait_ = 0;

    switch (type) {
    case kQuery:
        HandleQuery(header, body, bodyLength, from);
        break;
    case kChallenge:
        HandleChallenge(header, body, bodyLength, from);
        break;
    case kEcho:
        HandleEcho(header, body, bodyLength, from);
        break;
    case kError:
        HandleError(body, bodyLength);
        break;
    case kClientMessage:
        HandleClientMessage(header, body, bodyLength, from);
        break;
    case kVerification:
        HandleVerification(header, from);
        break;
    default:
        break;
    }
}

void QueryReportInstance::HandleQuery(const unsigned char* header, const unsigned char* body, std::size_t length,
                                      const sockaddr_in& from)
{
    if ((options_ & kVerifyQueries) != 0) {
        // With verification on, a query must begin with a big-endian value that Redeem accepts for
        // this sender; that value is stripped before parsing.
        if (length < 4 || !verification_.Redeem(from, BigEndian32(body)))
            return;
        body += 4;
        length -= 4;
    }
    QueryReportRequest request;
    if (!ParseQueryReportRequest(body, length, request))
        return;
    const QueryReportReplyWriter writer(callbacks_);
    // Option bit 0 asks for the split reply; each datagram that WriteSplit fills is sent in turn.
    if ((request.options & 0x01) != 0) {
        QueryReportBuffer datagrams[QueryReportReplyWriter::kMaxSplitDatagrams];
        const int count = writer.WriteSplit(header, datagrams);
        for (int i = 0; i < count; ++i)
            Reply(datagrams[i], from);
        return;
    }
    QueryReportBuffer reply;
    // The reply starts with the query's type and key unchanged, so the asker can match it.
    reply.AppendBytes(header, kHeaderBytes);
    writer.WriteSections(request, reply);
    Reply(reply, from);
}

void QueryReportInstance::HandleChallenge(const unsigned char* header, const unsigned char* body, std::size_t length,
                                          const sockaddr_in& from)
{
    // The tail is read only when the body is long enough; a short body still gets a reply.
    if (length >= kChallengeTailBytes) {
        // The tail: the option byte, then the address and port the master sees us at.
        const unsigned char* tail = body + length - kChallengeTailBytes;
        std::uint32_t option = 0;
        std::uint32_t address = 0;
        std::uint32_t port = 0;
        // All three fields must be valid hex, or the options and public address stay unchanged; an
        // address of 0A000001 is put into network order by htonl.
        if (ParseHex(tail, 2, option) && ParseHex(tail + 2, 8, address) && ParseHex(tail + 10, 4, port)) {
            options_ = static_cast<unsigned char>(option);
            const std::uint32_t networkAddress = htonl(address);
            // The host is told only about a nonzero address and port that differ from the last
            // ones reported.
            if (callbacks_.publicAddress != nullptr && address != 0 && port != 0 &&
                (networkAddress != publicAddress_ || port != publicPort_)) {
                publicAddress_ = networkAddress;
                publicPort_ = static_cast<std::uint16_t>(port);
                callbacks_.publicAddress(publicAddress_, publicPort_, callbacks_.userData);
                // The callback may have stopped the instance, in which case no reply is sent.
                if (!socket_.IsValid())
                    return;
            }
        }
    }
    QueryReportBuffer reply;
    reply.AppendBytes(header, kHeaderBytes);
    // The answer is computed only for a NUL-terminated body of at most 65 bytes, and the NUL is
    // not enciphered. 64 bytes give 22 groups, which is 88 characters plus a NUL, within the
    // 128-byte array. Otherwise the reply carries just the header.
    if (length >= 1 && length <= kMaxChallengeBytes && body[length - 1] == 0) {
        char response[128];
        QueryReportChallengeResponse(secretKey_, body, length - 1, response, sizeof response);
        reply.AppendText(response);
    }
    Reply(reply, from);
}

void QueryReportInstance::HandleEcho(const unsigned char* header, const unsigned char* body, std::size_t length,
                                     const sockaddr_in& from)
{
    QueryReportBuffer reply;
    reply.AppendByte(kEchoReply);
    reply.AppendBytes(header + 1, 4);
    // The echo reply copies the key and at most 32 bytes of the body.
    reply.AppendBytes(body, std::min(length, kEchoBytes));
    Reply(reply, from);
}

void QueryReportInstance::HandleError(const unsigned char* body, std::size_t length)
{
    // Only the first error is reported, because -1 blocks the rest; the body needs a code byte and
    // at least one more byte.
    if (challengeWait_ < 0 || length < 2)
        return;
    challengeWait_ = -1;
    // The code byte is read as signed, so 0xFF gives -1.
    const int code = static_cast<signed char>(body[0]);
    char16_t text[kReceiveBytes];
    // A body of at most 248 bytes leaves at most 247 text bytes, each decoding to at most one
    // unit, so the 256-unit array always holds the text and its terminator.
    Utf8ToUcs2(reinterpret_cast<const char*>(body + 1), length - 1, text, sizeof text / sizeof text[0]);
    StripControlCharacters(text);
    if (callbacks_.error != nullptr)
        callbacks_.error(code, text, callbacks_.userData);
}

void QueryReportInstance::HandleClientMessage(const unsigned char* header, const unsigned char* body,
                                              std::size_t length, const sockaddr_in& from)
{
    if (length < 4)
        return;
    // Acknowledged every time: the master resends until it hears this.
    QueryReportBuffer ack;
    ack.AppendByte(kMessageAck);
    ack.AppendBytes(header + 1, 4);
    ack.AppendBytes(body, 4);
    Reply(ack, from);
    // Remember decides whether this message key is acted on; when it returns false, the message
    // has only been acknowledged.
    if (!messageKeys_.Remember(BigEndian32(body)))
        return;
    const unsigned char* message = body + 4;
    const std::size_t messageLength = length - 4;
    // A NAT request is the six-byte marker followed by a big-endian cookie, so it is at least 10
    // bytes.
    if (messageLength >= 10 && std::memcmp(message, kNatMagic, sizeof kNatMagic) == 0 &&
        callbacks_.natNegotiation != nullptr) {
        callbacks_.natNegotiation(static_cast<int>(BigEndian32(message + 6)), callbacks_.userData);
    }
}

void QueryReportInstance::HandleVerification(const unsigned char* header, const sockaddr_in& from)
{
    QueryReportBuffer reply;
    reply.AppendBytes(header, kHeaderBytes);
    if ((options_ & kVerifyQueries) == 0) {
        // With verification off, the answer is the text "0".
        reply.AppendText("0");
        Reply(reply, from);
        return;
    }
    const std::optional<std::uint32_t> value = verification_.Issue(from, PlatformTimeMs());
    // When Issue gives no value, the request goes unanswered.
    if (!value)
        return;
    // The value is printed as a signed 32-bit number, so 0xFFFFFFFF goes out as -1.
    AppendDecimal(reply, static_cast<std::int32_t>(*value));
    Reply(reply, from);
}

} // namespace GAME
