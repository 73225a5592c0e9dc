#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/ServerAddressResolver.h"

namespace GAME {

// A server's answer to a client on the LAN: it states the machine's local address. Main thread.
class GAME_API LANServerAddressResolver : public ServerAddressResolver {
public:
    explicit LANServerAddressResolver(ServerConnectionManager& manager);
    std::uint32_t GetOwnAddress() const override;
};

} // namespace GAME
