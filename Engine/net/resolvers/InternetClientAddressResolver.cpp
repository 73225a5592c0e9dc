/*
 * Reports the public address known to the server browser, replacing a 0 from the browser with
 * kNoAddress.
 */
#include "net/resolvers/InternetClientAddressResolver.h"

#include "net/managers/ClientConnectionManager.h"
#include "net/managers/NetworkServerBrowser.h"

namespace GAME {

InternetClientAddressResolver::InternetClientAddressResolver(ClientConnectionManager& manager)
    : ClientAddressResolver(manager, ADDRESS_RESOLVER_INTERNET)
{
}

std::uint32_t InternetClientAddressResolver::GetOwnAddress() const
{
    const std::uint32_t address = manager_.GetServerBrowser().GetMyPublicIP();
    return address != 0 ? address : kNoAddress;
}

} // namespace GAME
