#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace GAME::Nav {

// Little-endian reading of a bounded buffer: every read checks what is left, and a read past the
// end gives 0 and marks the reader failed for good.
class ByteReader {
public:
    ByteReader(const char* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t U32()
    {
        if (!Has(4))
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(data_ + cursor_);
        cursor_ += 4;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32()
    {
        const std::uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    bool Tag(const char* tag)
    {
        if (!Has(4) || std::memcmp(data_ + cursor_, tag, 4) != 0)
            return failed_ = true, false;
        cursor_ += 4;
        return true;
    }
    // Whether `count` records of `bytes` each are left (checked without overflow).
    bool Holds(std::uint64_t count, std::size_t bytes) const { return bytes == 0 || count <= Remaining() / bytes; }
    std::size_t Remaining() const { return size_ - cursor_; }
    bool Failed() const { return failed_; }

private:
    bool Has(std::size_t n)
    {
        if (failed_ || size_ - cursor_ < n)
            return failed_ = true, false;
        return true;
    }

    const char* data_;
    std::size_t size_;
    std::size_t cursor_ = 0;
    bool failed_ = false;
};

// Little-endian writing into a string.
class ByteWriter {
public:
    void U32(std::uint32_t v)
    {
        const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        out_.append(bytes, 4);
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F32(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Tag(const char* tag) { out_.append(tag, 4); }
    const std::string& Bytes() const { return out_; }

private:
    std::string out_;
};

// FNV-1a over bytes.
inline std::uint32_t Checksum(const std::string& bytes)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

} // namespace GAME::Nav
