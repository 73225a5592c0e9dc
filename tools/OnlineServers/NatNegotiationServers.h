#pragma once

#include "online/SocketHandle.h"

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Tools {

// The project's two NAT negotiation servers, the first on 127.0.0.1 and the second on
// 127.0.0.2, on one port number (the game knows one port for both). Both acknowledge every
// registration. The first records where each side of a cookie registered from (its game socket's
// registration when it has one, else its own socket's) and, once both sides (client indexes 0 and
// 1) have registered everything they register, tells each side the other's address, again every
// second until that side acknowledges (five times at most). Modes make them hostile for tests. Polled in turn with the
// game; one thread.
class NatNegotiationServers {
public:
    enum class Mode {
        Normal,
        Silent,   // reads everything, answers nothing
        NoPair,   // acknowledges registrations but never names a peer
        Failure,  // names the peer with a failure code
    };

    struct Settings {
        int port = 0; // 0: a free port that both addresses have
        Mode mode = Mode::Normal;
        unsigned char failureCode = 1;
        bool keepLog = true; // every datagram received, for tests (a long run turns it off)
    };

    // One datagram a server received.
    struct Received {
        int server = 0; // 0 the first, 1 the second
        sockaddr_in from{};
        std::string bytes;
    };

    explicit NatNegotiationServers(Settings settings);

    bool IsOpen() const { return sockets_[0].IsValid() && sockets_[1].IsValid(); }
    int Port() const { return sockets_[0].GetLocalPort(); }
    void SetMode(Mode mode) { settings_.mode = mode; }
    void SetFailureCode(unsigned char code) { settings_.failureCode = code; }

    // Handles every waiting datagram and resends unacknowledged peer addresses.
    void Poll();
    // Sends bytes from one of the servers.
    void SendRaw(int server, const sockaddr_in& to, const std::string& bytes);

    const std::vector<Received>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Datagrams of a type received so far.
    int CountOf(unsigned char type) const;

private:
    struct Side {
        sockaddr_in address{};
        unsigned char registered = 0; // a bit per port type
        bool usesGameSocket = false;
        bool known = false;           // registered everything
        bool acknowledged = false; // the side confirmed the peer's address
        int sends = 0;
        std::uint32_t lastSend = 0;
    };
    struct Session {
        Side sides[2];
        std::uint32_t started = 0; // the tick of its first registration
    };

    bool Bind(int port);
    void Handle(int server, const unsigned char* data, std::size_t length, const sockaddr_in& from);
    void SendPeerAddress(std::uint32_t cookie, Session& session, int index);
    void DropOldSessions();

    Settings settings_;
    SocketHandle sockets_[2];
    std::map<std::uint32_t, Session> sessions_;
    std::vector<Received> log_;
};

} // namespace GAME::Tools
