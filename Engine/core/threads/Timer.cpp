/*
 * Timer keeps three readings of a subclass's clock. Reset sets all three to now, and Update moves
 * current into previous before reading anew, so elapsed time covers exactly the last step.
 */
#include "core/threads/Timer.h"

#include "core/system/TimeSystem.h"

namespace GAME {

void Timer::Start()
{
    Reset();
}

void Timer::Reset()
{
    start_ = previous_ = current_ = GetInternalTime();
}

void Timer::Update()
{
    previous_ = current_;
    current_ = GetInternalTime();
}

unsigned int Timer::GetTime()
{
    return GetTickCount();
}

int GameTimer::GetInternalTime() const
{
    return GetGameTime();
}

int SystemTimer::GetInternalTime() const
{
    return GetSystemTime();
}

} // namespace GAME
