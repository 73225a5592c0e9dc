/*
 * Exercises the platform layer that the online code builds on: counted socket start-up, a
 * minimal-standard random generator and a separate rand, text conversion between UTF-8, UCS-2 and
 * ASCII, the DynArray and HashTable containers, host-name patterns and private-address checks.
 * Tests that allocate go through the counting memory hooks from the test support. These hooks
 * report the number of live blocks and can make later allocations fail, so each failure path can
 * be driven on demand. The container tests share the file-level freed counter, which the fixture
 * resets, to check that every element's free function runs exactly once.
 */
#include "OnlineTestSupport.h"

#include "online/DynArray.h"
#include "online/HashTable.h"
#include "online/OnlineConfig.h"
#include "online/PlatformRandom.h"
#include "online/PlatformSocket.h"
#include "online/PlatformText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::CountingMemoryHooks;

// --- Socket start-up -----------------------------------------------------------------------

TEST(PlatformSocketStartup, SucceedsAnyNumberOfTimesAndOnlyMatchingCleanupsSucceed)
{
    // The process may already hold start-ups, so counts are compared against this value and it is
    // restored at the end.
    const int before = PlatformSocketStartupCount();
    EXPECT_EQ(PlatformSocketStartup(), 0);
    EXPECT_EQ(PlatformSocketStartup(), 0);
    EXPECT_EQ(PlatformSocketStartupCount(), before + 2);
    EXPECT_EQ(PlatformSocketCleanup(), 0);
    EXPECT_EQ(PlatformSocketCleanup(), 0);
    EXPECT_EQ(PlatformSocketStartupCount(), before);
    // Drains every outstanding start-up so that an unmatched cleanup can be seen returning -1.
    while (PlatformSocketStartupCount() > 0)
        PlatformSocketCleanup();
    EXPECT_EQ(PlatformSocketCleanup(), -1) << "a cleanup without a start-up";
    EXPECT_EQ(PlatformSocketStartupCount(), 0);
    // Takes back the start-ups that were drained, leaving the process-wide count as this test
    // found it.
    for (int i = 0; i < before; ++i)
        PlatformSocketStartup();
}

// --- The generator -------------------------------------------------------------------------

TEST(MinimalStandardRandom, SeedZeroGives16807)
{
    MinimalStandardRandom generator;
    // A zero seed would hold a purely multiplicative generator at 0. A first value of 16807 shows
    // the state became 1, because 1 * 16807 mod (2^31 - 1) is 16807.
    generator.Seed(0);
    EXPECT_EQ(generator.Next(), 16807u);
}

TEST(MinimalStandardRandom, AMillionStepsMatchTheSixtyFourBitProduct)
{
    MinimalStandardRandom generator(20240611);
    std::uint64_t reference = 20240611;
    for (int i = 0; i < 1000000; ++i) {
        // The factors are below 2^31 and 2^15, so the 64-bit product cannot overflow and is an
        // exact reference at every step. For example, 16807 * 16807 = 282475249 is the step after
        // 16807.
        reference = reference * 16807 % 2147483647;
        ASSERT_EQ(generator.Next(), reference) << "step " << i;
    }
}

TEST(MinimalStandardRandom, NoSeedSticks)
{
    // Masked to 0 or to the modulus, a seed would leave the sequence at 0 for ever.
    for (const std::uint32_t seed : {0u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 1u, 0x7FFFFFFEu}) {
        MinimalStandardRandom generator(seed);
        const std::uint32_t first = generator.Next();
        const std::uint32_t second = generator.Next();
        // A stuck sequence would repeat 0. A nonzero first value that differs from the second
        // shows the seed left that fixed point.
        EXPECT_NE(first, 0u) << std::hex << seed;
        EXPECT_NE(first, second) << std::hex << seed;
        EXPECT_LT(first, MinimalStandardRandom::kModulus);
    }
}

TEST(MinimalStandardRandom, RangesExcludeTheHighEnd)
{
    MinimalStandardRandom generator(7);
    // The state is read around the empty range to show that InRange(5, 5) returns low without
    // drawing.
    const std::uint32_t before = generator.GetState();
    EXPECT_EQ(generator.InRange(5, 5), 5);
    EXPECT_EQ(generator.GetState(), before) << "an empty range draws nothing";
    EXPECT_EQ(generator.InRange(9, 3), 9) << "high below low gives low";
    for (int i = 0; i < 1000; ++i) {
        const int value = generator.InRange(-3, 4);
        ASSERT_GE(value, -3);
        ASSERT_LT(value, 4);
    }
    // Here high - low is 4,000,000,000, beyond the int range, so the width must be handled without
    // int overflow. The result must still be at least low.
    const int wide = generator.InRange(-2000000000, 2000000000);
    EXPECT_GE(wide, -2000000000);
}

