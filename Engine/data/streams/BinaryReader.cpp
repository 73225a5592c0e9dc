/*
 * Decodes the little-endian encodings of BinaryEncoder from a byte range. Every fixed-size read
 * goes through Take, which checks the bytes left, and the composite reads (floats, vectors,
 * coords, ids) are built from those, so one short read marks the whole reader failed. Strings read
 * their length word through the same path, then check that length against the limit and the
 * remaining bytes before copying.
 */
#include "data/streams/BinaryReader.h"

#include <cstring>

namespace GAME {

// A null pointer gives an empty range, so every read fails instead of touching memory.
BinaryReader::BinaryReader(const void* data, std::size_t size)
    : data_(static_cast<const std::uint8_t*>(data)), size_(data ? size : 0)
{
}

// owned_ is declared before data_, so it is already filled when data_ takes its address.
BinaryReader::BinaryReader(std::vector<std::uint8_t> owned)
    : owned_(std::move(owned)), data_(owned_.data()), size_(owned_.size())
{
}

bool BinaryReader::Take(void* destination, std::size_t count)
{
    // Comparing against size_ - cursor_ cannot overflow, because cursor_ never exceeds size_. With
    // size 10, cursor 8 and count 4, 4 > 2 fails and the cursor stays at 8.
    if (count > size_ - cursor_) {
        failed_ = true;
        return false;
    }
    // A zero-length read copies nothing and still succeeds, even at the very end.
    if (count > 0)
        std::memcpy(destination, data_ + cursor_, count);
    cursor_ += count;
    return true;
}

std::uint8_t BinaryReader::ReadUInt8()
{
    // Stays 0 when Take refuses.
    std::uint8_t value = 0;
    Take(&value, 1);
    return value;
}

std::uint16_t BinaryReader::ReadUInt16()
{
    std::uint8_t bytes[2] = {};
    if (!Take(bytes, 2))
        return 0;
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t BinaryReader::ReadUInt32()
{
    std::uint8_t bytes[4] = {};
    if (!Take(bytes, 4))
        return 0;
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
           (std::uint32_t(bytes[3]) << 24);
}

float BinaryReader::ReadFloat()
{
    const std::uint32_t bits = ReadUInt32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool BinaryReader::ReadBytes(void* destination, std::size_t count)
{
    return Take(destination, count);
}

bool BinaryReader::ReadString(std::string& text)
{
    const std::size_t before = cursor_;
    const std::uint32_t length = ReadUInt32();
    // An unmoved cursor means the length word itself did not fit, and Take has already marked the
    // failure.
    if (cursor_ == before)
        return false;
    // Both limits are checked before anything is built. A length of 5 with 3 bytes left fails, and
    // the cursor stays after the length word.
    if (length > kMaxStringLength || length > GetRemaining()) {
        failed_ = true;
        return false;
    }
    text.assign(reinterpret_cast<const char*>(data_ + cursor_), length);
    cursor_ += length;
    return true;
}

bool BinaryReader::ReadWideString(std::u16string& text)
{
    const std::size_t before = cursor_;
    const std::uint32_t length = ReadUInt32();
    if (cursor_ == before)
        return false;
    // Each unit takes two bytes; the size_t cast keeps length * 2 from wrapping in 32 bits.
    if (length > kMaxStringLength || std::size_t(length) * 2 > GetRemaining()) {
        failed_ = true;
        return false;
    }
    text.resize(length);
    for (std::uint32_t i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(data_[cursor_ + 2 * i] | (data_[cursor_ + 2 * i + 1] << 8));
    cursor_ += std::size_t(length) * 2;
    return true;
}

bool BinaryReader::Seek(std::size_t offset)
{
    // An offset equal to size_ is allowed and leaves 0 bytes remaining.
    if (offset > size_)
        return false;
    cursor_ = offset;
    return true;
}

Vec3 BinaryReader::ReadVec3()
{
    const float x = ReadFloat();
    const float y = ReadFloat();
    const float z = ReadFloat();
    return Vec3(x, y, z);
}

Coords BinaryReader::ReadCoords()
{
    Coords coords;
    coords.xAxis = ReadVec3();
    coords.yAxis = ReadVec3();
    coords.zAxis = ReadVec3();
    coords.origin = ReadVec3();
    return coords;
}

UniqueId BinaryReader::ReadUniqueId()
{
    UniqueId id;
    for (int i = 0; i < 4; ++i)
        id.SetWord(i, ReadUInt32());
    return id;
}

} // namespace GAME
