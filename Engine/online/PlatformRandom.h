#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

// The minimal standard generator: state' = state * 16807 mod (2^31 - 1), computed without a
// division. The state always lies in 1 to 2^31 - 2, so the generator never sticks. Not for
// secrets: keys and tokens come from PlatformSecureRandom. One thread at a time per instance.
class GAME_API MinimalStandardRandom {
public:
    static constexpr std::uint32_t kModulus = 0x7FFFFFFF;

    explicit MinimalStandardRandom(std::uint32_t seed = 1) { Seed(seed); }

    // The seed's low 31 bits; a seed that would leave the state at 0 or at the modulus (where the
    // sequence sticks) starts it at 1 instead.
    void Seed(std::uint32_t seed);
    // The next state, which is also the value.
    std::uint32_t Next();
    // low when high <= low; otherwise low plus Next() modulo (high - low), so high is excluded.
    int InRange(int low, int high);

    std::uint32_t GetState() const { return state_; }

private:
    std::uint32_t state_ = 1;
};

// The online services' process-wide generator (state 1 until seeded). Main thread.
GAME_API std::uint32_t PlatformRandom();
GAME_API void PlatformSeedRandom(std::uint32_t seed);
GAME_API int PlatformRandomInRange(int low, int high);

// The online services' private stand-in for the C runtime's rand(): numbers from 0 to 32767,
// seeded with the tick count at first use. The process's other generators are never reseeded by
// it. Main thread.
GAME_API int OnlineRand();
GAME_API void OnlineSeedRand(std::uint32_t seed);

// Bytes from the kernel's random source, for instance keys, verification values and cookies.
GAME_API void PlatformSecureRandom(void* buffer, std::size_t count);
GAME_API std::uint32_t PlatformSecureRandom32();

} // namespace GAME
