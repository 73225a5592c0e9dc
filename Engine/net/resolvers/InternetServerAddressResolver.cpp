/*
 * Reports the public address known to the server connection manager, as given.
 */
#include "net/resolvers/InternetServerAddressResolver.h"

#include "net/managers/ServerConnectionManager.h"

namespace GAME {

InternetServerAddressResolver::InternetServerAddressResolver(ServerConnectionManager& manager)
    : ServerAddressResolver(manager, ADDRESS_RESOLVER_INTERNET)
{
}

std::uint32_t InternetServerAddressResolver::GetOwnAddress() const
{
    return manager_.GetPublicIP();
}

} // namespace GAME
