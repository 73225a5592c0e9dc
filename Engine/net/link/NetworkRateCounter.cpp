/*
 * Tracks the shortest time a run of depth consecutive packets took, keeping only the last depth
 * timestamps.
 */
#include "net/link/NetworkRateCounter.h"

namespace GAME {

void NetworkRateCounter::ProcessPacket(unsigned long time)
{
    while (!times_.empty() && times_.size() >= depth_)
        times_.pop_front();
    times_.push_back(static_cast<unsigned int>(time));
    if (depth_ != 0 && times_.size() >= depth_) {
        const unsigned int span = times_.back() - times_.front();
        if (span < bestSpan_)
            bestSpan_ = span;
    }
}

unsigned long NetworkRateCounter::GetRate() const
{
    if (depth_ == 0 || times_.size() < depth_ || bestSpan_ == 0 || bestSpan_ == 0xFFFFFFFFu)
        return 0;
    // For example, depth 5 and a best span of 40 give 5 * 1000 / 40 = 125.
    return static_cast<unsigned int>(depth_ * 1000u / bestSpan_);
}

} // namespace GAME
