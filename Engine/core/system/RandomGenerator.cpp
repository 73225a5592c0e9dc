#include "core/system/RandomGenerator.h"

#include <atomic>

namespace GAME {

namespace {

std::atomic<std::uint32_t> sharedState{1};

} // namespace

int Random()
{
    std::uint32_t state = sharedState.load(std::memory_order_relaxed);
    std::uint32_t next = RandomGenerator::Step(state);
    // Each caller takes a step of its own even when threads draw at once.
    while (!sharedState.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = RandomGenerator::Step(state);
    return RandomGenerator::Output(next);
}

void SeedRandom(std::uint32_t seed)
{
    sharedState.store(seed, std::memory_order_relaxed);
}

} // namespace GAME
