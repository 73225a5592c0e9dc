/*
 * Serves the reporting master on one loopback UDP socket, which it shares with availability
 * probes. Poll drains the socket and sends probes to the availability server; every other datagram
 * goes through Handle, which dispatches on the first byte. Heartbeats fill the shared
 * ReportedServerTable and trigger challenges, and a correct response marks the server verified.
 * Poll then expires silent servers and resends relayed messages each second until they are
 * acknowledged or sent five times. Modes alter or suppress the replies.
 */
#include "OnlineServers/ReportingMaster.h"

#include "OnlineServers/AvailabilityServer.h"
#include "OnlineServers/WireReader.h"

#include "online/PlatformSocket.h"
#include "online/PlatformTime.h"
#include "online/QueryReportChallenge.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace GAME::Tools {

namespace {

constexpr unsigned char kQueryPrefix[] = {0xFE, 0xFD};
constexpr std::uint32_t kRelayIntervalMs = 1000;
constexpr int kRelaySends = 5;

void ReadSection(WireReader& reader, ReportedServer::Section& section)
{
    // The section is reset first, so a heartbeat that lacks one leaves it empty.
    section = {};
    std::uint16_t count = 0;
    // The layout is a 16-bit row count, key names up to an empty name, then per row one string per
    // key. Every counted row is pushed even after the data runs out, keeping whatever values were
    // read, possibly none.
    if (!reader.BigEndian16(count))
        return;
    std::string name;
    while (reader.CString(name) && !name.empty())
        section.keys.push_back(name);
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> values;
        std::string value;
        for (std::size_t k = 0; k < section.keys.size() && reader.CString(value); ++k)
            values.push_back(value);
        section.rows.push_back(std::move(values));
    }
}

} // namespace

ReportingMaster::ReportingMaster(ReportedServerTable& table, Settings settings)
    : table_(table), settings_(std::move(settings)), socket_(SocketHandle::OpenUdp())
{
    // A failed bind closes the socket and skips setting the buffer size.
    if (!socket_.Bind(htonl(INADDR_LOOPBACK), settings_.port)) {
        socket_.Close();
        return;
    }
    // Servers started together report together: the default buffer drops most of such a burst.
    SocketSetReceiveBuffer(socket_.Get(), settings_.receiveBufferBytes);
}

void ReportingMaster::Poll()
{
    char buffer[2048];
    for (;;) {
        sockaddr_in from{};
        const int length = socket_.ReceiveFrom(buffer, sizeof buffer, from);
        if (length < 0)
            break;
        // When an availability server is attached, a datagram of at least six bytes starting with
        // 09 goes to it; it is neither logged nor handled here.
        if (availability_ != nullptr && length >= 6 && buffer[0] == 0x09) {
            availability_->HandleProbe(buffer, static_cast<std::size_t>(length), from, socket_);
            continue;
        }
        std::string datagram(buffer, static_cast<std::size_t>(length));
        if (settings_.keepLog)
            log_.push_back({PlatformTimeMs(), from, datagram});
        Handle(datagram, from);
    }
    const std::uint32_t now = PlatformTimeMs();
    // Expiry runs on every Poll, even when nothing arrived.
    table_.Expire(now, settings_.expiryMs);
    for (auto relay = relays_.begin(); relay != relays_.end();) {
        // A relay is removed on the first Poll after its fifth send; acknowledged relays are
        // erased earlier, in Handle.
        if (relay->sends >= kRelaySends) {
            relay = relays_.erase(relay);
            continue;
        }
        if (PlatformTimeElapsed(now, relay->lastSend, kRelayIntervalMs))
            SendRelay(*relay);
        ++relay;
    }
}

