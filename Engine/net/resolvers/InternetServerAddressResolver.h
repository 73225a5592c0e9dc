#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/ServerAddressResolver.h"

namespace GAME {

// A server's answer to a client that reaches it directly over the Internet: it states the
// public address the online services reported (all bits set while unknown). Main thread.
class GAME_API InternetServerAddressResolver : public ServerAddressResolver {
public:
    explicit InternetServerAddressResolver(ServerConnectionManager& manager);
    std::uint32_t GetOwnAddress() const override;
};

} // namespace GAME
