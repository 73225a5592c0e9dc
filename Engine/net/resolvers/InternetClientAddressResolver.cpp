#include "net/resolvers/InternetClientAddressResolver.h"

#include "net/ClientConnectionManager.h"

namespace GAME {

InternetClientAddressResolver::InternetClientAddressResolver(ClientConnectionManager& manager)
    : ClientAddressResolver(manager, ADDRESS_RESOLVER_INTERNET)
{
}

std::uint32_t InternetClientAddressResolver::GetOwnAddress() const
{
    return manager_.GetPublicIP();
}

} // namespace GAME
