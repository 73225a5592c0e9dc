/*
 * Checks LoadTableBinary, the record table read from the binary database, through its typed
 * getters, array getters, Serialize and Deserialize on raw payloads. The fixture builds a small
 * database with DatabaseBuilder, loads its bytes into a DatabaseArchive and reads the sword
 * record, whose fields cover each value type plus some edge cases. Field names are looked up
 * through the archive, and a table built with a null archive answers every getter with its
 * default. The payload tests give Deserialize hand-built word sequences to check which fields
 * survive when the data runs out.
 */
#include "data/database/LoadTableBinary.h"

#include "support/RecordDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::DatabaseBuilder;
using TestSupport::LoadDatabaseBytes;
using TestSupport::ReadRecordTable;

// Copies the value's four bytes in the machine's own byte order, giving one 32-bit word of a
// hand-built payload.
std::string Word(std::uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

class LoadTableBinaryTest : public ::testing::Test {
protected:
    // The sword record has 'odd', a bool field holding 2, 'none', a field with no values, and
    // 'repeat', a name given twice so the later field should shadow the earlier. The path is added
    // with backslashes and read back with forward slashes.
    void SetUp() override
    {
        DatabaseBuilder builder({true, false});
        builder.AddRecord("records\\sword.dbr")
            .String("Class", {"Weapon"})
            .Int("damage", {10, 20, 30})
            .Float("speed", {1.5f, 2.5f})
            .Bool("twoHanded", {true})
            .Field(DatabaseBuilder::FIELD_BOOL, "odd", {2})
            .Bool("off", {false})
            .String("tags", {"sharp", "iron"})
            .Int("zero", {0})
            .Int("none", {})
            .Int("repeat", {1})
            .Int("repeat", {2, 3});
        // A string value whose id lies outside the table.
        builder.AddRecord("records\\broken.dbr").Field(DatabaseBuilder::FIELD_STRING, "text", {0xFFFFFF});
        // A failed ASSERT here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(LoadDatabaseBytes(archive, builder.Build()));
        table = ReadRecordTable(archive, "records/sword.dbr");
        ASSERT_NE(table, nullptr);
    }

    DatabaseArchive archive;
    std::unique_ptr<LoadTableBinary> table;
};

TEST_F(LoadTableBinaryTest, GettersAnswerOnlyForTheirOwnType)
{
    // A getter answers only for a field stored with its own type, so 'damage' gives no float and
    // 'speed' no int. GetBool is called with both defaults, and -1 means each call returned its
    // default. A bool holding 2 reads as true. Names match with case, and the count is the number
    // of stored values, 0 for a missing field.
    const struct {
        const char* key;
        int intValue;        // GetInt(key, -1)
        float floatValue;    // GetFloat(key, -1)
        int boolValue;       // GetBool(key, default): 0 false, 1 true, -1 the default
        const char* text;    // GetValue(key, "default")
        unsigned int count;  // GetNumElementsForField
    } cases[] = {
        {"Class", -1, -1.0f, -1, "Weapon", 1},
        {"damage", 10, -1.0f, -1, "default", 3},
        {"speed", -1, 1.5f, -1, "default", 2},
        {"twoHanded", -1, -1.0f, 1, "default", 1},
        {"odd", -1, -1.0f, 1, "default", 1},
        {"off", -1, -1.0f, 0, "default", 1},
        {"zero", 0, -1.0f, -1, "default", 1},
        {"none", -1, -1.0f, -1, "default", 0},
        {"repeat", 2, -1.0f, -1, "default", 2}, // the later field of a name answers
        {"missing", -1, -1.0f, -1, "default", 0},
        {"DAMAGE", -1, -1.0f, -1, "default", 0},
    };
    for (const auto& c : cases) {
        // Each key is tried both as a C string and as a std::string, and the two overloads must
        // give the same answers.
        for (const bool stringKey : {false, true}) {
            SCOPED_TRACE(std::string(c.key) + (stringKey ? " as string" : " as text"));
            const std::string key = c.key;
            const int i = stringKey ? table->GetInt(key, -1) : table->GetInt(c.key, -1);
            const float f = stringKey ? table->GetFloat(key, -1.0f) : table->GetFloat(c.key, -1.0f);
            const bool whenDefaultTrue = stringKey ? table->GetBool(key, true) : table->GetBool(c.key, true);
            const bool whenDefaultFalse = stringKey ? table->GetBool(key, false) : table->GetBool(c.key, false);
            const char* text = stringKey ? table->GetValue(key, "default") : table->GetValue(c.key, "default");
            const unsigned int count =
                stringKey ? table->GetNumElementsForField(key) : table->GetNumElementsForField(c.key);
            EXPECT_EQ(i, c.intValue);
            EXPECT_EQ(f, c.floatValue);
            if (c.boolValue < 0) {
                EXPECT_TRUE(whenDefaultTrue);
                EXPECT_FALSE(whenDefaultFalse);
            } else {
                EXPECT_EQ(whenDefaultTrue, c.boolValue == 1);
                EXPECT_EQ(whenDefaultFalse, c.boolValue == 1);
            }
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(count, c.count);
        }
    }
}

TEST_F(LoadTableBinaryTest, ArraysReadTheLastValuePastTheEnd)
{
    // An index past the end, even the largest unsigned value, reads the last value. An empty field
    // or one of another type gives the default, and a null default comes back as an empty string.
    EXPECT_EQ(table->GetArrayInt("damage", 1, -1), 20);
    EXPECT_EQ(table->GetArrayInt("damage", 10, -1), 30);
    EXPECT_EQ(table->GetArrayInt(std::string("damage"), 0xFFFFFFFFu, -1), 30);
    EXPECT_EQ(table->GetArrayInt("none", 0, -1), -1);
    EXPECT_EQ(table->GetArrayInt("speed", 0, -1), -1);
    EXPECT_EQ(table->GetArrayReal("speed", 5, -1.0f), 2.5f);
    EXPECT_EQ(table->GetArrayReal(std::string("damage"), 0, -1.0f), -1.0f);
    EXPECT_EQ(table->GetArrayValue("tags", 0, "d"), "sharp");
    EXPECT_EQ(table->GetArrayValue("tags", 9, "d"), "iron");
    EXPECT_EQ(table->GetArrayValue(std::string("damage"), 0, "d"), "d");
    EXPECT_EQ(table->GetArrayValue("missing", 0, nullptr), "");

    // The vector forms replace the vector's contents. A single stored 0 stays one element here,
    // and a missing field or a field of another type leaves the vector empty.
    std::vector<int> ints = {99};
    table->GetArrayInt("zero", ints);
    EXPECT_EQ(ints, std::vector<int>{0}) << "a single 0 stays one element";
    table->GetArrayInt(std::string("damage"), ints);
    EXPECT_EQ(ints, (std::vector<int>{10, 20, 30}));
    table->GetArrayInt("speed", ints);
    EXPECT_TRUE(ints.empty());

    std::vector<float> floats = {9.0f};
    table->GetArrayReal("speed", floats);
    EXPECT_EQ(floats, (std::vector<float>{1.5f, 2.5f}));
    table->GetArrayReal("damage", floats);
    EXPECT_TRUE(floats.empty());

    std::vector<std::string> texts = {"x"};
    table->GetArrayValue("tags", texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"sharp", "iron"}));
    table->GetArrayValue(std::string("missing"), texts);
    EXPECT_TRUE(texts.empty());
}