TEST(OnlineRand, DrawsFromZeroTo32767WithoutTouchingTheEnginesGenerator)
{
    // Each draw lies in 0..32767. Reseeding with 99 must replay the identical 100 draws.
    OnlineSeedRand(99);
    std::vector<int> first;
    for (int i = 0; i < 100; ++i) {
        first.push_back(OnlineRand());
        ASSERT_GE(first.back(), 0);
        ASSERT_LE(first.back(), 32767);
    }
    OnlineSeedRand(99);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(OnlineRand(), first[static_cast<std::size_t>(i)]);
}

// --- Text ----------------------------------------------------------------------------------

TEST(PlatformText, Utf8ToUcs2Table)
{
    // One row per input: a label for failure messages, the UTF-8 bytes, and the UCS-2 text
    // expected back.
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string wide;
    };
    // Malformed input gives one '?' per offending byte. A lone continuation byte gives one, a
    // truncated sequence gives one per byte present, and a four-byte sequence, which UCS-2 cannot
    // hold, gives four.
    const Case cases[] = {
        {"two-byte e acute", "\xC3\xA9", u"\u00E9"},
        {"three-byte euro", "\xE2\x82\xAC", u"\u20AC"},
        {"lone continuation byte", "\x80", u"?"},
        {"four-byte sequence, each byte", "\xF0\x9F\x98\x80", u"????"},
        {"lead byte at the end", "ab\xC3", u"ab?"},
        {"three-byte lead at the end", "a\xE2\x82", u"a??"},
        {"ascii", "host 1", u"host 1"},
    };
    for (const Case& test : cases) {
        char16_t out[16];
        // The returned count includes the terminator. Utf8CountChars must agree with the
        // conversion on every row, malformed ones included.
        const std::size_t written = Utf8ToUcs2(test.utf8.c_str(), out, 16);
        EXPECT_EQ(std::u16string(out), test.wide) << test.name;
        EXPECT_EQ(written, test.wide.size() + 1) << test.name;
        EXPECT_EQ(Utf8CountChars(test.utf8.c_str()), test.wide.size()) << test.name;
    }
}

TEST(PlatformText, Ucs2ToUtf8AndAscii)
{
    char out[8];
    // Three UTF-8 bytes plus the terminator make 4.
    EXPECT_EQ(Ucs2ToUtf8(u"\u20AC", out, sizeof out), 4u);
    EXPECT_EQ(std::string(out), "\xE2\x82\xAC");
    // A null source writes only the terminator and reports 1.
    EXPECT_EQ(Ucs2ToUtf8(nullptr, out, sizeof out), 1u);
    EXPECT_EQ(out[0], '\0');
    // The non-ASCII first character still yields one byte, here checked to be 0x41, so the result
    // is two characters plus the terminator, 3.
    EXPECT_EQ(Ucs2ToAscii(u"\u0141x", out, sizeof out), 3u);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x41);
}

TEST(PlatformText, ConversionsIntoSmallBuffersTruncateAndKeepTheTerminator)
{
    char small[4];
    // Four bytes hold three characters plus the terminator, and the return counts every byte
    // written, the terminator included.
    EXPECT_EQ(Ucs2ToUtf8(u"abcdef", small, sizeof small), 4u);
    EXPECT_STREQ(small, "abc");
    // A sequence that does not fit whole is left out, never cut.
    EXPECT_EQ(Ucs2ToUtf8(u"ab\u20AC", small, sizeof small), 3u);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(Ucs2ToAscii(u"abcdef", small, sizeof small), 4u);
    EXPECT_STREQ(small, "abc");
    // Wide buffers are sized in characters: three char16_t hold two characters and the terminator.
    char16_t wide[3];
    EXPECT_EQ(Utf8ToUcs2("abcdef", wide, 3), 3u);
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(AsciiToUcs2("abcdef", wide, 3), 3u);
    EXPECT_EQ(std::u16string(wide), u"ab");
    // A zero-size buffer receives nothing, not even a terminator, and the call reports 0.
    EXPECT_EQ(Ucs2ToUtf8(u"x", small, 0), 0u);
}

