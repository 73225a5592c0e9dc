#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/ClientAddressResolver.h"

namespace GAME {

// A client's attempt on the LAN: it states the machine's local address. Main thread.
class GAME_API LANClientAddressResolver : public ClientAddressResolver {
public:
    explicit LANClientAddressResolver(ClientConnectionManager& manager);
    std::uint32_t GetOwnAddress() const override;
};

} // namespace GAME
