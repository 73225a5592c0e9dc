#pragma once

#include "core/EngineApi.h"

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace GAME {

// Dotted text of an IPv4 address given in network byte order, for log lines.
GAME_API std::string NetworkAddressText(std::uint32_t address);
// The address of a socket address as dotted text.
GAME_API std::string NetworkAddressText(const sockaddr_in& address);

} // namespace GAME
