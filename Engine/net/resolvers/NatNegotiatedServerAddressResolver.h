#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/ServerAddressResolver.h"

namespace GAME {

// The server's side of a connect handshake over a link that NAT negotiation made: the host
// exists already (made when the negotiation completed, with the cookie as its tag), so the
// resolver takes only requests that carry that tag and came over that host's link, runs the
// admission checks and answers over the link, unnumbered and under the default key. The session
// key joins the link's keys only after the acknowledgement went out, so that the acknowledgement
// itself travels under the key the client holds. Main thread.
class GAME_API NatNegotiatedServerAddressResolver : public ServerAddressResolver {
public:
    explicit NatNegotiatedServerAddressResolver(ServerConnectionManager& manager);

    // Only the tag counts: the negotiation's cookie.
    void Start(std::uint32_t address, std::uint16_t port, int tag) override;
    // Connect requests that came over the host's link.
    void HandlePacket(NetPacket& packet) override;
    void Reset() override;
    // A connect request with this attempt's tag.
    bool IsForPacket(const NetPacket& packet) const override;
    std::uint32_t GetOwnAddress() const override;

protected:
    void Reject(const ServerConnectRequestPacket& request, const sockaddr_in& source, const std::string& reason) override;
    void LogVersionMismatch(const std::string& stated, int port) const override;
};

} // namespace GAME
