#include "core/system/TimeSystem.h"

#include "core/Engine.h"
#include "core/system/Os.h"
#include "core/threads/CriticalSection.h"

#include <atomic>
#include <cmath>

namespace GAME {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;

struct TimeState {
    CriticalSection lock;
    // Game time is kept in whole milliseconds as a 64-bit count (a float stops holding whole
    // milliseconds after 4.7 hours of play), with the fraction that the time scale leaves
    // carried to the next update: dropping it would stop slow motion altogether.
    std::int64_t gameTime = 0;
    double gameTimeFraction = 0.0; // in [0, 1) ms
    std::int64_t systemTime = 0;
    std::int64_t lastMachineTimeOfGameTime = 0;
    bool paused = true;
    std::atomic<float> timeScale{1.0f};
    std::atomic<std::int64_t> counterStart{0};
};

TimeState& State()
{
    static TimeState* const state = [] {
        auto* created = new TimeState; // never destroyed: other threads may read time at exit
        created->counterStart = Os::Get().MonotonicNanoseconds();
        return created;
    }();
    return *state;
}

// Taken when the library loads, for the tick count.
const std::int64_t kProcessStart = Os::Get().MonotonicNanoseconds();

std::int64_t MachineMilliseconds()
{
    return (Os::Get().MonotonicNanoseconds() - State().counterStart.load()) / kNanosecondsPerMillisecond;
}

} // namespace

void InitializeTimeSystem()
{
    TimeState& state = State();
    {
        CriticalSectionLock lock(state.lock);
        state.counterStart = Os::Get().MonotonicNanoseconds();
        state.systemTime = 0;
        state.lastMachineTimeOfGameTime = 0;
    }
    UpdateTime();
}

void UpdateTime()
{
    TimeState& state = State();
    CriticalSectionLock lock(state.lock);
    const std::int64_t now = MachineMilliseconds();
    if (!state.paused) {
        const double advance = static_cast<double>(now - state.lastMachineTimeOfGameTime) * state.timeScale.load() +
                               state.gameTimeFraction;
        const double whole = std::floor(advance);
        state.gameTime += static_cast<std::int64_t>(whole);
        state.gameTimeFraction = advance - whole;
        state.lastMachineTimeOfGameTime = now;
    }
    state.systemTime = now;
}

int GetMachineTime()
{
    return static_cast<int>(static_cast<std::uint32_t>(MachineMilliseconds()));
}

int GetSystemTime()
{
    TimeState& state = State();
    CriticalSectionLock lock(state.lock);
    return static_cast<int>(static_cast<std::uint32_t>(state.systemTime));
}

int GetGameTime()
{
    TimeState& state = State();
    CriticalSectionLock lock(state.lock);
    return static_cast<int>(static_cast<std::uint32_t>(state.gameTime));
}

void PauseGameTime()
{
    TimeState& state = State();
    CriticalSectionLock lock(state.lock);
    state.paused = true;
}

void UnpauseGameTime()
{
    TimeState& state = State();
    {
        CriticalSectionLock lock(state.lock);
        state.lastMachineTimeOfGameTime = state.systemTime;
        state.paused = false;
    }
    if (gEngine != nullptr)
        gEngine->ResetGameTimer();
}

bool IsGameTimePaused()
{
    TimeState& state = State();
    CriticalSectionLock lock(state.lock);
    return state.paused;
}

void SetTimeScale(float scale)
{
    State().timeScale.store(scale);
}

float GetTimeScale()
{
    return State().timeScale.load();
}

unsigned int GetMachineClockTicks()
{
    return static_cast<unsigned int>(Os::Get().MonotonicNanoseconds() - State().counterStart.load());
}

unsigned int GetMachineClockTicksPerSecond()
{
    return 1000000000u;
}

std::int64_t GetPerformanceCounter()
{
    return Os::Get().MonotonicNanoseconds();
}

float ElapsedMilliseconds(const std::int64_t& from, const std::int64_t& to)
{
    // Whole microseconds, computed without the multiplication that overflows on long spans.
    const std::int64_t microseconds = (to - from) / 1000;
    return static_cast<float>(static_cast<double>(microseconds) * 0.001);
}

unsigned int GetTickCount()
{
    return static_cast<unsigned int>((Os::Get().MonotonicNanoseconds() - kProcessStart) / kNanosecondsPerMillisecond);
}

} // namespace GAME
