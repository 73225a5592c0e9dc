/*
 * Builds the 256-entry CRC table at compile time, then folds a buffer through it one byte per
 * step.
 */
#include "data/archive/Crc32.h"

#include <array>

namespace GAME {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

} // namespace

std::uint32_t Crc32(const void* data, int length)
{
    if (data == nullptr || length < 1)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = 0;
    for (int i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kTable[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

} // namespace GAME
