#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// "1D 00 0a" -> bytes; spaces and '|' separate nothing but readability.
inline std::vector<unsigned char> Hex(const std::string& text)
{
    std::vector<unsigned char> bytes;
    int nibbles = 0;
    unsigned int value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            continue;
        value = value * 16 + static_cast<unsigned int>(digit);
        if (++nibbles == 2) {
            bytes.push_back(static_cast<unsigned char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return bytes;
}

inline std::string ToHex(const std::vector<unsigned char>& bytes)
{
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// An IPv4 address as it is stored in a socket address (network byte order).
inline std::uint32_t Ipv4(unsigned a, unsigned b, unsigned c, unsigned d)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value; // little-endian machine: the first byte in memory is the lowest
}

} // namespace GAME::TestSupport
