#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <memory>

namespace GAME {

class DiffieHellmanSession;
class NetPacket;

// How a client reaches a server: on the LAN, directly over the Internet, or over a link made by
// NAT negotiation.
enum ADDRESS_RESOLVER_TYPE : int { ADDRESS_RESOLVER_LAN = 0, ADDRESS_RESOLVER_INTERNET = 1, ADDRESS_RESOLVER_NAT_NEGOTIATED = 2 };

// One side of one connect handshake: the client's attempt, or the server's answer to one client.
// The managers make resolvers, hand them the packets they claim and update them every frame; a
// resolver that is done (admitted, rejected or expired) is reset and deleted. Main thread.
class GAME_API NetworkAddressResolver {
public:
    static constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

    NetworkAddressResolver();
    virtual ~NetworkAddressResolver();
    NetworkAddressResolver(const NetworkAddressResolver&) = delete;
    NetworkAddressResolver& operator=(const NetworkAddressResolver&) = delete;

    virtual void Update() {}
    // The packet's header holds the address and port it came from.
    virtual void HandlePacket(NetPacket&) {}
    // Address in network byte order, port in host order.
    virtual void Start(std::uint32_t, std::uint16_t, int) {}
    virtual void Reset();
    virtual bool IsForPacket(const NetPacket&) const { return false; }
    virtual ADDRESS_RESOLVER_TYPE GetType() const = 0;
    // The address this side states in the handshake (network byte order).
    virtual std::uint32_t GetOwnAddress() const { return kNoAddress; }

    bool IsDone() const { return done_; }
    bool IsActive() const { return active_; }

protected:
    bool done_ = false;
    bool active_ = false;
    bool requestSeen_ = false;
    std::unique_ptr<DiffieHellmanSession> session_;
};

} // namespace GAME
