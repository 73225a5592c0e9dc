#pragma once

#include "core/EngineApi.h"

#include <cstddef>

namespace GAME {

// Fills the buffer with bytes from the kernel's random source (getrandom), for ids, keys and
// tokens that a peer must not be able to guess. Any thread.
GAME_API void GetSecureRandomBytes(void* buffer, std::size_t count);

} // namespace GAME
