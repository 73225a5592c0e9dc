#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Measures elapsed milliseconds on one of the engine's clocks. Update it once per frame (or per
// measured span): GetElapsedTime is the time between the last two updates. Not thread-safe;
// each timer belongs to one thread.
class GAME_API Timer {
public:
    virtual ~Timer() = default;

    void Reset();
    void Update();
    int GetElapsedTime() const { return current_ - previous_; }
    int GetTotalElapsedTime() const { return GetInternalTime() - start_; }

    // The machine's tick count in milliseconds.
    static unsigned int GetTime();

protected:
    virtual int GetInternalTime() const = 0;
    // Subclasses call this from their constructor, once the clock can be read.
    void Start();

private:
    int start_ = 0;
    int previous_ = 0;
    int current_ = 0;
};

// Game time (GetGameTime): stands still while game time is paused.
class GAME_API GameTimer : public Timer {
public:
    GameTimer() { Start(); }

protected:
    int GetInternalTime() const override;
};

// Machine time at the last UpdateTime (GetSystemTime).
class GAME_API SystemTimer : public Timer {
public:
    SystemTimer() { Start(); }

protected:
    int GetInternalTime() const override;
};

} // namespace GAME
