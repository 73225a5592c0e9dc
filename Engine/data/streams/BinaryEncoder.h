#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "core/objects/UniqueId.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace GAME {

// The encodings shared by the engine's binary writers: little-endian, unpadded; a bool takes 4
// bytes; strings are a 32-bit count then the units without a terminator. Sink supplies
// Put(const void* bytes, std::size_t count), which writes at its current position.
template <class Sink>
class GAME_API BinaryEncoder {
public:
    void WriteUInt8(std::uint8_t value) { Out().Put(&value, 1); }
    void WriteUInt16(std::uint16_t value)
    {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        Out().Put(bytes, 2);
    }
    // Signed values are written through this too.
    void WriteUInt32(std::uint32_t value)
    {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        Out().Put(bytes, 4);
    }
    void WriteFloat(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        WriteUInt32(bits);
    }
    void WriteBool(bool value) { WriteUInt32(value ? 1 : 0); }
    void WriteVec3(const Vec3& value)
    {
        WriteFloat(value.x);
        WriteFloat(value.y);
        WriteFloat(value.z);
    }
    // The axes, then the origin.
    void WriteCoords(const Coords& value)
    {
        WriteVec3(value.xAxis);
        WriteVec3(value.yAxis);
        WriteVec3(value.zAxis);
        WriteVec3(value.origin);
    }
    // Words in index order 0 to 3 (the id's own Write uses the reverse order).
    void WriteUniqueId(const UniqueId& value)
    {
        for (int i = 0; i < 4; ++i)
            WriteUInt32(value.GetWord(i));
    }
    void WriteBytes(const void* data, std::size_t count)
    {
        if (count > 0)
            Out().Put(data, count);
    }
    void WriteString(std::string_view text)
    {
        WriteUInt32(static_cast<std::uint32_t>(text.size()));
        WriteBytes(text.data(), text.size());
    }
    void WriteWideString(std::u16string_view text)
    {
        WriteUInt32(static_cast<std::uint32_t>(text.size()));
        for (char16_t unit : text)
            WriteUInt16(static_cast<std::uint16_t>(unit));
    }

private:
    Sink& Out() { return static_cast<Sink&>(*this); }
};

} // namespace GAME
