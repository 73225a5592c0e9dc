#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/ClientAddressResolver.h"

namespace GAME {

// A client's attempt over the link that NAT negotiation made: the connect request goes over that
// link (not the control socket), its tag is the negotiation's cookie, and the client states no
// own address. The server's acknowledgement or rejection comes back over the link, from the
// peer's address, and nothing else counts; there is no connection-verify step, as the link runs
// between the two negotiated sockets already. Handshake packets travel unnumbered under the
// default key (the session key does not exist yet). Main thread.
class GAME_API NatNegotiatedClientAddressResolver : public ClientAddressResolver {
public:
    explicit NatNegotiatedClientAddressResolver(ClientConnectionManager& manager);

    void HandlePacket(NetPacket& packet) override;
    void SendConnectRequest() override;

protected:
    int ChooseTag(int given) override { return given; }

private:
    bool IsFromPeer(const NetPacket& packet) const;
    void HandleAck(const NetPacket& packet);
};

} // namespace GAME
