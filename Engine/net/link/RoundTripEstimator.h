#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// The smoothed round trip of a link and the retransmission time-out derived from it: the
// smoothed time plus four times its mean deviation, kept within a floor and a ceiling. Before
// the first sample the initial time-out holds. Times in microseconds. Plain value; one thread.
class GAME_API RoundTripEstimator {
public:
    RoundTripEstimator(std::int64_t initialTimeoutUs, std::int64_t minimumTimeoutUs, std::int64_t maximumTimeoutUs);

    void AddSample(std::int64_t roundTripUs);

    bool HasSample() const { return hasSample_; }
    std::int64_t GetSmoothedUs() const { return smoothedUs_; }
    std::int64_t GetDeviationUs() const { return deviationUs_; }
    // The time-out for a first attempt.
    std::int64_t GetTimeoutUs() const;
    // The time-out after `attempts` unanswered attempts: doubled for each, never above the ceiling.
    std::int64_t GetBackedOffTimeoutUs(unsigned int attempts) const;
    std::int64_t GetMaximumTimeoutUs() const { return maximumUs_; }

private:
    std::int64_t initialUs_;
    std::int64_t minimumUs_;
    std::int64_t maximumUs_;
    bool hasSample_ = false;
    std::int64_t smoothedUs_ = 0;
    std::int64_t deviationUs_ = 0;
};

} // namespace GAME
