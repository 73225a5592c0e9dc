/*
 * Tests two seedable generators. RandomUniformLocked keeps a 32-bit state that each draw
 * multiplies by 16807, wrapping at 32 bits, and reduces modulo 2147483647. It maps the state to an
 * integer or float range and makes draws from many threads follow one sequence. RandomGenerator
 * yields integers from 0 to MAX_VALUE, and SeedRandom and Random give the same sequence from a
 * shared generator.
 */
#include "core/system/RandomGenerator.h"
#include "core/system/RandomUniformLocked.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace GAME {
namespace {

TEST(RandomUniformLockedTest, SequenceFollowsTheWrappingMultiply)
{
    RandomUniformLocked random;
    random.Seed(1);
    // Seed(1) already takes one step: 1 * 16807.
    EXPECT_EQ(random.GetState(), 16807u);
    random.FGenerate(0, 1);
    // 16807 * 16807 = 282475249 fits in 32 bits and is below 2147483647, so the remainder changes
    // nothing.
    EXPECT_EQ(random.GetState(), 282475249u);
    random.IGenerate(0, 1);
    // 282475249 * 16807 wraps at 32 bits before the remainder.
    EXPECT_EQ(random.GetState(), static_cast<std::uint32_t>(282475249u * 16807u) % 2147483647u);

    // Only the low 32 bits of seed times 16807 count.
    RandomUniformLocked wide;
    wide.Seed(0x100000001ul);
    // 0x100000001 * 16807 differs from 16807 only in bits above 31, which are dropped.
    EXPECT_EQ(wide.GetState(), 16807u);

    // The two states that lead to the fixed point 0.
    wide.Seed(0);
    EXPECT_EQ(wide.GetState(), 0u);
    // With state 0, every draw returns the bottom of its range and the state stays 0.
    EXPECT_EQ(wide.IGenerate(5, 10), 5);
    EXPECT_EQ(wide.FGenerate(-2, 3), -2.0f);
    EXPECT_EQ(wide.GetState(), 0u);
}

TEST(RandomUniformLockedTest, SameSeedSameDraws)
{
    RandomUniformLocked a(1234), b(99);
    b.Seed(1234);
    for (int i = 0; i < 100; ++i) {
        // A seed given to the constructor and one given to Seed produce the same sequence,
        // whatever b was built with.
        ASSERT_EQ(a.IGenerate(-50, 50), b.IGenerate(-50, 50));
        ASSERT_EQ(a.FGenerate(0, 1), b.FGenerate(0, 1));
    }
}

TEST(RandomUniformLockedTest, RangesAreCoveredAndFair)
{
    RandomUniformLocked random(7);
    std::array<int, 11> counts{};
    for (int i = 0; i < 110000; ++i) {
        const int v = random.IGenerate(0, 10);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 10);
        ++counts[v];
    }
    // Rounding to nearest: the ends get half a share (5000), the inner values a full one (10000).
    EXPECT_NEAR(counts[0], 5500, 600);
    EXPECT_NEAR(counts[10], 5500, 600);
    for (int v = 1; v < 10; ++v)
        EXPECT_NEAR(counts[v], 11000, 800) << v;

    // Below zero the same shape, mirrored: -10 is reached and 0 is no more likely than -10.
    std::array<int, 11> negative{};
    for (int i = 0; i < 110000; ++i) {
        const int v = random.IGenerate(-10, 0);
        ASSERT_GE(v, -10);
        ASSERT_LE(v, 0);
        // Shifted by 10, so that -10 lands in slot 0.
        ++negative[v + 10];
    }
    EXPECT_NEAR(negative[0], 5500, 600);
    EXPECT_NEAR(negative[10], 5500, 600);

    for (int i = 0; i < 10000; ++i) {
        const float f = random.FGenerate(-1.5f, 2.5f);
        ASSERT_GE(f, -1.5f);
        // The upper bound is never returned.
        ASSERT_LT(f, 2.5f);
    }
}

TEST(RandomUniformLockedTest, ThreadsShareOneSequence)
{
    RandomUniformLocked shared(42);
    RandomUniformLocked alone(42);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                shared.IGenerate(0, 100);
        });
    for (std::thread& thread : threads)
        thread.join();
    // 8000 draws on one thread, the same number that the four threads made together.
    for (int i = 0; i < 8000; ++i)
        alone.IGenerate(0, 100);
    // No draw was lost or repeated.
    EXPECT_EQ(shared.GetState(), alone.GetState());
}

TEST(RandomGeneratorTest, SeedableAndInRange)
{
    RandomGenerator a(5), b;
    b.Seed(5);
    std::array<int, 8> buckets{};
    for (int i = 0; i < 80000; ++i) {
        const int v = a.Next();
        ASSERT_EQ(v, b.Next());
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RandomGenerator::MAX_VALUE);
        // Dividing by 4096 gives 8 slots, which fits the array only while MAX_VALUE is below
        // 32768; each slot expects 80000 / 8 = 10000 draws.
        ++buckets[v / 4096];
    }
    for (int count : buckets)
        EXPECT_NEAR(count, 10000, 600);
    // The generator of the C standard's example: the same numbers everywhere.
    RandomGenerator one(1);
    EXPECT_EQ(one.Next(), 16838);
    EXPECT_EQ(one.Next(), 5758);
    EXPECT_EQ(one.Next(), 10113);
}

TEST(RandomGeneratorTest, SharedGeneratorIsSeedableAndLosesNoDraws)
{
    SeedRandom(77);
    RandomGenerator copy(77);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Random(), copy.Next());

    SeedRandom(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i)
                Random();
        });
    for (std::thread& thread : threads)
        thread.join();
    RandomGenerator alone(3);
    for (int i = 0; i < 4000; ++i)
        alone.Next();
    // After the threads' 4000 draws, the next shared draw matches the 4001st draw of a private
    // generator with the same seed.
    EXPECT_EQ(Random(), alone.Next());
}

} // namespace
} // namespace GAME
