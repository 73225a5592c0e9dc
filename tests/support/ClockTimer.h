#pragma once

#include "core/threads/Timer.h"

namespace GAME::TestSupport {

// A timer that reads a clock the test owns and moves by hand, in milliseconds.
class ClockTimer : public Timer {
public:
    explicit ClockTimer(const int& clock) : clock_(clock) { Start(); }

protected:
    int GetInternalTime() const override { return clock_; }

private:
    const int& clock_;
};

} // namespace GAME::TestSupport
