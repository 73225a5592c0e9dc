#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/ServerAddressResolver.h"

#include <memory>
#include <vector>

namespace GAME {

// The server's side of a connect handshake over a link that NAT negotiation made: the host
// exists already (made when the negotiation completed, with the cookie as its tag), so the
// resolver takes only requests that carry that tag and came over that host's link, runs the
// admission checks and answers over the link, unnumbered and under the default key. The session
// key joins the link's keys only after the acknowledgement went out, so that the acknowledgement
// itself travels under the key the client holds. As over the control socket, the key exchange's
// two steps fall in different frames under the manager's budget: the request's frame makes the
// server's key pair, a later one the shared secret and the answer; repeats in between wait.
// Main thread.
class GAME_API NatNegotiatedServerAddressResolver : public ServerAddressResolver {
public:
    explicit NatNegotiatedServerAddressResolver(ServerConnectionManager& manager);

    // Only the tag counts: the negotiation's cookie.
    void Start(std::uint32_t address, std::uint16_t port, int tag) override;
    // Connect requests that came over the host's link.
    void HandlePacket(NetPacket& packet) override;
    // The exchange's second step, when the frame's budget has room for it.
    void Update() override;
    void Reset() override;
    // A connect request with this attempt's tag.
    bool IsForPacket(const NetPacket& packet) const override;
    std::uint32_t GetOwnAddress() const override;

protected:
    void Reject(const ServerConnectRequestPacket& request, const sockaddr_in& source, const std::string& reason) override;
    void LogVersionMismatch(const sockaddr_in& source, const std::string& stated, int port) const override;

private:
    // A request whose key pair is made and whose shared secret is still to come.
    struct PendingExchange {
        std::vector<unsigned char> peerKey;
        sockaddr_in source{};
        int clientTag = 0;
    };

    void FinishKeyExchange();
    void RejectUnusableKey(int clientTag, const sockaddr_in& source);
    // Marks the host verified and answers over its link.
    void SendAck(NetworkHostEntry& host, const sockaddr_in& source);

    std::unique_ptr<PendingExchange> pending_;
};

} // namespace GAME
