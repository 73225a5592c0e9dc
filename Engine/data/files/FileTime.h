#pragma once

#include <cstdint>

namespace GAME {

// A last-write time as stored in archives and compared by the file system: 100-nanosecond
// intervals since 1601-01-01 (UTC), split into two 32-bit words, low then high. A plain value.
struct FileTime {
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    std::uint64_t Value() const { return (std::uint64_t(high) << 32) | low; }
    static FileTime FromValue(std::uint64_t value)
    {
        return FileTime{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
    }
    // From a POSIX time: seconds since 1970 and the nanoseconds within that second.
    static FileTime FromUnix(std::int64_t seconds, std::int64_t nanoseconds)
    {
        constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
        const std::int64_t intervals = (seconds + kSecondsFrom1601To1970) * 10000000 + nanoseconds / 100;
        return FromValue(intervals < 0 ? 0 : static_cast<std::uint64_t>(intervals));
    }

    friend bool operator==(const FileTime& a, const FileTime& b) { return a.Value() == b.Value(); }
    friend bool operator!=(const FileTime& a, const FileTime& b) { return !(a == b); }
};

// -1, 0 or 1 as time a is earlier than, equal to or later than time b.
inline int CompareFileTime(const FileTime& a, const FileTime& b)
{
    return a.Value() < b.Value() ? -1 : (a.Value() > b.Value() ? 1 : 0);
}

} // namespace GAME
