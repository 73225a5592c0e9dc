#include "OnlineServers/NatNegotiationServers.h"

#include "online/PlatformTime.h"
#include "online/nat/NatNegotiationPacket.h"

#include <arpa/inet.h>

#include <utility>

namespace GAME::Tools {

namespace {

constexpr std::uint32_t kResendIntervalMs = 1000;
constexpr int kPeerAddressSends = 5;
constexpr std::uint32_t kSessionLifetimeMs = 120000;
constexpr std::size_t kMaxSessions = 1024;
// Tries at a free port number that 127.0.0.2 has free too.
constexpr int kBindTries = 20;

std::uint32_t Address(const char* dotted)
{
    in_addr address{};
    // Only the two literal addresses below are passed here.
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

} // namespace

NatNegotiationServers::NatNegotiationServers(Settings settings) : settings_(std::move(settings))
{
    for (int attempt = 0; attempt < (settings_.port == 0 ? kBindTries : 1); ++attempt) {
        if (Bind(settings_.port))
            return;
    }
}

bool NatNegotiationServers::Bind(int port)
{
    // Each try opens fresh sockets in place of the ones a failed try closed.
    sockets_[0] = SocketHandle::OpenUdp();
    sockets_[1] = SocketHandle::OpenUdp();
    // The second bind uses Port(), the first socket's actual port, so both servers share the one
    // number the game knows.
    if (!sockets_[0].Bind(Address("127.0.0.1"), port) || !sockets_[1].Bind(Address("127.0.0.2"), Port())) {
        sockets_[0].Close();
        sockets_[1].Close();
        return false;
    }
    return true;
}

int NatNegotiationServers::CountOf(unsigned char type) const
{
    int count = 0;
    for (const Received& received : log_) {
        // The type sits at byte 7, and shorter datagrams are not counted. Only logged datagrams
        // count, so with keepLog off, or after ClearLog, the result is 0.
        if (received.bytes.size() > 7 && static_cast<unsigned char>(received.bytes[7]) == type)
            ++count;
    }
    return count;
}

void NatNegotiationServers::Poll()
{
    unsigned char buffer[2048];
    for (int server = 0; server < 2; ++server) {
        for (;;) {
            sockaddr_in from{};
            // Reads until a negative length, so one Poll handles every queued datagram on both
            // servers.
            const int length = sockets_[server].ReceiveFrom(buffer, sizeof buffer, from);
            if (length < 0)
                break;
            if (settings_.keepLog)
                log_.push_back({server, from, std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length))});
            Handle(server, buffer, static_cast<std::size_t>(length), from);
        }
    }
    const std::uint32_t now = PlatformTimeMs();
    for (auto& [cookie, session] : sessions_) {
        for (int index = 0; index < 2; ++index) {
            Side& side = session.sides[index];
            // A side is resent only after its first send and until it acknowledges. It gets at
            // most five sends in all: the first one plus four resends a second apart.
            if (side.sends > 0 && !side.acknowledged && side.sends < kPeerAddressSends &&
                PlatformTimeElapsed(now, side.lastSend, kResendIntervalMs))
                SendPeerAddress(cookie, session, index);
        }
    }
    DropOldSessions();
}

