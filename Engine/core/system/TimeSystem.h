#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// The engine's two clocks, in milliseconds. Machine time is the steady clock measured from
// InitializeTimeSystem (or from library load before that). Game time follows machine time scaled
// by the time scale, stands still while paused and starts paused; the engine's start-up unpauses
// it. Both advance only in UpdateTime, so one frame sees one time. Any thread may read them; the
// main thread updates them.

GAME_API void InitializeTimeSystem();
GAME_API void UpdateTime();

// Milliseconds since the time system started, read now.
GAME_API int GetMachineTime();
// Machine time at the last UpdateTime.
GAME_API int GetSystemTime();
// Game time at the last UpdateTime.
GAME_API int GetGameTime();

GAME_API void PauseGameTime();
// Continues game time from where it stopped and resets the engine's update timer.
GAME_API void UnpauseGameTime();
GAME_API bool IsGameTimePaused();
GAME_API void SetTimeScale(float scale);
GAME_API float GetTimeScale();

// Counter ticks (nanoseconds) since the time system started, low 32 bits.
GAME_API unsigned int GetMachineClockTicks();
GAME_API unsigned int GetMachineClockTicksPerSecond();
// The raw counter: steady-clock nanoseconds.
GAME_API std::int64_t GetPerformanceCounter();
// Milliseconds between two GetPerformanceCounter readings, in whole microseconds.
GAME_API float ElapsedMilliseconds(const std::int64_t& from, const std::int64_t& to);

// Milliseconds since the process started, wrapping as an unsigned 32-bit value: the machine's
// tick count.
GAME_API unsigned int GetTickCount();

} // namespace GAME
