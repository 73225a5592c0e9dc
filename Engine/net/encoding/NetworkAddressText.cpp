/*
 * Formats IPv4 addresses as dotted text through inet_ntop.
 */
#include "net/encoding/NetworkAddressText.h"

#include <arpa/inet.h>

namespace GAME {

std::string NetworkAddressText(std::uint32_t address)
{
    in_addr value{};
    value.s_addr = address;
    // Zeroed so that a failed conversion yields empty text.
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, dotted, sizeof dotted);
    return dotted;
}

std::string NetworkAddressText(const sockaddr_in& address)
{
    return NetworkAddressText(address.sin_addr.s_addr);
}

} // namespace GAME
