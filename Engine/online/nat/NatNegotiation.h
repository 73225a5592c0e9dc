#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"
#include "online/SocketHandle.h"
#include "online/nat/NatNegotiationPacket.h"

#include <netinet/in.h>

#include <cstdint>

namespace GAME {

// Where a negotiation stands; the progress callback hears of 1 and 2.
enum NatNegotiationState : int {
    NAT_STATE_REGISTERING = 0, // register packets out, acknowledgements missing
    NAT_STATE_REGISTERED = 1,  // both servers know this side; waiting for the peer
    NAT_STATE_PINGING = 2,     // the peer's address is known; pinging it
    NAT_STATE_FINISHED = 3,    // the peer heard us; a grace period for its last pings
    NAT_STATE_DONE = 4,        // ended; removed at the next poll
};

enum NatNegotiationResult : int {
    NAT_RESULT_SUCCESS = 0,
    NAT_RESULT_NO_PEER = 1,   // no peer within 60 s of registering, or the servers' failure code 1
    NAT_RESULT_TIMED_OUT = 2, // registering or pinging ran out of retries, or failure code 2
    NAT_RESULT_FAILED = 3,    // any other failure code of the servers
};

// The progress callback gets the new state; the completion callback gets the result and, on
// success, the socket to play over (now the receiver's) and the peer's address (null otherwise,
// with socket -1). The user data given at start comes last.
using NatNegotiationProgressCallback = void (*)(int state, void* userData);
using NatNegotiationCompletionCallback = void (*)(int result, int socket, const sockaddr_in* peer, void* userData);

// The two negotiation servers.
struct NatNegotiationServers {
    sockaddr_in first{};
    sockaddr_in second{};
};

// One side of one negotiation: it registers the cookie with both negotiation servers, learns the
// peer's public address from them and pings the peer until each side has heard the other. What
// it reads it takes only from where it can come: acknowledgements, reachability tests and the
// peer's address from the two servers, pings from the address the servers named (any port, as
// the peer's NAT may map it anew), and only with its own cookie. Its own socket is closed when
// it ends, unless success handed it over. The completion callback fires exactly once, unless
// the negotiation is abandoned. Callbacks run inside Poll and may start other negotiations.
// Main thread.
class GAME_API NatNegotiation : public PlatformAllocated {
public:
    static constexpr std::uint32_t kRegisterIntervalMs = 500;
    static constexpr int kRegisterRetries = 10;
    static constexpr std::uint32_t kPeerWaitMs = 60000;
    static constexpr std::uint32_t kPingIntervalMs = 700;
    static constexpr int kPingRetries = 7;
    static constexpr std::uint32_t kGraceMs = 5000;
    // Datagrams read from one socket in one poll; the rest wait for the next.
    static constexpr int kMaxReadsPerPoll = 64;

    struct Setup {
        int gameSocket = -1; // the caller's, never closed here; -1: none
        std::uint32_t cookie = 0;
        int clientIndex = 0;
        NatNegotiationProgressCallback progress = nullptr;
        NatNegotiationCompletionCallback completion = nullptr;
        void* userData = nullptr;
        NatNegotiationServers servers;
        std::uint32_t localAddress = 0; // network order: what the register packets state
        const char* gameName = nullptr;
    };

    // Takes a bound socket of its own.
    NatNegotiation(SocketHandle ownSocket, const Setup& setup);
    ~NatNegotiation();
    NatNegotiation(const NatNegotiation&) = delete;
    NatNegotiation& operator=(const NatNegotiation&) = delete;

    // Sends the first registration.
    void Begin();
    // Reads what waits and acts on the deadlines.
    void Poll();
    // Ends without a callback, closing its own socket.
    void Abandon();

    int GetState() const { return state_; }
    std::uint32_t GetCookie() const { return cookie_; }
    int GetOwnSocket() const { return own_.Get(); }

    // Handles one datagram read on `socket` (the own or the game socket) from `from`.
    void HandleDatagram(const unsigned char* data, std::size_t length, const sockaddr_in& from, int socket);

private:
    void ReadSocket(int socket);
    bool IsFromServer(const sockaddr_in& from) const;
    bool RegistrationAcknowledged() const;
    void SendRegistration();
    void SendPing();
    void HandlePeerAddress(const NatDatagram& datagram, const sockaddr_in& from);
    void HandlePing(const NatDatagram& datagram, const sockaddr_in& from);
    // The game socket is the game's from this call on.
    void ReportGameSocketSuccess();
    // Ends the negotiation and reports the result.
    void Finish(int result);
    void SetDeadline(std::uint32_t fromNowMs);
    bool DeadlinePassed(std::uint32_t now) const;
    void Progress(int state);

    SocketHandle own_;
    const int gameSocket_;
    const std::uint32_t cookie_;
    const int clientIndex_;
    NatNegotiationProgressCallback progress_;
    NatNegotiationCompletionCallback completion_;
    void* const userData_;
    const NatNegotiationServers servers_;
    const std::uint32_t localAddress_;
    char gameName_[kNatMaxGameNameBytes + 1] = {};

    int state_ = NAT_STATE_REGISTERING;
    bool acknowledged_[3] = {};
    int retries_ = 0;
    int retryLimit_ = kRegisterRetries;
    std::uint32_t deadline_ = 0;
    // The address the servers named, and where its pings come from now.
    std::uint32_t peerAddress_ = 0;
    sockaddr_in peer_{};
    bool heard_ = false;
    bool saidHeard_ = false;
    bool gameSocketHandedOver_ = false;
};

} // namespace GAME
