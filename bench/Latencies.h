#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace GAME::Bench {

// The times from a message's send to its delivery in one run of a link benchmark, and their
// percentiles. One thread.
class Latencies {
public:
    using Clock = std::chrono::steady_clock;

    // A message sent at `sentAt` was delivered now.
    void Delivered(Clock::time_point sentAt)
    {
        microseconds_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count());
    }
    // The time at `share` (0 to 1) of the way up through the times, in microseconds; 0 with none.
    double PercentileUs(double share)
    {
        if (microseconds_.empty())
            return 0;
        const std::size_t at =
            std::min(microseconds_.size() - 1, static_cast<std::size_t>(share * microseconds_.size()));
        std::nth_element(microseconds_.begin(), microseconds_.begin() + static_cast<std::ptrdiff_t>(at),
                         microseconds_.end());
        return microseconds_[at];
    }

private:
    std::vector<double> microseconds_;
};

} // namespace GAME::Bench
