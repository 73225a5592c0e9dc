/*
 * Builds a byte string by appending fixed-width little-endian fields and length-prefixed strings
 * through chained calls. str and vec return the result.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace GAME::TestSupport {

// Little-endian bytes written by hand, for expected encodings and malformed inputs.
class ByteString {
public:
    ByteString& U16(std::uint16_t value)
    {
        bytes_ += static_cast<char>(value & 0xFF);
        // The low byte goes first, so 0x1234 gives the bytes 34 12.
        bytes_ += static_cast<char>(value >> 8);
        return *this;
    }
    ByteString& U32(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_ += static_cast<char>((value >> shift) & 0xFF);
        return *this;
    }
    ByteString& F32(float value)
    {
        std::uint32_t bits;
        // The float's bit pattern is copied, so 1.0f is written as 00 00 80 3F.
        std::memcpy(&bits, &value, 4);
        return U32(bits);
    }
    // A u32 length, then the bytes.
    ByteString& Str(std::string_view text)
    {
        // Sizes above 32 bits are truncated in the prefix.
        U32(static_cast<std::uint32_t>(text.size()));
        bytes_ += text;
        return *this;
    }
    ByteString& Raw(std::string_view bytes)
    {
        bytes_ += bytes;
        return *this;
    }

    const std::string& str() const { return bytes_; }
    // Returns a copy of the bytes as unsigned values.
    std::vector<std::uint8_t> vec() const { return {bytes_.begin(), bytes_.end()}; }

private:
    std::string bytes_;
};

} // namespace GAME::TestSupport
