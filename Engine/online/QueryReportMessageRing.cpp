/*
 * Remembers relayed message keys in a ten-slot ring, each new key overwriting the oldest.
 */
#include "online/QueryReportMessageRing.h"

namespace GAME {

bool QueryReportMessageRing::Remember(std::uint32_t key)
{
    for (const std::uint32_t known : keys_) {
        if (known == key)
            return false;
    }
    keys_[next_] = key;
    // Wraps slot 9 back to 0.
    next_ = (next_ + 1) % kKeys;
    return true;
}

void QueryReportMessageRing::Clear()
{
    for (std::uint32_t& key : keys_)
        key = 0xFFFFFFFFu;
    next_ = 0;
}

} // namespace GAME