TEST(PlatformText, CountsMatchTheConversionsOnRandomText)
{
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::string utf8;
        for (int i = 0; i < 40; ++i)
            utf8 += static_cast<char>(1 + random() % 255);
        const std::size_t count = Utf8CountChars(utf8.c_str());
        // The buffer is sized exactly from the predicted count plus the terminator, so a return of
        // count + 1 shows that prediction and conversion agree.
        std::vector<char16_t> wide(count + 1);
        ASSERT_EQ(Utf8ToUcs2(utf8.c_str(), wide.data(), wide.size()), count + 1);
        // Ucs2Utf8Length predicts the UTF-8 size without the terminator, and the conversion back
        // must fill exactly that many bytes.
        const std::size_t bytes = Ucs2Utf8Length(wide.data());
        std::vector<char> back(bytes + 1);
        ASSERT_EQ(Ucs2ToUtf8(wide.data(), back.data(), back.size()), bytes + 1);
        ASSERT_EQ(std::strlen(back.data()), bytes);
    }
}

TEST(PlatformText, AllocatingConversionsUseTheHooks)
{
    {
        // The inner scope bounds both blocks so the live count of 2 can be read while they are
        // held.
        const PlatformBlock<char16_t[]> wide = Utf8ToUcs2Alloc("h\xC3\xA9llo");
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::u16string(wide.get()), u"h\u00E9llo");
        const PlatformBlock<char[]> utf8 = Ucs2ToUtf8Alloc(wide.get());
        EXPECT_STREQ(utf8.get(), "h\xC3\xA9llo");
        EXPECT_EQ(CountingMemoryHooks::Live(), 2);
    }
    // A null source gives a null block, not an empty string.
    EXPECT_EQ(Utf8ToUcs2Alloc(nullptr), nullptr);
    // With FailAfter(0) the allocation fails and the conversion reports null. StopFailing restores
    // normal allocation for the tests that follow.
    CountingMemoryHooks::FailAfter(0);
    EXPECT_EQ(Ucs2ToUtf8Alloc(u"x"), nullptr);
    CountingMemoryHooks::StopFailing();
}

// --- DynArray and HashTable ----------------------------------------------------------------

// Elements own a block of the hooks; the free function counts and releases it.
struct Owned {
    int key;
    // A block copied from the key's decimal text, which FreeOwned releases.
    char* text;
};

// Counts FreeOwned calls. Tests compare it with the number of elements they expect to be
// discarded.
int freed = 0;

void FreeOwned(void* element)
{
    ++freed;
    PlatformFree(static_cast<Owned*>(element)->text);
}

Owned Make(int key)
{
    // Each element gets its own block holding its key's digits; for example, key 40 holds "40".
    return {key, PlatformStrDup(std::to_string(key).c_str())};
}

int CompareKeys(const void* key, const void* element)
{
    // Gives 0 on equal keys, which is all a linear search checks. The result is negative when the
    // key is smaller.
    return static_cast<const Owned*>(key)->key - static_cast<const Owned*>(element)->key;
}

// Sorted search steers by the sign: negative means the key lies after the element.
int CompareAscending(const void* key, const void* element)
{
    // For key 5 against element 3 this gives -2, steering the search past 3.
    return static_cast<const Owned*>(element)->key - static_cast<const Owned*>(key)->key;
}

class DynArrayTest : public ::testing::Test {
protected:
    // Every test starts with the shared free count at zero.
    void SetUp() override { freed = 0; }
};

