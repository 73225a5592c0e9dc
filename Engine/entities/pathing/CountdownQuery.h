#pragma once

#include "entities/pathing/library/iQueryCallback.h"

#include <cstdint>

namespace GAME {

// The budget of one path search: consulted every other step, each consultation spends one unit,
// and the search is stopped when none is left. One search, one thread.
class CountdownQuery final : public iQueryCallback {
public:
    explicit CountdownQuery(unsigned int budget) : left_(budget) {}

    int Frequency() override { return 2; }
    bool ShouldStop() override
    {
        if (--left_ <= 0)
            stopped_ = true;
        return stopped_;
    }
    // Whether the search was stopped (its result, if any, is dropped).
    bool HasStopped() const { return stopped_; }

private:
    std::int64_t left_;
    bool stopped_ = false;
};

} // namespace GAME
