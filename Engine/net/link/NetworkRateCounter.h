#pragma once

#include "core/EngineApi.h"

#include <deque>

namespace GAME {

// The highest packet rate seen over a burst of `depth` consecutive packets: the shortest span
// that `depth` arrivals took. The best span never grows again. One thread.
class GAME_API NetworkRateCounter {
public:
    explicit NetworkRateCounter(unsigned int depth) : depth_(depth) {}
    virtual ~NetworkRateCounter() = default;

    void ProcessPacket(unsigned long time);
    // Packets per second over the best burst; 0 until `depth` packets came.
    unsigned long GetRate() const;
    unsigned int GetDepth() const { return depth_; }

private:
    std::deque<unsigned int> times_;
    unsigned int bestSpan_ = 0xFFFFFFFFu;
    unsigned int depth_;
};

} // namespace GAME
