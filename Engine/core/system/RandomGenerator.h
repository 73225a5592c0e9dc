#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// A seedable generator of whole numbers from 0 to 32767, for the engine code whose arithmetic
// counts on that range (random angles, colours, coin flips). The same seed gives the same
// numbers on every platform. One thread at a time per instance.
class GAME_API RandomGenerator {
public:
    static constexpr int MAX_VALUE = 32767;

    explicit RandomGenerator(std::uint32_t seed = 1) : state_(seed) {}

    void Seed(std::uint32_t seed) { state_ = seed; }
    // The next number, from 0 to MAX_VALUE.
    int Next()
    {
        state_ = Step(state_);
        return Output(state_);
    }

    // One step of the sequence and the number it gives; shared with the process-wide generator.
    static std::uint32_t Step(std::uint32_t state) { return state * 1103515245u + 12345u; }
    static int Output(std::uint32_t state) { return static_cast<int>((state >> 16) & 0x7fffu); }

private:
    std::uint32_t state_;
};

// The process-wide generator that engine code draws from where it needs numbers from 0 to
// 32767 and has no generator of its own. Any thread. Starts as if seeded with 1.
GAME_API int Random();
GAME_API void SeedRandom(std::uint32_t seed);

} // namespace GAME
