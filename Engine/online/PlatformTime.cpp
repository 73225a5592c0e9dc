/*
 * Reads the engine's tick count for time-outs and sleeps the calling thread; zero or negative
 * sleeps return immediately.
 */
#include "online/PlatformTime.h"

#include "core/system/TimeSystem.h"

#include <chrono>
#include <thread>

namespace GAME {

std::uint32_t PlatformTimeMs()
{
    return GetTickCount();
}

void PlatformSleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace GAME
