/*
 * Checks NameHashTable<int>, an open-addressed table of 251 slots keyed by Name, together with the
 * defaults of a GraphicsLight. Keys are built from digest words, and the first word picks the
 * first probe. The tests cover the probe sequence, collisions, replacement, a full table,
 * slot-order iteration, Clear and copying.
 */
#include "graphics/GraphicsLight.h"
#include "graphics/NameHashTable.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// Only the first two digest words vary. Keys with the same first word start on the same probe, and
// the second word keeps them distinct.
Name MakeName(unsigned int first, unsigned int second = 1)
{
    const unsigned int words[4] = {first, second, 0, 0};
    Name name;
    name.SetDigest(words);
    return name;
}

// The key whose first probe lands on `slot`: the hash itself when below 251.
Name KeyForSlot(unsigned int slot, unsigned int second = 1)
{
    return MakeName(slot, second);
}

TEST(NameHashTable, ProbesVisitEverySlotOnce)
{
    // The hashes cover both sides of 251 and the largest unsigned value, so the probe arithmetic
    // is checked at its edges.
    for (const unsigned int hash : {0u, 1u, 249u, 250u, 251u, 123456789u, 0xFFFFFFFFu}) {
        std::vector<bool> seen(251, false);
        // A slot reached twice would leave another slot unseen, and the count would fall below
        // 251.
        for (unsigned int k = 0; k < 251; ++k)
            seen[NameHashTable<int>::Probe(hash, k)] = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 251) << hash;
    }
}

TEST(NameHashTable, KeysSharingAFirstWordAreBothFound)
{
    NameHashTable<int> table;
    EXPECT_EQ(table.Find(MakeName(7)), -1);
    table.Insert(MakeName(7, 1), 10);
    table.Insert(MakeName(7, 2), 20);
    const int first = table.Find(MakeName(7, 1));
    const int second = table.Find(MakeName(7, 2));
    EXPECT_EQ(first, 7);
    // The second key with first word 7 collides at slot 7, so it takes the next step of that
    // hash's probe sequence.
    EXPECT_EQ(second, static_cast<int>(NameHashTable<int>::Probe(7, 1)));
    EXPECT_EQ(table.Get(MakeName(7, 2), -1), 20);
    EXPECT_EQ(table.Get(MakeName(7, 3), -1), -1);

    // Replacing keeps the slot.
    table.Insert(MakeName(7, 1), 11);
    EXPECT_EQ(table.Find(MakeName(7, 1)), first);
    EXPECT_EQ(table.Get(MakeName(7, 1), -1), 11);

    // A zero first word is a key like any other; the null name is not.
    table.Insert(MakeName(0, 5), 30);
    EXPECT_EQ(table.Get(MakeName(0, 5), -1), 30);
    // The null name is not stored, so a later Find still misses.
    table.Insert(Name(), 40);
    EXPECT_EQ(table.Find(Name()), -1);
}

TEST(NameHashTable, AFullTableRefusesMoreAndMissesAfterEveryProbe)
{
    NameHashTable<int> table;
    // The multiplier spreads the first words, and exactly 251 keys fill every slot.
    for (unsigned int i = 0; i < 251; ++i)
        table.Insert(MakeName(i * 7919u + 3u, i + 1), static_cast<int>(i));
    for (unsigned int i = 0; i < 251; ++i)
        ASSERT_EQ(table.Get(MakeName(i * 7919u + 3u, i + 1), -1), static_cast<int>(i));
    // The 252nd key finds no free slot on any probe, so Insert drops it and Find gives -1.
    table.Insert(MakeName(5, 999), 1000);
    EXPECT_EQ(table.Find(MakeName(5, 999)), -1);
}

TEST(NameHashTable, IteratesInSlotOrderAndClears)
{
    NameHashTable<int> table;
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.Begin(), NameHashTable<int>::kEnd);
    // Keys are inserted against slot order, so the iteration result shows slot order and not
    // insertion order.
    table.Insert(KeyForSlot(200), 1);
    table.Insert(KeyForSlot(17), 2);
    std::vector<int> order;
    for (int i = table.Begin(); i != NameHashTable<int>::kEnd; i = table.Next(i))
        order.push_back(i);
    EXPECT_EQ(order, (std::vector<int>{17, 200}));

    // The copy keeps its entries after the source is cleared.
    NameHashTable<int> copy = table;
    table.Clear();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.Begin(), NameHashTable<int>::kEnd);
    EXPECT_EQ(table.Find(KeyForSlot(17)), -1);
    EXPECT_EQ(copy.Get(KeyForSlot(17), 0), 2);
    table.Insert(KeyForSlot(3), 4);
    EXPECT_EQ(table.Begin(), 3);
}

TEST(GraphicsLight, DefaultsToAWhitePointLightOfRadiusTenCastingNoShadows)
{
    const GraphicsLight light;
    EXPECT_EQ(light.GetType(), GraphicsLight::TYPE_POINT);
    EXPECT_EQ(light.GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(light.GetRadius(), 10.0f);
    EXPECT_EQ(light.GetShadowIntensity(), 1.0f);
    EXPECT_FALSE(light.GetCastsShadows());
}

} // namespace
} // namespace GAME