TEST_F(LoadTableBinaryTest, GettersDoNotAddKeysToTheStringTable)
{
    // The string table's count is taken before looking up unknown names and compared after,
    // showing the lookups add no entries.
    const std::uint32_t count = archive.GetStringTable().GetCount();
    EXPECT_EQ(table->GetInt("no such field", 4), 4);
    EXPECT_EQ(table->GetInt(std::string("nor this one"), 4), 4);
    EXPECT_EQ(archive.GetStringTable().GetCount(), count);
}

TEST_F(LoadTableBinaryTest, StringIdOutsideTheTableGivesTheDefault)
{
    // The broken record's string id lies past the table: the scalar getter falls back to the
    // default, while the array form still yields one element, an empty string.
    const auto broken = ReadRecordTable(archive, "records/broken.dbr");
    ASSERT_NE(broken, nullptr);
    EXPECT_STREQ(broken->GetValue("text", "default"), "default");
    std::vector<std::string> texts;
    broken->GetArrayValue("text", texts);
    EXPECT_EQ(texts, std::vector<std::string>{""});
}

TEST_F(LoadTableBinaryTest, SerializeWritesFirstValues)
{
    // tmpfile gives a FILE that can be read back: after writing, ftell gives the length and rewind
    // returns to the start for fread.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    table->Serialize(file);
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    ASSERT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    // Each field is written as its name, its first value and a comma on one line. Floats get six
    // decimals and a field with no values writes nothing between the commas.
    for (const char* line : {"Class,Weapon,\n", "damage,10,\n", "speed,1.500000,\n", "twoHanded,1,\n", "off,0,\n",
                             "tags,sharp,\n", "none,,\n", "repeat,2,\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("repeat,1,"), std::string::npos) << "a shadowed field is not written";
}

TEST(LoadTableBinary, PayloadsThatRunOutKeepTheWholeFields)
{
    // Per the comments on whole, each field here is three words: a header, the name's string id
    // and one value. Only fields read in full are kept. Dropping the last byte loses c, stopping
    // after c's header and name loses c, a count running past the end loses c, and fewer bytes
    // than one field keeps nothing.
    DatabaseArchive archive;
    DatabaseBuilder builder({false, false});
    const std::uint32_t a = builder.AddString("a");
    const std::uint32_t b = builder.AddString("b");
    const std::uint32_t c = builder.AddString("c");
    builder.AddRecord("records\\x.dbr");
    ASSERT_TRUE(LoadDatabaseBytes(archive, builder.Build()));

    const std::string whole = Word(0x00010000) + Word(a) + Word(7) +   // a: int 7
                              Word(0x00010009) + Word(b) + Word(1) +   // b: unknown type 9, skipped
                              Word(0x00010000) + Word(c) + Word(8);    // c: int 8
    const struct {
        std::string payload;
        int a;
        int c;
    } cases[] = {
        {whole, 7, 8},
        {whole.substr(0, whole.size() - 1), 7, -1},
        {whole.substr(0, 12 + 12 + 8), 7, -1},
        {Word(0x00010000) + Word(a) + Word(7) + Word(0xFFFF0000) + Word(c) + Word(8), 7, -1}, // count past the end
        {whole.substr(0, 5), -1, -1},
        {"", -1, -1},
    };
    for (const auto& test : cases) {
        // A copy of exactly the payload, so that ASan sees a read past it.
        const std::vector<char> bytes(test.payload.begin(), test.payload.end());
        LoadTableBinary table(&archive);
        BinaryReader reader(bytes.data(), bytes.size());
        table.Deserialize(reader);
        EXPECT_EQ(table.GetInt("a", -1), test.a) << test.payload.size();
        EXPECT_EQ(table.GetInt("b", -1), -1) << test.payload.size();
        EXPECT_EQ(table.GetInt("c", -1), test.c) << test.payload.size();
        // No bytes are left in any case, so Deserialize reads the whole payload even when it stops
        // keeping fields.
        EXPECT_EQ(reader.GetRemaining(), 0u);
    }
}

TEST(LoadTableBinary, ALaterPayloadReplacesTheFields)
{
    DatabaseArchive archive;
    DatabaseBuilder builder({false, false});
    const std::uint32_t a = builder.AddString("a");
    const std::uint32_t b = builder.AddString("b");
    builder.AddRecord("records\\x.dbr");
    ASSERT_TRUE(LoadDatabaseBytes(archive, builder.Build()));

    // A second Deserialize on the same table replaces the fields from the first instead of adding
    // to them, so 'a' is gone afterward.
    LoadTableBinary table(&archive);
    const std::string first = Word(0x00020000) + Word(a) + Word(1) + Word(2);
    const std::string second = Word(0x00010000) + Word(b) + Word(3);
    BinaryReader one(first.data(), first.size());
    table.Deserialize(one);
    BinaryReader two(second.data(), second.size());
    table.Deserialize(two);
    EXPECT_EQ(table.GetInt("a", -1), -1);
    EXPECT_EQ(table.GetInt("b", -1), 3);
}

TEST(LoadTableBinary, WithoutAnArchiveEveryGetterGivesItsDefault)
{
    // One whole field is read, but with no archive no name can be looked up, so each getter gives
    // its default and the count is 0.
    const std::string payload = Word(0x00010000) + Word(0) + Word(5);
    LoadTableBinary table(nullptr);
    BinaryReader reader(payload.data(), payload.size());
    table.Deserialize(reader);
    EXPECT_EQ(table.GetInt("anything", -1), -1);
    EXPECT_STREQ(table.GetValue(std::string("anything"), "d"), "d");
    EXPECT_EQ(table.GetNumElementsForField("anything"), 0u);
}

} // namespace
} // namespace GAME