void ReportingMaster::Handle(const std::string& datagram, const sockaddr_in& from)
{
    // Every type handled here has a type byte and a four-byte instance key before its payload, so
    // shorter datagrams are dropped.
    if (datagram.size() < 5)
        return;
    const auto type = static_cast<unsigned char>(datagram[0]);
    ReportedServer* server = table_.Find(from);
    // Any datagram from a known endpoint counts as heard, whatever its type.
    if (server != nullptr)
        server->lastHeard = PlatformTimeMs();
    switch (type) {
    case 3:
        HandleHeartbeat(datagram, from);
        break;
    case 1:
        HandleChallengeResponse(datagram, from);
        break;
    case 7:
        if (datagram.size() >= 9) {
            WireReader reader(std::string_view(datagram).substr(5));
            std::uint32_t messageKey = 0;
            // The 32-bit message key follows the header. It is recorded even when no relay
            // matches, and only a relay with that key to the same endpoint is dropped.
            reader.BigEndian32(messageKey);
            acknowledged_.push_back(messageKey);
            std::erase_if(relays_, [&](const Relay& relay) {
                return relay.messageKey == messageKey && SameEndpoint(relay.to, from);
            });
        }
        break;
    case 8:
        // Type 8 is acted on only when its instance key matches the one stored from the last
        // heartbeat.
        if (server != nullptr && std::memcmp(datagram.data() + 1, server->instanceKey, 4) == 0)
            RechallengeIfLost(*server);
        break;
    default:
        break;
    }
}

void ReportingMaster::HandleHeartbeat(const std::string& datagram, const sockaddr_in& from)
{
    WireReader reader(std::string_view(datagram).substr(5));
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string name;
    std::string value;
    // The pairs end at an empty name or when the data runs out; the reader is then at the player
    // section.
    while (reader.CString(name) && !name.empty() && reader.CString(value))
        pairs.emplace_back(name, value);
    int stateChange = 0;
    for (const auto& [key, text] : pairs) {
        // The last statechanged pair wins, and a missing or non-numeric value leaves 0. A value of
        // 2 removes the server at once without adding it.
        if (key == "statechanged")
            std::from_chars(text.data(), text.data() + text.size(), stateChange);
    }
    if (stateChange == 2) {
        table_.Remove(from);
        return;
    }
    ReportedServer& server = table_.Add(from);
    // The instance key is refreshed by each heartbeat, so later packets and checks use the newest
    // one.
    std::memcpy(server.instanceKey, datagram.data() + 1, 4);
    server.pairs = std::move(pairs);
    if (const std::string* game = server.Find("gamename"))
        server.gameName = *game;
    ReadSection(reader, server.players);
    ReadSection(reader, server.teams);
    server.lastHeard = PlatformTimeMs();
    table_.Touch(server);
    // statechanged 3 challenges an unverified server at once. Any other heartbeat challenges it
    // only in Normal mode, and only if its last challenge is older than kRechallengeMs.
    if (stateChange == 3 && !server.verified)
        Challenge(server);
    else
        RechallengeIfLost(server);
}

void ReportingMaster::RechallengeIfLost(ReportedServer& server)
{
    // Scripted modes answer only the heartbeats that ask.
    if (settings_.mode == Mode::Normal && !server.verified &&
        PlatformTimeElapsed(PlatformTimeMs(), server.lastChallenge, kRechallengeMs))
        Challenge(server);
}

void ReportingMaster::Challenge(ReportedServer& server)
{
    switch (settings_.mode) {
    case Mode::Silent:
        return;
    case Mode::Error:
        SendError(server, settings_.errorCode, settings_.errorText);
        return;
    default:
        break;
    }
    // Six letters of our own (a new text each time), then the option byte and the address and
    // port we see the server at.
    std::string text;
    // The counter grows with each call, so each text differs. The first call uses 7919 and writes
    // base-26 digits, lowest first: 7919 % 26 = 15 gives P, 304 % 26 = 18 gives S, 11 gives L, and
    // three zeros give AAA, for PSLAAA.
    for (std::uint32_t serial = ++challengeCount_ * 7919u, i = 0; i < 6; ++i, serial /= 26)
        text += static_cast<char>('A' + serial % 26);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%02X%08X%04X", settings_.options, ntohl(server.address.sin_addr.s_addr),
                  ntohs(server.address.sin_port));
    SendChallenge(server, text + tail);
}

