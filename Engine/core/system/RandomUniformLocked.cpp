#include "core/system/RandomUniformLocked.h"

#include <cmath>

namespace GAME {

void RandomUniformLocked::Seed(unsigned long seed)
{
    CriticalSectionLock lock(lock_);
    SetState(seed);
}

double RandomUniformLocked::Advance()
{
    state_ = (state_ * MULTIPLIER) % MODULUS;
    return static_cast<double>(state_) / MODULUS;
}

int RandomUniformLocked::IGenerate(int min, int max)
{
    CriticalSectionLock lock(lock_);
    const double fraction = Advance();
    // Rounded down rather than toward zero, so that ranges below zero are as fair as ranges
    // above it; for results of 0 or more both give the same number.
    return static_cast<int>(std::floor(min + (static_cast<double>(max) - min) * fraction + 0.5));
}

float RandomUniformLocked::FGenerate(float min, float max)
{
    CriticalSectionLock lock(lock_);
    const double fraction = Advance();
    return static_cast<float>(min + (static_cast<double>(max) - min) * fraction);
}

std::uint32_t RandomUniformLocked::GetState() const
{
    CriticalSectionLock lock(lock_);
    return state_;
}

} // namespace GAME
