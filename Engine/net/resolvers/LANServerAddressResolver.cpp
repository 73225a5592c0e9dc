/*
 * Gives the LAN server answer the manager's local IP, which SendAck puts in the acknowledgement's
 * serverAddress.
 */
#include "net/resolvers/LANServerAddressResolver.h"

#include "net/managers/ServerConnectionManager.h"

namespace GAME {

LANServerAddressResolver::LANServerAddressResolver(ServerConnectionManager& manager)
    : ServerAddressResolver(manager, ADDRESS_RESOLVER_LAN)
{
}

std::uint32_t LANServerAddressResolver::GetOwnAddress() const
{
    return manager_.GetLocalIP();
}

} // namespace GAME
