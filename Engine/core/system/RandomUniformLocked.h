#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <cstdint>

namespace GAME {

// A uniform multiplicative congruential generator (multiplier 16807, modulus 2^31 - 1) that
// several threads may share: every call holds the generator's lock.
//
// The multiplication wraps at 32 bits before the remainder is taken, so the sequence is not the
// textbook one, and two states (868985321 and 1737970642) lead to 0, where the generator stays.
// Sequences depend on that arithmetic, so it is kept.
class GAME_API RandomUniformLocked {
public:
    explicit RandomUniformLocked(unsigned long seed = 1) { SetState(seed); }
    virtual ~RandomUniformLocked() = default;
    RandomUniformLocked(const RandomUniformLocked&) = delete;
    RandomUniformLocked& operator=(const RandomUniformLocked&) = delete;

    virtual void Seed(unsigned long seed);
    // A whole number from min to max inclusive (rounded to nearest, so the ends come half as
    // often as the values between them).
    virtual int IGenerate(int min, int max);
    // A number from min up to max.
    virtual float FGenerate(float min, float max);

    std::uint32_t GetState() const;

private:
    static constexpr std::uint32_t MODULUS = 2147483647u;
    static constexpr std::uint32_t MULTIPLIER = 16807u;

    void SetState(unsigned long seed) { state_ = (static_cast<std::uint32_t>(seed) * MULTIPLIER) % MODULUS; }
    // The next state as a fraction of the modulus, in [0, 1).
    double Advance();

    mutable CriticalSection lock_;
    std::uint32_t state_ = 0;
};

} // namespace GAME