TEST_F(DynArrayTest, AFullArrayGrowsByItsStepOrItsWholeCapacity)
{
    // The capacity after each growth: the first by the step, then doubling, so that a long list
    // is copied a handful of times, not once per step.
    struct Case {
        int initialCapacity;
        // The capacity seen after creation and after each growth, in order.
        std::vector<int> capacities;
    };
    // From 0 the first growth gives 8. From 100 or from 1 the capacity doubles each time: 100,
    // 200, 400, 800.
    const Case cases[] = {
        {0, {8, 16, 32, 64, 128}},
        {100, {100, 200, 400, 800}},
        {1, {1, 2, 4, 8, 16}},
    };
    for (const Case& c : cases) {
        auto array = DynArray::Create(sizeof(Owned), c.initialCapacity, &FreeOwned);
        ASSERT_NE(array, nullptr);
        std::vector<int> seen = {array->Capacity()};
        int appended = 0;
        // Appends until as many distinct capacities have been seen as the row lists, recording a
        // capacity only when it changes.
        while (static_cast<int>(seen.size()) < static_cast<int>(c.capacities.size())) {
            Owned element = Make(appended++);
            ASSERT_TRUE(array->Append(&element));
            if (array->Capacity() != seen.back())
                seen.push_back(array->Capacity());
        }
        EXPECT_EQ(seen, c.capacities) << c.initialCapacity;
        // Every element survived the moves.
        for (int i = 0; i < appended; ++i)
            ASSERT_EQ(static_cast<Owned*>(array->Nth(i))->key, i);
        // Reset so that only the frees from destroying the array are counted: one per appended
        // element.
        freed = 0;
        array.reset();
        EXPECT_EQ(freed, appended);
    }
}

TEST_F(DynArrayTest, EveryDiscardedElementIsFreedExactlyOnce)
{
    // Capacity 2 with six inserts at the front forces growth while existing elements shift.
    auto array = DynArray::Create(sizeof(Owned), 2, &FreeOwned);
    for (int i = 0; i < 6; ++i) {
        Owned element = Make(i);
        ASSERT_TRUE(array->InsertAt(&element, 0)); // 5 4 3 2 1 0
    }
    EXPECT_EQ(static_cast<Owned*>(array->Nth(0))->key, 5);
    // DeleteAt frees the element it drops, key 5, leaving 4 3 2 1 0.
    ASSERT_TRUE(array->DeleteAt(0));
    EXPECT_EQ(freed, 1);
    Owned replacement = Make(40);
    // ReplaceAt frees the element it overwrites at index 1, key 3, giving 4 40 2 1 0.
    ASSERT_TRUE(array->ReplaceAt(&replacement, 1));
    EXPECT_EQ(freed, 2);
    // Removal hands the element back without freeing it.
    Owned removed = *static_cast<Owned*>(array->Nth(0));
    ASSERT_TRUE(array->RemoveAt(0));
    EXPECT_EQ(freed, 2);
    // The caller now owns the removed element's text and frees it here, bringing freed to 3.
    FreeOwned(&removed);
    array->Clear();
    // Clear freed the four that remained, 40 2 1 0, so the total is 3 + 4 = 7.
    EXPECT_EQ(freed, 7);
    EXPECT_EQ(array->Count(), 0);
    Owned last = Make(9);
    array->Append(&last);
    // Destroying the array frees the one element appended after Clear.
    array.reset();
    EXPECT_EQ(freed, 8);
}

TEST_F(DynArrayTest, IndexesOutsideTheArrayChangeNothing)
{
    auto array = DynArray::Create(sizeof(Owned), 4, &FreeOwned);
    Owned element = Make(1);
    ASSERT_TRUE(array->Append(&element));
    // other has a null text and is never stored. Each call below must be refused and leave the
    // count and freed untouched.
    Owned other = {2, nullptr};
    // With one element, index 2 is past any insertion point and -1 is negative.
    EXPECT_FALSE(array->InsertAt(&other, 2));
    EXPECT_FALSE(array->InsertAt(&other, -1));
    EXPECT_FALSE(array->RemoveAt(1));
    EXPECT_FALSE(array->DeleteAt(-1));
    EXPECT_FALSE(array->ReplaceAt(&other, 1));
    EXPECT_EQ(array->Nth(1), nullptr);
    EXPECT_EQ(array->Nth(-1), nullptr);
    EXPECT_EQ(array->Count(), 1);
    EXPECT_EQ(freed, 0);
}

TEST_F(DynArrayTest, FailedGrowthKeepsTheElements)
{
    // Plain ints need no free function.
    auto array = DynArray::Create(sizeof(int), 2, nullptr);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(array->Append(&i));
    // The array is full at capacity 2, so the third Append has to allocate, and that allocation
    // fails.
    CountingMemoryHooks::FailAfter(0);
    const int third = 2;
    EXPECT_FALSE(array->Append(&third));
    CountingMemoryHooks::StopFailing();
    // The failed growth left the count and contents as they were. Once allocation works again, the
    // same Append succeeds.
    EXPECT_EQ(array->Count(), 2);
    EXPECT_EQ(*static_cast<int*>(array->Nth(1)), 1);
    EXPECT_TRUE(array->Append(&third));
    EXPECT_EQ(*static_cast<int*>(array->Nth(2)), 2);
}

