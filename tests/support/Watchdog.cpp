/*
 * A thread waits out the limit on a condition variable; unless the destructor sets the flag and
 * wakes it first, the process ends with exit code 3.
 */
#include "support/Watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace GAME::TestSupport {

Watchdog::Watchdog(std::chrono::seconds limit, std::string what)
{
    thread_ = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock lock(mutex_);
        // Testing done_ under the lock also catches a destructor that ran before this wait began.
        if (disarmed_.wait_for(lock, limit, [this] { return done_; }))
            return;
        std::fprintf(stderr, "Watchdog: %s did not finish within %lld s\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    disarmed_.notify_one();
    thread_.join();
}

} // namespace GAME::TestSupport
