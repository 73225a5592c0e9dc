/*
 * Rate-limits log lines by machine time, resetting the held-back count whenever a line is let
 * through.
 */
#include "net/NetworkLogLimiter.h"

#include "core/system/TimeSystem.h"

namespace GAME {

bool NetworkLogLimiter::Allow()
{
    const int now = GetMachineTime();
    if (started_ && static_cast<unsigned int>(now - last_) < static_cast<unsigned int>(intervalMs_)) {
        ++suppressed_;
        return false;
    }
    started_ = true;
    last_ = now;
    suppressed_ = 0;
    return true;
}

} // namespace GAME
