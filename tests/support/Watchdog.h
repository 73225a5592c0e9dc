#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace GAME::TestSupport {

// Ends the test program with a message when it is still alive after a time limit: a test of a
// deadlock fails at once instead of hanging until the runner's own time-out. Disarmed by its
// destructor.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace GAME::TestSupport
