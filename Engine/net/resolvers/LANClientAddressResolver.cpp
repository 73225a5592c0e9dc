/*
 * Gives the LAN client attempt the manager's local IP as the address it states in the handshake.
 */
#include "net/resolvers/LANClientAddressResolver.h"

#include "net/managers/ClientConnectionManager.h"

namespace GAME {

LANClientAddressResolver::LANClientAddressResolver(ClientConnectionManager& manager)
    : ClientAddressResolver(manager, ADDRESS_RESOLVER_LAN)
{
}

std::uint32_t LANClientAddressResolver::GetOwnAddress() const
{
    return manager_.GetLocalIP();
}

} // namespace GAME