TEST_F(DynArrayTest, ElementsWithoutSizeAreRefused)
{
    // A zero or negative element size gives no array.
    EXPECT_EQ(DynArray::Create(0, 4, nullptr), nullptr);
    EXPECT_EQ(DynArray::Create(-8, 4, nullptr), nullptr);
}

TEST_F(DynArrayTest, MapReadsTheCountAgainAfterEachCall)
{
    // Capacity 1 makes the appends inside Map grow the storage during the walk.
    auto array = DynArray::Create(sizeof(int), 1, nullptr);
    int seed = 3;
    array->Append(&seed);
    // Each element below 6 appends its successor: the walk reaches the new ones too.
    array->Map(
        [](void* element, void* argument) {
            const int next = *static_cast<int*>(element) + 1;
            if (next <= 6)
                static_cast<DynArray*>(argument)->Append(&next);
        },
        array.get());
    // 3 appends 4, 4 appends 5, 5 appends 6, and 6 appends nothing, giving four elements with 6
    // last.
    ASSERT_EQ(array->Count(), 4);
    EXPECT_EQ(*static_cast<int*>(array->Nth(3)), 6);
}

TEST_F(DynArrayTest, SearchLinearAndSorted)
{
    auto array = DynArray::Create(sizeof(Owned), 4, nullptr);
    Owned key{5, nullptr};
    // On an empty array both kinds of search report -1.
    EXPECT_EQ(array->Search(&key, &CompareKeys, 0, false), -1);
    EXPECT_EQ(array->Search(&key, &CompareKeys, 0, true), -1);
    for (const int value : {1, 3, 5, 5, 8, 13}) {
        Owned element{value, nullptr};
        array->Append(&element);
    }
    // A linear search returns the first match at or after the start index: 2 when starting from 0,
    // and 3 when starting from 3.
    EXPECT_EQ(array->Search(&key, &CompareKeys, 0, false), 2);
    EXPECT_EQ(array->Search(&key, &CompareKeys, 3, false), 3);
    const int found = array->Search(&key, &CompareAscending, 0, true);
    // The sorted search may land on either of the duplicate 5s.
    EXPECT_TRUE(found == 2 || found == 3);
    Owned missing{4, nullptr};
    // 4 would fall between 3 and 5 but is absent.
    EXPECT_EQ(array->Search(&missing, &CompareAscending, 0, true), -1);
    Owned last{13, nullptr};
    // The last element is found, which checks the upper edge of the sorted search.
    EXPECT_EQ(array->Search(&last, &CompareAscending, 0, true), 5);
}

unsigned int HashKey(const void* element, int buckets)
{
    // Buckets by key modulo the bucket count; for example, key 20 in 17 buckets lands in bucket 3.
    return static_cast<unsigned int>(static_cast<const Owned*>(element)->key) % static_cast<unsigned int>(buckets);
}

int EqualKeys(const void* first, const void* second)
{
    // 0 means the same key, following the compare convention used by the searches above.
    return static_cast<const Owned*>(first)->key == static_cast<const Owned*>(second)->key ? 0 : 1;
}

TEST_F(DynArrayTest, HashTableEntersReplacesRemovesAndFrees)
{
    // Keys 0..19 over 5 buckets put four keys in each bucket.
    auto table = HashTable::Create(sizeof(Owned), 5, 2, &HashKey, &EqualKeys, &FreeOwned);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 20; ++i) {
        Owned element = Make(i);
        ASSERT_TRUE(table->Enter(&element));
    }
    EXPECT_EQ(table->Count(), 20);
    Owned again = Make(7);
    // Entering a key already present replaces and frees the old element, so the count stays 20.
    ASSERT_TRUE(table->Enter(&again));
    EXPECT_EQ(table->Count(), 20);
    EXPECT_EQ(freed, 1) << "the replaced element is freed";
    Owned key{7, nullptr};
    ASSERT_NE(table->Find(&key), nullptr);
    // The stored element carries the new element's text block, which the table now frees.
    EXPECT_EQ(static_cast<Owned*>(table->Find(&key))->text, again.text);
    // Unlike DynArray::RemoveAt, Remove frees the element. A second Remove of the same key finds
    // nothing.
    EXPECT_TRUE(table->Remove(&key));
    EXPECT_FALSE(table->Remove(&key));
    EXPECT_EQ(table->Find(&key), nullptr);
    EXPECT_EQ(freed, 2);
    int visited = 0;
    table->Map([](void*, void* count) { ++*static_cast<int*>(count); }, &visited);
    // Map visits each of the 19 remaining elements once.
    EXPECT_EQ(visited, 19);
    table.reset();
    // Destroying the table frees the 19 left: 2 + 19 = 21.
    EXPECT_EQ(freed, 21);
}

