/*
 * Keeps failed attempts in a deque in the order they happened, oldest at the front. Admit drops
 * expired failures from the front, refuses a blocked address, compares the passwords and records a
 * new failure on a mismatch.
 */
#include "net/managers/PasswordGuard.h"

#include <algorithm>

namespace GAME {

bool PasswordGuard::IsRecent(const Failure& failure, int now) const
{
    // Compared as unsigned; e.g. a failure at 1000 is still recent at 60999 and no longer at
    // 61000.
    return static_cast<unsigned int>(now - failure.time) < static_cast<unsigned int>(kWindowMs);
}

bool PasswordGuard::IsBlocked(std::uint32_t address, int now) const
{
    const auto recent = std::count_if(failures_.begin(), failures_.end(), [&](const Failure& failure) {
        return failure.address == address && IsRecent(failure, now);
    });
    // With a limit of 5, five recent failures block the next attempt; a limit of 0 blocks every
    // address.
    return static_cast<unsigned int>(recent) >= maxFailures_;
}

bool PasswordGuard::EqualInConstantTime(const std::u16string& a, const std::u16string& b)
{
    // Every unit of the longer text is looked at, whatever matches.
    const std::size_t length = std::max(a.size(), b.size());
    // Differing lengths fail even when the shorter text, padded with zeros, matches the start of
    // the longer.
    unsigned int difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t x = i < a.size() ? a[i] : 0;
        const char16_t y = i < b.size() ? b[i] : 0;
        difference |= static_cast<unsigned int>(x ^ y);
    }
    return difference == 0;
}

bool PasswordGuard::Admit(std::uint32_t address, const std::u16string& offered, const std::u16string& password, int now)
{
    // Stops at the first recent failure, since failures are pushed in time order.
    while (!failures_.empty() && !IsRecent(failures_.front(), now))
        failures_.pop_front();
    if (IsBlocked(address, now))
        return false;
    // A success leaves earlier failures in place.
    if (EqualInConstantTime(offered, password))
        return true;
    if (failures_.size() >= kMaxRemembered)
        failures_.pop_front();
    failures_.push_back(Failure{address, now});
    return false;
}

} // namespace GAME
