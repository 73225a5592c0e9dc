/*
 * Tests a hash map from pointer-sized integer keys to unsigned values. Initialize sets the bucket
 * count from a hint and the entry pool from a capacity, and the pool doubles when it is full.
 * Insert on a map that was never initialized initializes it first. Entries with the same key are
 * all kept and Find returns the newest, while GetNext, started from null, walks the buckets in
 * order with the newest entry first inside a bucket.
 */
#include "core/objects/PointerHashMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace GAME {
namespace {

TEST(PointerHashMap, BucketCountIsPowerOfTwoOfHintClamped)
{
    const struct {
        unsigned int hint;
        unsigned int buckets;
    } cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 4}, {8, 8}, {100, 64}, {65536, 65536}, {100000, 65536}, {1u << 30, 65536}};
    for (const auto& c : cases) {
        PointerHashMap map;
        map.Initialize(c.hint, 8);
        EXPECT_EQ(map.GetBucketCount(), c.buckets) << "hint " << c.hint;
    }
}

TEST(PointerHashMap, PoolGrowsAndKeepsEveryEntryFindable)
{
    for (const unsigned int capacity : {0u, 1u, 7u}) {
        PointerHashMap map;
        map.Initialize(4, capacity);
        const unsigned int count = capacity + 1;
        for (unsigned int i = 0; i < count; ++i)
            map.Insert(0x1000 + i * 8, i);
        EXPECT_EQ(map.GetCount(), count);
        // One entry more than the pool holds makes exactly one growth: 7 doubles to 14 and 1 to 2,
        // while an empty pool of 0 goes to 1, since twice 0 is still 0.
        EXPECT_EQ(map.GetCapacity(), capacity == 0 ? 1u : capacity * 2) << "capacity " << capacity;
        for (unsigned int i = 0; i < count; ++i) {
            const PointerHashMap::Entry* entry = map.Find(0x1000 + i * 8);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->value, i);
        }
    }
}

TEST(PointerHashMap, FindBeforeInitializeIsNullAndInsertInitializes)
{
    PointerHashMap map;
    EXPECT_EQ(map.Find(42), nullptr);
    EXPECT_EQ(map.GetNext(nullptr), nullptr);
    // Insert returns true here and initializes the map before it stores the entry; Clear
    // afterwards leaves Find returning null.
    EXPECT_TRUE(map.Insert(42, 7));
    ASSERT_NE(map.Find(42), nullptr);
    EXPECT_EQ(map.Find(42)->value, 7u);
    map.Clear();
    EXPECT_EQ(map.Find(42), nullptr);
}

TEST(PointerHashMap, KeysDifferingOnlyAboveBit31StayDistinct)
{
    PointerHashMap map;
    map.Initialize(16, 4);
    const std::uintptr_t low = 0x0000'1234'5678;
    // The full key is compared, not its low 32 bits, so the variant of low with bit 33 set must
    // not match either entry.
    const std::uintptr_t high = low | (std::uintptr_t{1} << 40);
    map.Insert(low, 1);
    map.Insert(high, 2);
    EXPECT_EQ(map.Find(low)->value, 1u);
    EXPECT_EQ(map.Find(high)->value, 2u);
    EXPECT_EQ(map.Find(low | (std::uintptr_t{1} << 33)), nullptr);
}

TEST(PointerHashMap, DuplicateKeyFindsNewest)
{
    PointerHashMap map;
    map.Initialize(4, 4);
    map.Insert(5, 1);
    map.Insert(5, 2);
    EXPECT_EQ(map.Find(5)->value, 2u);
    // The older entry is not replaced, so both are counted.
    EXPECT_EQ(map.GetCount(), 2u);
}

TEST(PointerHashMap, IterationVisitsBucketsInOrderNewestFirst)
{
    // Shift 4: key 0x10 -> bucket 1, 0x20 -> bucket 2, 0x50 -> bucket 1 (mask 3).
    PointerHashMap map(4);
    map.Initialize(4, 2);
    map.Insert(0x20, 0);
    map.Insert(0x10, 1);
    map.Insert(0x50, 2);
    map.Insert(0x30, 3);
    std::vector<std::uintptr_t> keys;
    for (const PointerHashMap::Entry* e = map.GetNext(nullptr); e != nullptr; e = map.GetNext(e))
        keys.push_back(e->key);
    // Bucket 1 lists 0x50 before the older 0x10, then comes 0x20 in bucket 2 and 0x30 (0x30 >> 4 =
    // 3) in bucket 3; four inserts into a pool of 2 also make it grow before iterating.
    EXPECT_EQ(keys, (std::vector<std::uintptr_t>{0x50, 0x10, 0x20, 0x30}));
}

TEST(PointerHashMap, IterationVisitsEveryEntryOnceAfterGrowth)
{
    PointerHashMap map;
    map.Initialize(8, 2);
    std::multiset<std::uintptr_t> inserted;
    for (std::uintptr_t i = 0; i < 500; ++i) {
        // Keys fall in 0..996, so some of the 500 repeat; the multisets check that each duplicate
        // is visited once per insert.
        const std::uintptr_t key = (i * 2654435761u) % 997;
        map.Insert(key, i);
        inserted.insert(key);
    }
    std::multiset<std::uintptr_t> seen;
    for (const PointerHashMap::Entry* e = map.GetNext(nullptr); e != nullptr; e = map.GetNext(e))
        seen.insert(e->key);
    EXPECT_EQ(seen, inserted);
}

} // namespace
} // namespace GAME
