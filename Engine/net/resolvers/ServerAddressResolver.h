#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/NetworkAddressResolver.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class NetworkHostEntry;
class ServerConnectRequestPacket;
class ServerConnectionManager;

// The server's side of one client's connect handshake over the control socket (LAN and direct
// Internet), for the requests of one source address and port. A request passes the admission
// checks (player level, mod and map, version and database, ban, password) or is rejected with
// its reason; an admitted client gets a host in link state 1, a link of its own and the server's
// half of the key exchange, and every repeat of its request is answered again. A request with a
// new tag from the same source replaces a host that is still connecting or has gone silent. The
// resolver is done after a rejection, when its host cannot be made or is gone, or 60 s after the
// first request.
//
// The key exchange is the costly part of an answer, so it comes last: only for a request that
// passed the checks, names the group the engine's clients send, finds a free host slot (or the
// host it replaces) and fits the manager's key-exchange budget. A request that finds no slot, or
// no budget, ends the resolver unanswered: its client asks again. The exchange's costly steps
// fall in different frames, each when the manager's budget has room in its frame: the request's
// frame makes the server's key pair, a later one computes the shared secret, and a later one
// makes the host and its link (a socket and its buffers) and answers, while a slot is still free.
// Repeats of the request in between wait for that answer. Main thread.
class GAME_API ServerAddressResolver : public NetworkAddressResolver {
public:
    static constexpr int kExpiryMs = 60000;
    // A host that has been silent this long may be replaced by a new attempt from its source.
    static constexpr int kSilentHostMs = 15000;

    ServerAddressResolver(ServerConnectionManager& manager, ADDRESS_RESOLVER_TYPE type);
    ~ServerAddressResolver() override;

    void Update() override;
    // Connect requests, as read from the control socket.
    void HandlePacket(NetPacket& packet) override;
    void Reset() override;
    // A connect request from the source of this resolver's first request.
    bool IsForPacket(const NetPacket& packet) const override;
    ADDRESS_RESOLVER_TYPE GetType() const override { return type_; }

    int GetTag() const { return tag_; }
    bool IsDeadTag(int tag) const;
    // Whether this resolver answers a request from the address that is not over yet: it is not
    // done, and its host is not there yet or has not verified its link.
    bool IsAttemptInProgressFrom(std::uint32_t address) const;

protected:
    // Starts the expiry clock at the first request; whether this was the first.
    bool NoteFirstRequest();
    // The attempt's tag, whose host the resolver answers for.
    void SetTag(int tag);
    // The first admission check that fails sends its rejection; false then.
    bool Admit(const ServerConnectRequestPacket& request, const sockaddr_in& source);
    // Whether the key exchange for the request may start: a group other than the engine's is
    // rejected; a request over the manager's budget goes unanswered (and ends a resolver that
    // has no host yet).
    bool MayStartKeyExchange(const ServerConnectRequestPacket& request, const sockaddr_in& source);
    // Sends the rejection (on the control socket to where the request came from) and ends.
    virtual void Reject(const ServerConnectRequestPacket& request, const sockaddr_in& source, const std::string& reason);
    virtual void LogVersionMismatch(const sockaddr_in& source, const std::string& stated, int port) const;

    ServerConnectionManager& manager_;

private:
    void HandleRequest(const ServerConnectRequestPacket& request, const sockaddr_in& source);
    bool CanReplace(const NetworkHostEntry& host) const;
    // The first step of the exchange: the server's key pair, and what the second step needs.
    void StartKeyExchange(const ServerConnectRequestPacket& request, const sockaddr_in& source);
    // Whether a host slot is still free; otherwise ends the attempt unanswered.
    bool StillHasRoom();
    // The second step: the shared secret.
    void ComputeSecret();
    // The third step: the host, its link and the answer.
    void FinishKeyExchange();
    void SendAck(const NetworkHostEntry& host);

    // A request whose key pair is made and whose host is still to come.
    struct PendingExchange {
        std::vector<unsigned char> peerKey;
        std::vector<unsigned char> secret; // empty until the second step
        sockaddr_in source{};
        std::uint32_t clientAddress = 0;
        std::uint16_t clientPort = 0;
        int clientTag = 0;
    };

    ADDRESS_RESOLVER_TYPE type_;
    int expiryTimer_ = 0;
    bool hasSource_ = false;
    sockaddr_in source_{};
    std::uint16_t clientPort_ = 0;
    std::uint32_t clientAddress_ = 0; // as the request states it, for the log
    int tag_ = 0;
    bool hasTag_ = false;
    int hostId_ = -1; // the host made for the attempt, for the log once it is gone
    std::vector<int> deadTags_;
    std::unique_ptr<PendingExchange> pending_;
};

} // namespace GAME
