#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/NetworkAddressResolver.h"

#include <cstdint>
#include <string>

namespace GAME {

class ClientConnectionManager;
class ServerConnectAckPacket;
class ServerConnectRejectPacket;

// A client's connect attempt over the control socket (LAN and direct Internet): the connect
// request goes to the server every second until an acknowledgement or a rejection with this
// attempt's tag comes back from the server's address, or 15 s after the first request. The
// acknowledgement gives the host id, the server's link and the server's half of the key
// exchange; the client then proves the attempt with a connection-verify packet over its link
// under the new key. The tag is 32 random bits. Main thread.
class GAME_API ClientAddressResolver : public NetworkAddressResolver {
public:
    static constexpr int kResendIntervalMs = 1000;
    static constexpr int kAbortTimeoutMs = 15000;

    ClientAddressResolver(ClientConnectionManager& manager, ADDRESS_RESOLVER_TYPE type);
    ~ClientAddressResolver() override;

    void Update() override;
    void HandlePacket(NetPacket& packet) override;
    // The server's control address; the tag argument is not used (the attempt draws its own).
    void Start(std::uint32_t address, std::uint16_t port, int tag) override;
    void Reset() override;
    ADDRESS_RESOLVER_TYPE GetType() const override { return type_; }
    virtual void SendConnectRequest();

    int GetTag() const { return tag_; }
    bool IsResending() const { return resending_; }

protected:
    ClientConnectionManager& manager_;

private:
    bool IsFromServer(const NetPacket& packet) const;
    void HandleAck(const ServerConnectAckPacket& ack);
    void HandleReject(const ServerConnectRejectPacket& reject);
    void Abort(const std::string& reason);

    ADDRESS_RESOLVER_TYPE type_;
    std::uint32_t serverAddress_ = 0; // network byte order
    std::uint16_t serverPort_ = 0;    // host order
    bool resending_ = false;
    int resendTimer_ = 0;
    int abortTimer_ = 0;
    int tag_ = 0;
};

} // namespace GAME
