#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// The online services measure every time-out with the machine's millisecond tick count (the
// engine's machine clock, through Os, so tests drive it), compared as unsigned 32-bit
// differences so that the wrap does not matter. Any thread.
GAME_API std::uint32_t PlatformTimeMs();
// Whether more than `interval` milliseconds passed from `since` to `now`, across the wrap.
inline bool PlatformTimeElapsed(std::uint32_t now, std::uint32_t since, std::uint32_t interval)
{
    return now - since > interval;
}
GAME_API void PlatformSleep(int milliseconds);

} // namespace GAME
