#include "core/objects/ObjectAddressSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace GAME {
namespace {

const Object* At(std::uintptr_t address)
{
    return reinterpret_cast<const Object*>(address);
}

TEST(ObjectAddressSet, AddsAsksAndRemovesOnceEach)
{
    ObjectAddressSet set;
    EXPECT_FALSE(set.Contains(At(0x1000)));
    EXPECT_FALSE(set.Erase(At(0x1000))) << "nothing to remove from an empty set";
    EXPECT_FALSE(set.Insert(nullptr));
    EXPECT_FALSE(set.Contains(nullptr));
    EXPECT_EQ(set.Size(), 0u);

    EXPECT_TRUE(set.Insert(At(0x1000)));
    EXPECT_FALSE(set.Insert(At(0x1000))) << "a member is not added twice";
    EXPECT_TRUE(set.Contains(At(0x1000)));
    EXPECT_FALSE(set.Contains(At(0x1008)));
    EXPECT_EQ(set.Size(), 1u);
    EXPECT_TRUE(set.Erase(At(0x1000)));
    EXPECT_FALSE(set.Erase(At(0x1000)));
    EXPECT_FALSE(set.Contains(At(0x1000)));
    EXPECT_EQ(set.Size(), 0u);
}

// Random adds and removes over a few hundred addresses (so that probes run into each other and
// removals shift members back) agree with an ordered set at every step, whatever the stride
// between the addresses: objects of one size lie at one stride.
TEST(ObjectAddressSet, AgreesWithAnOrderedSetUnderRandomChanges)
{
    for (const std::uintptr_t stride : {8u, 64u, 640u, 4096u}) {
        ObjectAddressSet set;
        std::set<const Object*> expected;
        std::mt19937 random(static_cast<unsigned>(stride));
        std::uniform_int_distribution<int> pick(1, 400);
        for (int step = 0; step < 20000; ++step) {
            const Object* object = At(0x10000 + stride * std::uintptr_t(pick(random)));
            if (random() % 3 != 0)
                ASSERT_EQ(set.Insert(object), expected.insert(object).second) << "stride " << stride << " step " << step;
            else
                ASSERT_EQ(set.Erase(object), expected.erase(object) == 1) << "stride " << stride << " step " << step;
            ASSERT_EQ(set.Size(), expected.size());
        }
        for (int i = 1; i <= 400; ++i) {
            const Object* object = At(0x10000 + stride * std::uintptr_t(i));
            EXPECT_EQ(set.Contains(object), expected.count(object) == 1) << "stride " << stride << " member " << i;
        }
    }
}

// The table stays at most half full as it grows, keeps its size when members leave, and a
// reserved table takes its members without growing.
TEST(ObjectAddressSet, GrowsGeometricallyAndTakesAReservedBatchWithoutGrowing)
{
    ObjectAddressSet set;
    EXPECT_EQ(set.Capacity(), 0u);
    std::vector<const Object*> members;
    for (std::uintptr_t i = 1; i <= 5000; ++i)
        members.push_back(At(i * 48));
    for (const Object* object : members) {
        ASSERT_TRUE(set.Insert(object));
        ASSERT_LE(set.Size() * 2, set.Capacity());
    }
    EXPECT_EQ(set.Capacity(), 16384u);
    for (const Object* object : members)
        ASSERT_TRUE(set.Erase(object));
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_EQ(set.Capacity(), 16384u);
    EXPECT_FALSE(set.Contains(members.front()));

    ObjectAddressSet reserved;
    reserved.Reserve(3000);
    EXPECT_EQ(reserved.Capacity(), 8192u);
    for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_TRUE(reserved.Insert(members[i]));
    EXPECT_EQ(reserved.Capacity(), 8192u) << "no growth within what was reserved";
    for (std::size_t i = 0; i < 3000; ++i)
        EXPECT_TRUE(reserved.Contains(members[i]));
    reserved.Reserve(100);
    EXPECT_EQ(reserved.Capacity(), 8192u) << "a reservation never shrinks the table";
}

} // namespace
} // namespace GAME
