#include "data/database/StringTable.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "support/HeapMeter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

TEST(StringTable, IdsArePositions)
{
    StringTable table;
    EXPECT_TRUE(table.Add("zero"));
    EXPECT_TRUE(table.Add("one"));
    EXPECT_FALSE(table.Add("zero"));
    EXPECT_EQ(table.FindOrAdd("two"), 2u);
    EXPECT_EQ(table.FindOrAdd("one"), 1u);
    EXPECT_EQ(table.Find("two"), 2);
    EXPECT_EQ(table.Find("three"), StringTable::kNotFound);
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_STREQ(table.GetString(1), "one");
    EXPECT_EQ(table.GetString(3), nullptr) << "an index equal to the count";
    EXPECT_EQ(table.FindConst(nullptr), StringTable::kNotFound);
}

TEST(StringTable, WriteGivesCountAndStrings)
{
    StringTable table;
    table.Add("ab");
    table.Add("");
    BinaryWriter writer;
    table.Write(writer);
    const std::string bytes(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
    EXPECT_EQ(bytes, std::string("\x02\x00\x00\x00\x02\x00\x00\x00" "ab" "\x00\x00\x00\x00", 14));
}

TEST(StringTable, ReadKeepsRepeatsAndRefusesShortTables)
{
    BinaryWriter writer;
    writer.WriteUInt32(4);
    for (const char* text : {"a", "b", "a", "c"})
        writer.WriteString(text);
    const std::vector<std::uint8_t> bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());

    StringTable table;
    table.Add("old");
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(table.Read(reader));
    EXPECT_EQ(table.GetCount(), 4u);
    EXPECT_STREQ(table.GetString(2), "a");
    EXPECT_STREQ(table.GetString(3), "c") << "a repeat does not shift later ids";
    EXPECT_EQ(table.Find("a"), 0);
    EXPECT_EQ(table.Find("old"), StringTable::kNotFound);

    // Every shorter prefix fails and leaves the table as it was.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        BinaryReader shortReader(prefix.data(), prefix.size());
        EXPECT_FALSE(table.Read(shortReader)) << size;
        EXPECT_EQ(table.GetCount(), 4u);
    }
    const std::uint8_t hugeCount[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    BinaryReader hugeReader(hugeCount, sizeof hugeCount);
    EXPECT_FALSE(table.Read(hugeReader));
}

TEST(StringTable, ConstantTextCacheChecksTheText)
{
    StringTable table;
    table.Add("first");
    table.Add("second");
    char text[16];
    std::strcpy(text, "first");
    EXPECT_EQ(table.FindConst(text), 0);
    EXPECT_EQ(table.FindConst(text), 0);
    // The same address now holds another text: the cached id must not answer.
    std::strcpy(text, "second");
    EXPECT_EQ(table.FindConst(text), 1);
    std::strcpy(text, "third");
    EXPECT_EQ(table.FindConst(text), StringTable::kNotFound);
    table.Clear();
    EXPECT_EQ(table.FindConst("first"), StringTable::kNotFound);
    EXPECT_EQ(table.GetCount(), 0u);
}

// A caller that reuses one buffer for many texts, or passes texts at ever new addresses, must
// not grow the cache without end.
TEST(StringTable, ConstantTextCacheStaysBounded)
{
    if (!TestSupport::HeapMeter::Available())
        GTEST_SKIP() << "the heap is measured in sanitizer builds";
    StringTable table;
    for (int i = 0; i < 100; ++i)
        table.Add("field" + std::to_string(i));
    // Strings built on the fly, each at its own address while they all live (made before the
    // meter, so that only the cache is measured).
    std::vector<std::string> scattered;
    for (int i = 0; i < 60000; ++i)
        scattered.push_back("field" + std::to_string(i % 100));
    scattered.shrink_to_fit();

    TestSupport::HeapMeter meter;
    char buffer[32];
    for (int i = 0; i < 60000; ++i) {
        std::snprintf(buffer, sizeof buffer, "field%d", i % 150); // a third of them absent
        const int id = table.FindConst(buffer);
        ASSERT_EQ(id, i % 150 < 100 ? i % 150 : StringTable::kNotFound);
    }
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < scattered.size(); ++i)
            ASSERT_EQ(table.FindConst(scattered[i].c_str()), static_cast<int>(i % 100));
    EXPECT_LT(meter.Peak(), 256 * 1024) << "the cache grew with the calls";
}

// Texts are copied into blocks that never move: a pointer handed out stays good however many
// texts are added after it, and every one is still found.
TEST(StringTable, StringsStayWhereTheyAreAsTheTableGrows)
{
    StringTable table;
    std::vector<const char*> pointers;
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        texts.push_back("a text long enough to fill blocks quickly, number " + std::to_string(i));
        pointers.push_back(table.GetString(table.FindOrAdd(texts.back())));
    }
    const std::string huge(200000, 'h'); // longer than a block
    EXPECT_STREQ(table.GetString(table.FindOrAdd(huge)), huge.c_str());
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(pointers[i], table.GetString(static_cast<std::uint32_t>(i))) << i;
        ASSERT_STREQ(pointers[i], texts[i].c_str());
        ASSERT_EQ(table.Find(texts[i]), i);
    }
    // A text with a zero byte in it keeps its length.
    const std::string withZero("a\0b", 3);
    const std::uint32_t id = table.FindOrAdd(withZero);
    EXPECT_EQ(table.GetText(id), withZero);
    EXPECT_EQ(table.Find(std::string_view("a")), StringTable::kNotFound);
}

TEST(StringTable, LookupsAndAdditionsFromSeveralThreads)
{
    StringTable table;
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i)
        names.push_back("name" + std::to_string(i));
    for (const std::string& name : names)
        table.Add(name);
    const char* literal = "name7";
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string mine = "thread" + std::to_string(t) + "-" + std::to_string(i % 20);
                const std::uint32_t id = table.FindOrAdd(mine);
                if (std::string(table.GetString(id)) != mine || table.FindConst(literal) != 7 ||
                    table.Find(names[i % 50]) != i % 50)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(table.GetCount(), 50u + 4 * 20);
}

} // namespace
} // namespace GAME