void ReportingMaster::HandleChallengeResponse(const std::string& datagram, const sockaddr_in& from)
{
    ReportedServer* server = table_.Find(from);
    // Only a server that was challenged and answers with its current instance key is checked. A
    // game name missing from the settings leaves it unverified.
    if (server == nullptr || server->challenge.empty() || std::memcmp(datagram.data() + 1, server->instanceKey, 4) != 0)
        return;
    const auto games = settings_.games.find(server->gameName);
    if (games == settings_.games.end())
        return;
    char expected[128];
    QueryReportChallengeResponse(games->second.c_str(), reinterpret_cast<const unsigned char*>(server->challenge.data()),
                                 server->challenge.size(), expected, sizeof expected);
    const std::string answer = datagram.substr(5);
    // The text after the header must equal the expected answer plus exactly one NUL. A repeated
    // correct answer changes nothing.
    if (answer == std::string(expected) + '\0' && !server->verified) {
        server->verified = true;
        table_.Touch(*server);
    }
}

std::string ReportingMaster::Packet(unsigned char type, const unsigned char* key) const
{
    std::string packet(reinterpret_cast<const char*>(kQueryPrefix), sizeof kQueryPrefix);
    packet += static_cast<char>(type);
    for (int i = 0; i < 4; ++i) {
        unsigned char byte = key[i];
        // WrongKey mode XORs every key byte with 0x5A, so the server receives packets that don't
        // carry its key.
        if (settings_.mode == Mode::WrongKey)
            byte = static_cast<unsigned char>(byte ^ 0x5A);
        packet += static_cast<char>(byte);
    }
    return packet;
}

void ReportingMaster::SendChallenge(const ReportedServer& server, const std::string& text, const unsigned char* key)
{
    // The stored text and time are updated only for servers in the table, which is what
    // HandleChallengeResponse checks against.
    if (ReportedServer* known = table_.Find(server.address)) {
        known->challenge = text;
        known->lastChallenge = PlatformTimeMs();
    }
    // An explicit key replaces the server's own, so any key can be sent.
    std::string packet = Packet(1, key != nullptr ? key : server.instanceKey);
    packet += text;
    packet += '\0';
    SendRaw(server.address, packet);
}

void ReportingMaster::SendError(const ReportedServer& server, int code, const std::string& text,
                                const unsigned char* key)
{
    std::string packet = Packet(4, key != nullptr ? key : server.instanceKey);
    // The code is sent as a single byte.
    packet += static_cast<char>(code);
    packet += text;
    packet += '\0';
    SendRaw(server.address, packet);
}

void ReportingMaster::SendMessage(const ReportedServer& server, std::uint32_t messageKey, const std::string& payload,
                                  const unsigned char* key)
{
    std::string packet = Packet(6, key != nullptr ? key : server.instanceKey);
    // The message key is written high byte first, then the payload with no terminator.
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += static_cast<char>((messageKey >> shift) & 0xFF);
    packet += payload;
    SendRaw(server.address, packet);
}

std::uint32_t ReportingMaster::RelayMessage(const ReportedServer& server, const std::string& payload)
{
    Relay& relay = relays_.emplace_back();
    relay.to = server.address;
    std::memcpy(relay.key, server.instanceKey, sizeof relay.key);
    // Message keys come from one counter, so each relay gets its own. The returned key is what a
    // type 7 acknowledgement must carry.
    relay.messageKey = nextMessageKey_++;
    relay.payload = payload;
    SendRelay(relay);
    return relay.messageKey;
}

void ReportingMaster::SendRelay(Relay& relay)
{
    // A temporary server carries the stored endpoint and key, so resends still work after the
    // server has left the table.
    ReportedServer target;
    target.address = relay.to;
    std::memcpy(target.instanceKey, relay.key, sizeof relay.key);
    SendMessage(target, relay.messageKey, relay.payload);
    // Poll's one-second interval and five-send limit read these two fields.
    relay.lastSend = PlatformTimeMs();
    ++relay.sends;
}

void ReportingMaster::SendRaw(const sockaddr_in& to, const std::string& bytes)
{
    socket_.SendTo(bytes.data(), bytes.size(), to);
}

} // namespace GAME::Tools
