/*
 * Picks the local IPv4 address from the setting or, failing that, from the machine's interface
 * list.
 */
#include "net/NetworkSettings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace GAME {

std::uint32_t NetworkSettings::GetLocalAddress() const
{
    in_addr address{};
    // inet_pton returns 1 only for valid dotted text; anything else falls through to the interface
    // search.
    if (!localAddress.empty() && inet_pton(AF_INET, localAddress.c_str(), &address) == 1)
        return address.s_addr;

    std::uint32_t found = htonl(INADDR_LOOPBACK);
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return found;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(ipv4->sin_addr.s_addr) >> 24) == 127)
            continue;
        found = ipv4->sin_addr.s_addr;
        break;
    }
    freeifaddrs(interfaces);
    return found;
}

} // namespace GAME
