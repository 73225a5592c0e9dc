/*
 * Reads big-endian integers, fixed-length spans and NUL-terminated strings from a byte view it
 * does not copy, so the bytes must outlive the reader. Each read checks the remaining length first
 * and, when it falls short, returns false without moving the position. This lets a caller test
 * every field in order and stop at the first one that fails.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace GAME::Tools {

// Reads the fields of a datagram or stream from the front, each read checked against the end.
class WireReader {
public:
    explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

    bool AtEnd() const { return at_ >= bytes_.size(); }
    std::size_t Remaining() const { return bytes_.size() - at_; }
    std::size_t Position() const { return at_; }
    std::string_view Rest() const { return bytes_.substr(at_); }

    bool Byte(std::uint8_t& value)
    {
        if (Remaining() < 1)
            return false;
        value = static_cast<std::uint8_t>(bytes_[at_++]);
        return true;
    }
    bool BigEndian16(std::uint16_t& value)
    {
        if (Remaining() < 2)
            return false;
        // The bytes 0x12 0x34 give 0x1234.
        value = static_cast<std::uint16_t>((std::uint8_t(bytes_[at_]) << 8) | std::uint8_t(bytes_[at_ + 1]));
        at_ += 2;
        return true;
    }
    bool BigEndian32(std::uint32_t& value)
    {
        if (Remaining() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | std::uint8_t(bytes_[at_ + i]);
        at_ += 4;
        return true;
    }
    bool Bytes(std::size_t count, std::string_view& out)
    {
        if (Remaining() < count)
            return false;
        // The span points into the same buffer rather than being a copy.
        out = bytes_.substr(at_, count);
        at_ += count;
        return true;
    }
    // A NUL-terminated string; false when no NUL is left.
    bool CString(std::string& out)
    {
        // The position moves past the NUL, which is left out of the result.
        const std::size_t end = bytes_.find('\0', at_);
        if (end == std::string_view::npos)
            return false;
        out.assign(bytes_.substr(at_, end - at_));
        at_ = end + 1;
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

} // namespace GAME::Tools
