#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <deque>
#include <string>

namespace GAME {

// Checks the passwords of connect requests: compared in constant time, and a source address that
// failed `maxFailures` times within a minute is refused without a comparison until its oldest
// failure is a minute old. Remembers the failures of a bounded number of addresses (the oldest
// go first). Times are machine milliseconds. Main thread.
class GAME_API PasswordGuard {
public:
    static constexpr int kWindowMs = 60000;
    static constexpr std::size_t kMaxRemembered = 1024;

    explicit PasswordGuard(unsigned int maxFailures = 5) : maxFailures_(maxFailures) {}

    // Whether the offered password opens the game; an address over its limit is refused.
    bool Admit(std::uint32_t address, const std::u16string& offered, const std::u16string& password, int now);
    bool IsBlocked(std::uint32_t address, int now) const;

    static bool EqualInConstantTime(const std::u16string& a, const std::u16string& b);

private:
    struct Failure {
        std::uint32_t address;
        int time;
    };
    bool IsRecent(const Failure& failure, int now) const;

    unsigned int maxFailures_;
    std::deque<Failure> failures_;
};

} // namespace GAME
