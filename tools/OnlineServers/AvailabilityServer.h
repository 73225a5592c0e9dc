#pragma once

#include "online/SocketHandle.h"

#include <netinet/in.h>

#include <cstddef>

#include <cstdint>
#include <string>

namespace GAME::Tools {

// The project's availability endpoint on 127.0.0.1: it answers each probe with a status (bit 0
// refuses, bit 1 means maintenance), or misbehaves as its mode says. Polled in turn with the
// game; one thread.
class AvailabilityServer {
public:
    enum class Mode {
        Answer,
        Silent,        // never answers
        ShortReply,    // 6 bytes, one short of a reply
        FromOtherPort, // a right reply, sent from another socket
        WrongMagic,    // 7 bytes that do not begin FE FD 09
    };

    // Listens on the port (0: a free one). kSharedPort makes no socket of its own: another
    // server on the same port hands the probes over (HandleProbe).
    static constexpr int kSharedPort = -1;
    explicit AvailabilityServer(int port = 0);

    bool IsOpen() const { return socket_.IsValid(); }
    int Port() const { return socket_.GetLocalPort(); }
    void SetMode(Mode mode) { mode_ = mode; }
    void SetStatus(std::uint32_t status) { status_ = status; }

    // Answers every waiting probe.
    void Poll();
    // Answers one probe that arrived on `socket`.
    void HandleProbe(const char* probe, std::size_t length, const sockaddr_in& from, const SocketHandle& socket);

    int ProbeCount() const { return probes_; }
    const std::string& LastProbe() const { return lastProbe_; }

private:
    SocketHandle socket_;
    SocketHandle otherSocket_;
    Mode mode_ = Mode::Answer;
    std::uint32_t status_ = 0;
    int probes_ = 0;
    std::string lastProbe_;
};

} // namespace GAME::Tools
