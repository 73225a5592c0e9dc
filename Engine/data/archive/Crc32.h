#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// The reflected CRC-32 (polynomial 0xEDB88320), started from 0 and without a final inversion;
// "abc" gives 0xCA6598D0. A length below 1 gives 0.
GAME_API std::uint32_t Crc32(const void* data, int length);

} // namespace GAME
