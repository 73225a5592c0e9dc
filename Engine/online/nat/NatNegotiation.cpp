/*
 * Runs one NAT negotiation over UDP, driven by Poll. It registers with two servers, waits for them
 * to name a peer, and exchanges pings with that peer until each side has heard the other. The
 * state moves through REGISTERING, REGISTERED, PINGING and FINISHED to DONE, and each resend and
 * wait is timed against a single deadline_. Datagrams are read from own_ and, when a game socket
 * was given, from that socket until success is reported with it. Begin sends the first
 * registrations, and Finish, ReportGameSocketSuccess and Abandon each take the completion callback
 * so it runs at most once.
 */
#include "online/nat/NatNegotiation.h"

#include "online/PlatformSocket.h"
#include "online/PlatformTime.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>

namespace GAME {

namespace {

bool SendOn(int socket, const unsigned char* data, std::size_t length, const sockaddr_in& to)
{
    // Callers ignore the result; a lost datagram is covered by the resend at the next deadline.
    if (socket < 0)
        return false;
    const ssize_t sent =
        sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent >= 0 && static_cast<std::size_t>(sent) == length;
}

int LocalPortOf(int socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Returns 0 when the socket is closed or the query fails.
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

} // namespace

NatNegotiation::NatNegotiation(SocketHandle ownSocket, const Setup& setup)
    : own_(std::move(ownSocket)), gameSocket_(setup.gameSocket), cookie_(setup.cookie),
      clientIndex_(setup.clientIndex), progress_(setup.progress), completion_(setup.completion),
      userData_(setup.userData), servers_(setup.servers), localAddress_(setup.localAddress)
{
    // A longer name is cut to sizeof gameName_ - 1 bytes.
    if (setup.gameName != nullptr)
        std::strncpy(gameName_, setup.gameName, sizeof gameName_ - 1);
}

NatNegotiation::~NatNegotiation() = default;

void NatNegotiation::Begin()
{
    SendRegistration();
}

void NatNegotiation::Abandon()
{
    // The callbacks are cleared so nothing is reported. Only own_ is closed; the game socket is
    // left open.
    progress_ = nullptr;
    completion_ = nullptr;
    own_.Close();
    state_ = NAT_STATE_DONE;
}

void NatNegotiation::SetDeadline(std::uint32_t fromNowMs)
{
    deadline_ = PlatformTimeMs() + fromNowMs;
}

bool NatNegotiation::DeadlinePassed(std::uint32_t now) const
{
    // The signed difference survives tick wrap: with a deadline of 0xFFFFFFF0 and now at 0x10, the
    // difference is 0x20, so the deadline has passed.
    return static_cast<std::int32_t>(now - deadline_) > 0;
}

void NatNegotiation::Progress(int state)
{
    if (progress_ != nullptr)
        progress_(state, userData_);
}

bool NatNegotiation::IsFromServer(const sockaddr_in& from) const
{
    return SameEndpoint(from, servers_.first) || SameEndpoint(from, servers_.second);
}

bool NatNegotiation::RegistrationAcknowledged() const
{
    // The game port needs an acknowledgement only when a game socket exists.
    return acknowledged_[NAT_PORT_FIRST] && acknowledged_[NAT_PORT_SECOND] &&
           (gameSocket_ < 0 || acknowledged_[NAT_PORT_GAME]);
}

void NatNegotiation::SendRegistration()
{
    unsigned char packet[kNatMaxDatagramBytes];
    const bool usesGame = gameSocket_ >= 0;
    // Only registrations not yet acknowledged are resent; the game-port one goes out from the game
    // socket.
    if (usesGame && !acknowledged_[NAT_PORT_GAME]) {
        const std::size_t length =
            WriteNatRegister(packet, cookie_, NAT_PORT_GAME, clientIndex_, true, localAddress_, 0, gameName_);
        SendOn(gameSocket_, packet, length, servers_.first);
    }
    if (!acknowledged_[NAT_PORT_FIRST]) {
        const std::size_t length =
            WriteNatRegister(packet, cookie_, NAT_PORT_FIRST, clientIndex_, usesGame, localAddress_, 0, gameName_);
        SendOn(own_.Get(), packet, length, servers_.first);
    }
    // The second server learns the local port that the first two registrations went out from.
    const auto localPort = static_cast<std::uint16_t>(LocalPortOf(usesGame ? gameSocket_ : own_.Get()));
    if (!acknowledged_[NAT_PORT_SECOND]) {
        const std::size_t length = WriteNatRegister(packet, cookie_, NAT_PORT_SECOND, clientIndex_, usesGame,
                                                    localAddress_, localPort, gameName_);
        SendOn(own_.Get(), packet, length, servers_.second);
    }
    // Each round of registration restarts the wait and the retry limit, while retries_ keeps
    // counting.
    SetDeadline(kRegisterIntervalMs);
    retryLimit_ = kRegisterRetries;
}

void NatNegotiation::SendPing()
{
    unsigned char packet[kNatMaxDatagramBytes];
    // heard_ tells the peer that it has been heard, and the last flag tells it that this side has
    // moved past PINGING.
    const std::size_t length = WriteNatPing(packet, cookie_, peer_.sin_addr.s_addr, ntohs(peer_.sin_port), heard_,
                                            state_ != NAT_STATE_PINGING);
    // Pings leave from the game socket when there is one.
    SendOn(gameSocket_ >= 0 ? gameSocket_ : own_.Get(), packet, length, peer_);
    // The grace period after the peer heard us keeps its own deadline.
    if (state_ == NAT_STATE_PINGING) {
        SetDeadline(kPingIntervalMs);
        retryLimit_ = kPingRetries;
    }
    // Becomes true only once a ping carrying "heard" has been sent.
    if (heard_)
        saidHeard_ = true;
}

void NatNegotiation::Poll()
{
    if (state_ == NAT_STATE_DONE)
        return;
    // Reading comes first, so replies that arrived can move the state before the deadline is
    // checked; the second DONE check covers a Finish made while handling them.
    ReadSocket(own_.Get());
    if (gameSocket_ >= 0 && !gameSocketHandedOver_)
        ReadSocket(gameSocket_);
    if (state_ == NAT_STATE_DONE)
        return;

    const std::uint32_t now = PlatformTimeMs();
    if (!DeadlinePassed(now))
        return;
    switch (state_) {
    case NAT_STATE_REGISTERING:
    case NAT_STATE_PINGING:
        // retries_ goes to 0 on entering PINGING. With a limit of 3, resends go out at retries 0
        // to 3, and the next deadline after that times out.
        if (retries_ > retryLimit_) {
            Finish(NAT_RESULT_TIMED_OUT);
            return;
        }
        ++retries_;
        if (state_ == NAT_STATE_REGISTERING)
            SendRegistration();
        else
            SendPing();
        return;
    case NAT_STATE_FINISHED:
        // The grace period has ended. Success was already reported with the game socket, so own_
        // is closed without a callback; otherwise Finish hands own_'s socket over.
        if (gameSocket_ >= 0) {
            // Success went out with the game socket already.
            own_.Close();
            state_ = NAT_STATE_DONE;
            return;
        }
        Finish(NAT_RESULT_SUCCESS);
        return;
    case NAT_STATE_REGISTERED:
        // The servers named no peer within kPeerWaitMs.
        Finish(NAT_RESULT_NO_PEER);
        return;
    default:
        return;
    }
}

void NatNegotiation::ReadSocket(int socket)
{
    unsigned char buffer[kNatMaxDatagramBytes];
    // At most kMaxReadsPerPoll datagrams per socket in each poll, and the loop stops once a
    // datagram has finished the negotiation.
    for (int read = 0; read < kMaxReadsPerPoll && state_ != NAT_STATE_DONE && socket >= 0; ++read) {
        // Reading stops as soon as the socket is no longer this negotiation's to read.
        if (socket == gameSocket_ && gameSocketHandedOver_)
            return;
        // Finish during an earlier datagram may have closed or released own_, and then this number
        // is no longer its socket.
        if (socket != gameSocket_ && socket != own_.Get())
            return;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length =
            recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A negative result ends reading on this socket for this poll.
        if (length < 0)
            return;
        HandleDatagram(buffer, static_cast<std::size_t>(length), from, socket);
    }
}

void NatNegotiation::HandleDatagram(const unsigned char* data, std::size_t length, const sockaddr_in& from, int socket)
{
    NatDatagram datagram;
    // A datagram with another cookie is dropped silently.
    if (state_ == NAT_STATE_DONE || !ParseNatDatagram(data, length, datagram) || datagram.cookie != cookie_)
        return;
    switch (datagram.type) {
    case NAT_PACKET_REGISTER_ACK:
        if (!IsFromServer(from) || datagram.portType > NAT_PORT_SECOND)
            return;
        acknowledged_[datagram.portType] = true;
        // Acknowledgements may come in any order or more than once; only the one that completes
        // the set moves REGISTERING to REGISTERED.
        if (state_ == NAT_STATE_REGISTERING && RegistrationAcknowledged()) {
            state_ = NAT_STATE_REGISTERED;
            SetDeadline(kPeerWaitMs);
            Progress(NAT_STATE_REGISTERED);
        }
        return;
    case NAT_PACKET_REACHABILITY_TEST: {
        if (!IsFromServer(from))
            return;
        unsigned char reply[kNatMaxDatagramBytes];
        const std::size_t replyLength = length < kNatMaxDatagramBytes ? length : kNatMaxDatagramBytes;
        // The test is echoed from the socket it reached, with only byte 7 changed.
        std::memcpy(reply, data, replyLength);
        reply[7] = NAT_PACKET_REACHABILITY_REPLY;
        SendOn(socket, reply, replyLength, from);
        return;
    }
    case NAT_PACKET_PEER_ADDRESS:
        if (IsFromServer(from))
            HandlePeerAddress(datagram, from);
        return;
    case NAT_PACKET_PEER_PING:
        HandlePing(datagram, from);
        return;
    default:
        return;
    }
}

void NatNegotiation::HandlePeerAddress(const NatDatagram& datagram, const sockaddr_in& from)
{
    // Each successful peer address is acknowledged, even after the state has moved on; failure
    // notices are not.
    if (datagram.failureCode == 0) {
        unsigned char ack[kNatMaxDatagramBytes];
        const std::size_t length = WriteNatPeerAddressAck(ack, cookie_, clientIndex_);
        own_.SendTo(ack, length, from);
    }
    // Once pinging has begun, further peer addresses are ignored.
    if (state_ != NAT_STATE_REGISTERING && state_ != NAT_STATE_REGISTERED)
        return;
    switch (datagram.failureCode) {
    case 0:
        break;
    case 1:
        Finish(NAT_RESULT_NO_PEER);
        return;
    case 2:
        Finish(NAT_RESULT_TIMED_OUT);
        return;
    default:
        Finish(NAT_RESULT_FAILED);
        return;
    }
    peerAddress_ = datagram.address;
    peer_ = MakeSocketAddress(datagram.address, datagram.port);
    retries_ = 0;
    state_ = NAT_STATE_PINGING;
    // The progress callback may abandon the negotiation, so the state is checked again before
    // pinging.
    Progress(NAT_STATE_PINGING);
    if (state_ == NAT_STATE_PINGING)
        SendPing();
}

void NatNegotiation::HandlePing(const NatDatagram& datagram, const sockaddr_in& from)
{
    if (state_ != NAT_STATE_PINGING && state_ != NAT_STATE_FINISHED)
        return;
    // Only the peer the servers named; its NAT may have given it another port.
    if (from.sin_addr.s_addr != peerAddress_)
        return;
    // Takes the port the peer's pings actually come from.
    peer_ = from;
    heard_ = true;
    // The peer has not heard this side yet, so the reply carries heard_ = true.
    if (!datagram.heard) {
        SendPing();
        return;
    }
    if (state_ == NAT_STATE_PINGING) {
        // Makes sure the peer is told it was heard before this side finishes.
        if (!saidHeard_)
            SendPing();
        state_ = NAT_STATE_FINISHED;
        // During the grace period this side keeps answering the peer until the peer says it has
        // finished.
        SetDeadline(kGraceMs);
        if (gameSocket_ >= 0)
            ReportGameSocketSuccess();
        return;
    }
    if (!datagram.finished)
        SendPing();
}

void NatNegotiation::ReportGameSocketSuccess()
{
    // Set before the callback, so ReadSocket stops reading the socket that is handed over.
    gameSocketHandedOver_ = true;
    const NatNegotiationCompletionCallback completion = std::exchange(completion_, nullptr);
    // The callback gets the address of this local copy, which is valid only during the call.
    const sockaddr_in peer = peer_;
    if (completion != nullptr)
        completion(NAT_RESULT_SUCCESS, gameSocket_, &peer, userData_);
}

void NatNegotiation::Finish(int result)
{
    const NatNegotiationCompletionCallback completion = std::exchange(completion_, nullptr);
    progress_ = nullptr;
    int socket = -1;
    const sockaddr_in peer = peer_;
    if (result == NAT_RESULT_SUCCESS)
        socket = gameSocket_ >= 0 ? gameSocket_ : own_.Release();
    own_.Close();
    // DONE is set before the callback, so any later Poll returns at once.
    state_ = NAT_STATE_DONE;
    if (completion != nullptr)
        completion(result, socket, result == NAT_RESULT_SUCCESS ? &peer : nullptr, userData_);
}

} // namespace GAME
