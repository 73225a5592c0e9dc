/*
 * Provides the minimal standard generator, one shared instance of it, a private RandomGenerator
 * behind OnlineRand, and wrappers over secure random bytes. OnlineRand seeds its generator from
 * the tick count at first use unless OnlineSeedRand ran first.
 */
#include "online/PlatformRandom.h"

#include "core/system/RandomGenerator.h"
#include "core/system/SecureRandom.h"
#include "online/PlatformTime.h"

namespace GAME {

void MinimalStandardRandom::Seed(std::uint32_t seed)
{
    const std::uint32_t masked = seed & kModulus;
    // Masking turns 0x80000000 into 0, so that seed, like 0 and 0x7FFFFFFF, starts at state 1.
    state_ = (masked == 0 || masked == kModulus) ? 1 : masked;
}

std::uint32_t MinimalStandardRandom::Next()
{
    // Carta's method: multiply the two 16-bit halves separately and fold the part above bit 31
    // back in, which is the same as reducing modulo 2^31 - 1.
    std::uint32_t low = 16807u * (state_ & 0xFFFFu);
    const std::uint32_t high = 16807u * (state_ >> 16);
    low += (high & 0x7FFFu) << 16;
    // The bits of high from bit 15 up weigh 2^31 and more, and 2^31 is 1 modulo 2^31 - 1, so they
    // are added back at bit 0.
    low += high >> 15;
    if (low > kModulus)
        low -= kModulus;
    state_ = low;
    return state_;
}

int MinimalStandardRandom::InRange(int low, int high)
{
    if (high <= low)
        return low;
    // Widened so that high - low cannot overflow: InRange(5, 8) has span 3 and gives 5, 6 or 7.
    const std::uint32_t span = static_cast<std::uint32_t>(static_cast<std::int64_t>(high) - low);
    return static_cast<int>(low + static_cast<std::int64_t>(Next() % span));
}

namespace {

MinimalStandardRandom& SharedGenerator()
{
    static MinimalStandardRandom generator;
    return generator;
}

struct PrivateRand {
    RandomGenerator generator;
    bool seeded = false;
};

PrivateRand& Rand()
{
    static PrivateRand rand;
    return rand;
}

} // namespace

std::uint32_t PlatformRandom()
{
    return SharedGenerator().Next();
}

void PlatformSeedRandom(std::uint32_t seed)
{
    SharedGenerator().Seed(seed);
}

int PlatformRandomInRange(int low, int high)
{
    return SharedGenerator().InRange(low, high);
}

int OnlineRand()
{
    PrivateRand& rand = Rand();
    if (!rand.seeded)
        OnlineSeedRand(PlatformTimeMs());
    return rand.generator.Next();
}

void OnlineSeedRand(std::uint32_t seed)
{
    Rand().generator.Seed(seed);
    Rand().seeded = true;
}

void PlatformSecureRandom(void* buffer, std::size_t count)
{
    GetSecureRandomBytes(buffer, count);
}

std::uint32_t PlatformSecureRandom32()
{
    std::uint32_t value = 0;
    GetSecureRandomBytes(&value, sizeof value);
    return value;
}

} // namespace GAME
