/*
 * Keeps a smoothed round trip and its mean deviation from samples, and turns them into a clamped
 * and optionally doubled retransmission time-out.
 */
#include "net/link/RoundTripEstimator.h"

#include <algorithm>
#include <cstdlib>

namespace GAME {

RoundTripEstimator::RoundTripEstimator(std::int64_t initialTimeoutUs, std::int64_t minimumTimeoutUs,
                                       std::int64_t maximumTimeoutUs)
    : initialUs_(initialTimeoutUs), minimumUs_(std::max<std::int64_t>(1, minimumTimeoutUs)),
      maximumUs_(std::max(maximumTimeoutUs, minimumUs_))
{
}

void RoundTripEstimator::AddSample(std::int64_t roundTripUs)
{
    roundTripUs = std::max<std::int64_t>(0, roundTripUs);
    if (!hasSample_) {
        hasSample_ = true;
        smoothedUs_ = roundTripUs;
        deviationUs_ = roundTripUs / 2;
        return;
    }
    // The usual gains of 1/4 for the deviation and 1/8 for the mean.
    deviationUs_ += (std::llabs(smoothedUs_ - roundTripUs) - deviationUs_) / 4;
    smoothedUs_ += (roundTripUs - smoothedUs_) / 8;
}

std::int64_t RoundTripEstimator::GetTimeoutUs() const
{
    const std::int64_t timeout = hasSample_ ? smoothedUs_ + 4 * deviationUs_ : initialUs_;
    return std::clamp(timeout, minimumUs_, maximumUs_);
}

std::int64_t RoundTripEstimator::GetBackedOffTimeoutUs(unsigned int attempts) const
{
    std::int64_t timeout = GetTimeoutUs();
    for (unsigned int i = 0; i < attempts && timeout < maximumUs_; ++i)
        timeout *= 2;
    return std::min(timeout, maximumUs_);
}

} // namespace GAME
