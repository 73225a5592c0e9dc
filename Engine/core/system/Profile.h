#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <vector>

namespace GAME {

// Measures how much time named scopes take per frame: a Profile object reads the clock when it is
// made and again when it goes, and adds the difference to the total of its name. Only the main
// thread records; scopes on other threads, and every scope while profiling is off, do nothing.
//
//     void Region::Update() { Profile scope("Region::Update"); ... }
//
// Names are texts with static lifetime; equal texts share one entry. The counter is the steady
// clock in nanoseconds (ticks per second: 10^9); only its low 32 bits are kept, so one scope
// longer than about 4.29 s wraps.
//
// Threads: the scope timer on any thread; Enable from any thread; GetTimeInfo and Update on the
// main thread.
class GAME_API Profile {
public:
    struct TimeInfo {
        const char* name = nullptr;
        float milliseconds = 0.0f;
        unsigned int calls = 0;
    };

    static constexpr double kTicksPerSecond = 1e9;

    explicit Profile(const char* name);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    static void Enable(bool enabled);
    static bool IsEnabled();

    // The counter's low 32 bits into `count`; then the ticks since into it.
    static void StartCycleCount(unsigned int& count);
    static void EndCycleCount(unsigned int& count);

    // Appends one record per name measured since the last Update.
    static void GetTimeInfo(std::vector<TimeInfo>& out);
    // Starts a new frame: forgets every measurement.
    static void Update();

private:
    const char* const name_;
    // A scope made while profiling was off has no start and is not counted.
    bool started_ = false;
    std::uint32_t start_ = 0;
};

} // namespace GAME
