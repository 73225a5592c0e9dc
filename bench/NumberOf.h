#pragma once

#include <cstdint>
#include <cstring>

namespace GAME::Bench {

// The message number a link benchmark writes into the first four bytes of each payload (in the
// machine's order: both ends are this process).
inline std::uint32_t NumberOf(const unsigned char* bytes)
{
    std::uint32_t number = 0;
    std::memcpy(&number, bytes, sizeof number);
    return number;
}

} // namespace GAME::Bench
