/*
 * Limits key exchanges: Take refuses a new one past the per-frame count, for an address already
 * seen within the interval, or when the tracked list is full, counting taken and refused; TakeStep
 * spends only the frame count.
 */
#include "net/managers/KeyExchangeBudget.h"

#include <algorithm>

namespace GAME {

namespace {

// Unsigned subtraction keeps differences right across the clock's wrap: then INT_MAX-4 and now
// INT_MIN+5 give 10.
int Elapsed(int now, int then)
{
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

} // namespace

bool KeyExchangeBudget::Take(std::uint32_t address, int nowMs)
{
    std::erase_if(recent_, [this, nowMs](const Recent& recent) {
        return Elapsed(nowMs, recent.at) >= limits_.perAddressIntervalMs;
    });
    const bool seen = std::any_of(recent_.begin(), recent_.end(),
                                  [address](const Recent& recent) { return recent.address == address; });
    if (takenThisFrame_ >= limits_.perFrame || seen || recent_.size() >= limits_.trackedAddresses) {
        ++refused_;
        return false;
    }
    recent_.push_back(Recent{address, nowMs});
    ++takenThisFrame_;
    ++taken_;
    return true;
}

bool KeyExchangeBudget::TakeStep()
{
    if (takenThisFrame_ >= limits_.perFrame)
        return false;
    ++takenThisFrame_;
    return true;
}

} // namespace GAME
