#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/ClientAddressResolver.h"

namespace GAME {

// A client's direct attempt on a server reachable over the Internet: it states the public
// address the online services reported (all bits set while unknown). Main thread.
class GAME_API InternetClientAddressResolver : public ClientAddressResolver {
public:
    explicit InternetClientAddressResolver(ClientConnectionManager& manager);
    std::uint32_t GetOwnAddress() const override;
};

} // namespace GAME
