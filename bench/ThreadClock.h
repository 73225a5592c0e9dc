#pragma once

#include <ctime>

namespace GAME::Bench {

// Seconds of processor time the calling thread has used. Ratios between two pieces of work
// timed this way in one run hold on a machine that other jobs share, where wall time does not.
inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace GAME::Bench
