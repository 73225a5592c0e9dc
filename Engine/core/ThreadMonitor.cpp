/*
 * Update always reports success and Display adds nothing; nothing is sampled.
 */
#include "core/ThreadMonitor.h"

namespace GAME {

bool ThreadMonitor::Update()
{
    return true;
}

void ThreadMonitor::Display() {}

} // namespace GAME
