#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"
#include "online/QueryReportBuffer.h"
#include "online/QueryReportCallbacks.h"
#include "online/QueryReportMessageRing.h"
#include "online/QueryReportVerification.h"
#include "online/SocketHandle.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace GAME {

// One game server reporting to the master and answering clients on its UDP query port. To the
// master it sends heartbeats (every 10 s while waiting for the challenge, at most three, then
// every 60 s, and at once on a state change, at most every 10 s) and keep-alives after 20 s of
// silence, answers the challenge, and takes errors and relayed client messages (NAT cookies);
// the master's packets count only with this instance's key. To clients it answers echoes,
// verification requests and queries; when the master turns verification on, a query counts only
// with the value its sender was given. Every value comes from the host's callbacks. Main thread.
class GAME_API QueryReportInstance : public PlatformAllocated {
public:
    static constexpr int kMaxLocalAddresses = 5;
    static constexpr int kMaxDatagramsPerPoll = 64;
    static constexpr unsigned char kVerifyQueries = 0x80;

    struct Settings {
        const char* gameName = nullptr;
        const char* secretKey = nullptr;
        bool isPublic = true;
        bool natNegotiate = false;
        // The master's address (network order; 0 when it could not be resolved) and port.
        std::uint32_t masterAddress = 0;
        int masterPort = 0;
        // The addresses reported as this server's own, in network order.
        const std::uint32_t* localAddresses = nullptr;
        int localAddressCount = 0;
    };

    QueryReportInstance() = default;
    ~QueryReportInstance();
    QueryReportInstance(const QueryReportInstance&) = delete;
    QueryReportInstance& operator=(const QueryReportInstance&) = delete;

    // Takes the bound socket and begins waiting for the challenge.
    void Start(SocketHandle socket, const Settings& settings, const QueryReportCallbacks& callbacks);
    // The master's timing, then at most 64 waiting datagrams, then expiry of verification values.
    void Poll();
    // Tells the master at once, or at the next poll when the last heartbeat is under 10 s old.
    void AnnounceStateChange();
    // Says goodbye to the master (a public server) and closes the socket.
    void Stop();
    void SetNatNegotiationCallback(QueryReportNatNegotiationCallback callback) { callbacks_.natNegotiation = callback; }
    void SetPublicAddressCallback(QueryReportPublicAddressCallback callback) { callbacks_.publicAddress = callback; }

    // Handles one received datagram from `from`.
    void HandleDatagram(const unsigned char* data, std::size_t length, const sockaddr_in& from);

    bool IsStarted() const { return socket_.IsValid(); }
    int GetQueryPort() const { return queryPort_; }
    const unsigned char* GetInstanceKey() const { return instanceKey_; }
    unsigned char GetOptions() const { return options_; }
    int GetChallengeWait() const { return challengeWait_; }

private:
    void MasterTiming(std::uint32_t now);
    void SendHeartbeat(int stateChange);
    void SendToMaster(const QueryReportBuffer& packet);
    void Reply(const QueryReportBuffer& packet, const sockaddr_in& to);
    bool HasInstanceKey(const unsigned char* key) const;

    void HandleQuery(const unsigned char* header, const unsigned char* body, std::size_t length, const sockaddr_in& from);
    void HandleChallenge(const unsigned char* header, const unsigned char* body, std::size_t length, const sockaddr_in& from);
    void HandleEcho(const unsigned char* header, const unsigned char* body, std::size_t length, const sockaddr_in& from);
    void HandleError(const unsigned char* body, std::size_t length);
    void HandleClientMessage(const unsigned char* header, const unsigned char* body, std::size_t length,
                             const sockaddr_in& from);
    void HandleVerification(const unsigned char* header, const sockaddr_in& from);

    SocketHandle socket_;
    char gameName_[64] = {};
    char secretKey_[64] = {};
    unsigned char instanceKey_[4] = {};
    QueryReportCallbacks callbacks_;
    std::uint32_t lastHeartbeat_ = 0;
    std::uint32_t lastMasterSend_ = 0;
    bool stateChangePending_ = false;
    // 1 after start, counting the heartbeats sent while waiting for the challenge; 0 once a
    // packet came; -1 after the master's error was delivered.
    int challengeWait_ = 1;
    bool isPublic_ = false;
    bool natNegotiate_ = false;
    int queryPort_ = 0;
    sockaddr_in master_{};
    std::uint32_t localAddresses_[kMaxLocalAddresses] = {};
    int localAddressCount_ = 0;
    QueryReportMessageRing messageKeys_;
    std::uint32_t publicAddress_ = 0;
    std::uint16_t publicPort_ = 0;
    unsigned char options_ = 0;
    QueryReportVerification verification_;
};

} // namespace GAME
