#pragma once

#include "ThreadClock.h"

namespace GAME::Bench {

// Seconds of processor time that `work` takes on the calling thread: the side of a paired round
// (PairedRounds.h) whose work all runs on that thread, timed as ThreadClock.h explains.
template <class Work>
double ProcessorSeconds(Work&& work)
{
    const double start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

} // namespace GAME::Bench
