/*
 * Answers availability probes over UDP on the loopback address. Probes arrive either on the
 * server's own socket through Poll, or, when it is built with kSharedPort, from another server
 * calling HandleProbe. The mode decides whether a reply goes out and how it is spoiled.
 */
#include "OnlineServers/AvailabilityServer.h"

#include <arpa/inet.h>

namespace GAME::Tools {

AvailabilityServer::AvailabilityServer(int port)
    : otherSocket_(SocketHandle::OpenUdp())
{
    // With kSharedPort, socket_ is never opened and probes come only through HandleProbe.
    if (port != kSharedPort) {
        socket_ = SocketHandle::OpenUdp();
        // A failed bind closes the socket, and IsOpen reports it.
        if (!socket_.Bind(htonl(INADDR_LOOPBACK), port))
            socket_.Close();
    }
    // Port 0 takes a free port, so FromOtherPort replies come from a different port than the one
    // the probe reached.
    otherSocket_.Bind(htonl(INADDR_LOOPBACK), 0);
}

void AvailabilityServer::Poll()
{
    char probe[512];
    // Loops until ReceiveFrom reports nothing more, draining every queued probe in one call.
    for (;;) {
        sockaddr_in from{};
        const int length = socket_.ReceiveFrom(probe, sizeof probe, from);
        if (length < 0)
            return;
        HandleProbe(probe, static_cast<std::size_t>(length), from, socket_);
    }
}

void AvailabilityServer::HandleProbe(const char* probe, std::size_t length, const sockaddr_in& from,
                                     const SocketHandle& socket)
{
    // Every probe is counted and kept, including those shorter than six bytes or not starting with
    // 0x09, which get no reply.
    ++probes_;
    lastProbe_.assign(probe, length);
    if (length < 6 || probe[0] != 0x09)
        return;
    // The reply is FE FD 09 followed by the status in big-endian order; status 3 gives 00 00 00
    // 03.
    const unsigned char reply[7] = {0xFE, 0xFD, 0x09, static_cast<unsigned char>(status_ >> 24),
                                    static_cast<unsigned char>(status_ >> 16), static_cast<unsigned char>(status_ >> 8),
                                    static_cast<unsigned char>(status_)};
    switch (mode_) {
    case Mode::Answer:
        socket.SendTo(reply, sizeof reply, from);
        break;
    case Mode::Silent:
        break;
    case Mode::ShortReply:
        socket.SendTo(reply, 6, from);
        break;
    case Mode::FromOtherPort:
        otherSocket_.SendTo(reply, sizeof reply, from);
        break;
    case Mode::WrongMagic: {
        // Keeps only the status's low byte after the altered header.
        const unsigned char wrong[7] = {0xFE, 0xFD, 0x08, 0, 0, 0, reply[6]};
        socket.SendTo(wrong, sizeof wrong, from);
        break;
    }
    }
}

} // namespace GAME::Tools