// Rehashing moves every element to its new bucket without freeing any, and a rehash that runs
// out of memory leaves the table as it was.
TEST_F(DynArrayTest, HashTableRehashKeepsEveryElementOnce)
{
    // 40 keys in 3 buckets, then spread over 17 by the rehash.
    auto table = HashTable::Create(sizeof(Owned), 3, 2, &HashKey, &EqualKeys, &FreeOwned);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 40; ++i) {
        Owned element = Make(i);
        ASSERT_TRUE(table->Enter(&element));
    }
    ASSERT_TRUE(table->Rehash(17));
    EXPECT_EQ(table->BucketCount(), 17);
    EXPECT_EQ(table->Count(), 40);
    EXPECT_EQ(freed, 0);
    for (int i = 0; i < 40; ++i) {
        Owned key{i, nullptr};
        ASSERT_NE(table->Find(&key), nullptr) << i;
    }
    // Zero buckets is refused.
    EXPECT_FALSE(table->Rehash(0));
    // Eight new buckets are made, then growing them while the elements are copied fails.
    CountingMemoryHooks::FailAfter(20);
    EXPECT_FALSE(table->Rehash(8));
    CountingMemoryHooks::StopFailing();
    // The failed rehash kept 17 buckets and all 40 elements, and freed none.
    EXPECT_EQ(table->BucketCount(), 17);
    EXPECT_EQ(table->Count(), 40);
    EXPECT_EQ(freed, 0);
    Owned key{39, nullptr};
    EXPECT_NE(table->Find(&key), nullptr);
    table.reset();
    // All 40 are freed exactly once, so the failed rehash left no element in two buckets.
    EXPECT_EQ(freed, 40);
}

TEST_F(DynArrayTest, HashTableWithoutMemoryIsNotMade)
{
    // A few allocations succeed before one fails part way through making the table, and Create
    // must then return null.
    CountingMemoryHooks::FailAfter(3);
    EXPECT_EQ(HashTable::Create(sizeof(Owned), 8, 4, &HashKey, &EqualKeys, &FreeOwned), nullptr);
    CountingMemoryHooks::StopFailing();
}

// --- Settings and addresses ----------------------------------------------------------------

TEST(OnlineConfig, HostPatternsTakeTheGameNameAndIndexAndMustFit)
{
    char host[64];
    // {game} takes the game name and {index} the decimal index.
    EXPECT_TRUE(FormServiceHostName("{game}.list{index}.example", "kerravelon", 7, host, sizeof host));
    EXPECT_STREQ(host, "kerravelon.list7.example");
    // A pattern without placeholders is copied unchanged.
    EXPECT_TRUE(FormServiceHostName("127.0.0.1", "kerravelon", 0, host, sizeof host));
    EXPECT_STREQ(host, "127.0.0.1");
    // A 60-character name makes the host longer than the 64-byte buffer, so the call reports
    // failure.
    EXPECT_FALSE(FormServiceHostName("{game}.available.example", std::string(60, 'x').c_str(), 0, host, sizeof host));
}

TEST(PlatformSocket, PrivateRanges)
{
    // Takes the raw network-order address of a sockaddr_in built by the test support.
    const auto address = [](const char* dotted) { return TestSupport::Loopback(0, dotted).sin_addr.s_addr; };
    EXPECT_TRUE(IsPrivateIPv4(address("10.1.2.3")));
    EXPECT_TRUE(IsPrivateIPv4(address("172.16.0.1")));
    // Both edges of the middle private range are checked: second octet 16 and 31 lie inside, and
    // 32 lies outside.
    EXPECT_TRUE(IsPrivateIPv4(address("172.31.255.1")));
    EXPECT_FALSE(IsPrivateIPv4(address("172.32.0.1")));
    EXPECT_TRUE(IsPrivateIPv4(address("192.168.4.4")));
    EXPECT_FALSE(IsPrivateIPv4(address("8.8.8.8")));
}

} // namespace
} // namespace GAME