void NatNegotiationServers::Handle(int server, const unsigned char* data, std::size_t length, const sockaddr_in& from)
{
    NatDatagram datagram;
    // In Silent mode Poll still logs datagrams, but none is answered; unparsable datagrams are
    // dropped as well.
    if (settings_.mode == Mode::Silent || !ParseNatDatagram(data, length, datagram))
        return;
    // Acknowledgements count only on the first server, which alone sends peer addresses. An
    // unknown cookie or a client index above 1 is ignored.
    if (datagram.type == NAT_PACKET_PEER_ADDRESS_ACK && server == 0) {
        const auto found = sessions_.find(datagram.cookie);
        if (found != sessions_.end() && datagram.clientIndex < 2)
            found->second.sides[datagram.clientIndex].acknowledged = true;
        return;
    }
    if (datagram.type != NAT_PACKET_REGISTER || datagram.portType > NAT_PORT_SECOND)
        return;
    unsigned char ack[kNatMaxDatagramBytes];
    // Every registration that passes the port-type check is acknowledged from the server it
    // reached, before any session checks, so repeated registrations are acknowledged again.
    SendRaw(server, from,
            std::string(reinterpret_cast<const char*>(ack), WriteNatRegisterAck(ack, datagram.cookie, datagram.portType)));
    // Client indexes above 1 and NoPair mode stop after the acknowledgement, so no session is
    // created.
    if (datagram.clientIndex > 1 || settings_.mode == Mode::NoPair)
        return;
    // The first registration for a cookie creates its session and starts its lifetime clock; later
    // registrations reuse the same session.
    const auto [found, added] = sessions_.try_emplace(datagram.cookie);
    Session& session = found->second;
    if (added)
        session.started = PlatformTimeMs();
    Side& side = session.sides[datagram.clientIndex];
    // A side that has already registered everything ignores further registrations, which keeps its
    // recorded address fixed.
    if (side.known)
        return;
    // The address that pings must reach: the game socket's when the side plays over one.
    const unsigned char wanted = datagram.usesGameSocket ? NAT_PORT_GAME : NAT_PORT_FIRST;
    // Only the first server's view of the wanted port type sets the address; any other
    // registration just adds its bit.
    if (server == 0 && datagram.portType == wanted)
        side.address = from;
    side.usesGameSocket = side.usesGameSocket || datagram.usesGameSocket;
    // Each port type sets one bit. A side is complete with 0x06 (types 1 and 2), or with 0x07 once
    // it uses a game socket, which adds type 0. usesGameSocket never turns back to false.
    side.registered |= static_cast<unsigned char>(1u << datagram.portType);
    const unsigned char needed = side.usesGameSocket ? 0x07 : 0x06;
    if ((side.registered & needed) != needed)
        return;
    side.known = true;
    // The second side to complete triggers the first send to both sides; after that, Poll handles
    // the resends.
    if (session.sides[0].known && session.sides[1].known) {
        SendPeerAddress(datagram.cookie, session, 0);
        SendPeerAddress(datagram.cookie, session, 1);
    }
}

void NatNegotiationServers::SendPeerAddress(std::uint32_t cookie, Session& session, int index)
{
    Side& side = session.sides[index];
    const Side& peer = session.sides[1 - index];
    // In Failure mode the peer is still named, but with the configured code; otherwise the code is
    // 0.
    const unsigned char code = settings_.mode == Mode::Failure ? settings_.failureCode : 0;
    unsigned char packet[kNatMaxDatagramBytes];
    const std::size_t length =
        WriteNatPeerAddress(packet, cookie, peer.address.sin_addr.s_addr, ntohs(peer.address.sin_port), code);
    // Always sent from the first server, to the address recorded for this side.
    SendRaw(0, side.address, std::string(reinterpret_cast<const char*>(packet), length));
    side.lastSend = PlatformTimeMs();
    ++side.sends;
}

void NatNegotiationServers::DropOldSessions()
{
    const std::uint32_t now = PlatformTimeMs();
    for (auto session = sessions_.begin(); session != sessions_.end();) {
        const bool old = PlatformTimeElapsed(now, session->second.started, kSessionLifetimeMs);
        // A session is erased once 120 seconds have passed since its first registration. While the
        // map holds more than 1024 sessions, entries are also erased from the lowest cookie upward
        // until the limit is met.
        session = old || sessions_.size() > kMaxSessions ? sessions_.erase(session) : std::next(session);
    }
}

void NatNegotiationServers::SendRaw(int server, const sockaddr_in& to, const std::string& bytes)
{
    // server selects socket 0 or 1, and no other index is valid for the array.
    sockets_[server].SendTo(bytes.data(), bytes.size(), to);
}

} // namespace GAME::Tools
