/*
 * Checks LoadTable, the record table read from text through a BasicTextParser, with rows of key,
 * comma, value and comma whose values may hold ';'-separated elements. ReadRecord parses a string
 * into a new table. The tests run scalar and array getters on the shared kRecord sample, and also
 * check the MakeTokens splitter, a Serialize round trip, CreateName, and that malformed text still
 * gives a table that answers with defaults.
 */
#include "data/database/LoadTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The rows cover partly numeric values, blank padding, an empty value, a key given twice, comments
// and a quoted key. For the duplicate the first value is kept, the opposite of LoadTableBinary,
// where the later field answers.
const char kRecord[] =
    "Class,Weapon,\n"
    "name, Sword of Ash ,\n"
    "damage,12abc,\n"
    "letters,abc,\n"
    "speed,1.5,\n"
    "flag,1,\n"
    "off,0,\n"
    "zero,0,\n"
    "twoZeros,0;0,\n"
    "list,1;2;3,\n"
    "mixed,a;;b;,\n"
    "empty,,\n"
    "floats,0.5;x;2.5,\n"
    "dup,first,\n"
    "dup,second,\n"
    "// a comment between items\n"
    "/* block */ path,records/items/x.dbr,\n"
    "negative, -4 ,\n"
    "\"quoted key\",q,\n";

std::unique_ptr<LoadTable> ReadRecord(const std::string& text)
{
    auto table = std::make_unique<LoadTable>();
    // The parser takes the length as unsigned int, so the size is narrowed.
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    table->Deserialize(parser);
    return table;
}

TEST(LoadTable, ScalarGetters)
{
    const auto table = ReadRecord(kRecord);
    // Keys keep their quotes and their case, and an empty value gives the default just as a
    // missing key does.
    EXPECT_STREQ(table->GetValue("Class", "none"), "Weapon");
    EXPECT_STREQ(table->GetValue("name", "none"), " Sword of Ash ") << "blanks inside the commas belong to the value";
    EXPECT_STREQ(table->GetValue("empty", "default"), "default");
    EXPECT_STREQ(table->GetValue("missing", "default"), "default");
    EXPECT_STREQ(table->GetValue("dup", ""), "first");
    EXPECT_STREQ(table->GetValue("path", ""), "records/items/x.dbr");
    EXPECT_STREQ(table->GetValue("\"quoted key\"", ""), "q");
    EXPECT_STREQ(table->GetValue("class", "case matters"), "case matters");

    // Numbers are read from the start of the value: '12abc' gives 12, ' -4 ' gives -4 despite the
    // blanks, 'abc' gives the default, and '1.5' gives 1 as an int. For a list only the first
    // element counts. GetBool is false only for 'off', whose value is 0.
    const struct {
        const char* key;
        int intValue;
        float floatValue;
        bool boolValue;
    } cases[] = {
        // key        GetInt(-1)  GetFloat(-1)  GetBool(true)
        {"damage", 12, 12.0f, true},
        {"letters", -1, -1.0f, true},
        {"speed", 1, 1.5f, true},
        {"flag", 1, 1.0f, true},
        {"off", 0, 0.0f, false},
        {"negative", -4, -4.0f, true},
        {"empty", -1, -1.0f, true},
        {"missing", -1, -1.0f, true},
        {"list", 1, 1.0f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table->GetInt(c.key, -1), c.intValue) << c.key;
        EXPECT_EQ(table->GetFloat(c.key, -1.0f), c.floatValue) << c.key;
        EXPECT_EQ(table->GetBool(c.key, true), c.boolValue) << c.key;
        // The string forms answer the same.
        EXPECT_EQ(table->GetInt(std::string(c.key), -1), c.intValue) << c.key;
        EXPECT_EQ(table->GetFloat(std::string(c.key), -1.0f), c.floatValue) << c.key;
        EXPECT_EQ(table->GetBool(std::string(c.key), true), c.boolValue) << c.key;
    }
}

TEST(LoadTable, Arrays)
{
    const auto table = ReadRecord(kRecord);

    // Single-element reads clamp the index to the last element. An element that does not parse
    // ('x' at index 1 of floats) gives the default even though the index is in range.
    EXPECT_EQ(table->GetArrayInt("list", 0, -1), 1);
    EXPECT_EQ(table->GetArrayInt("list", 2, -1), 3);
    EXPECT_EQ(table->GetArrayInt("list", 7, -1), 3) << "past the end reads the last element";
    EXPECT_EQ(table->GetArrayInt("missing", 0, -1), -1);
    EXPECT_EQ(table->GetArrayInt("empty", 0, -1), -1);
    EXPECT_EQ(table->GetArrayInt("mixed", 0, -1), -1);
    EXPECT_EQ(table->GetArrayReal("floats", 1, -1.0f), -1.0f);
    EXPECT_EQ(table->GetArrayReal("floats", 9, -1.0f), 2.5f);
    EXPECT_EQ(table->GetArrayValue("mixed", 1, "d"), "");
    EXPECT_EQ(table->GetArrayValue("mixed", 5, "d"), "b");
    EXPECT_EQ(table->GetArrayValue("empty", 0, "d"), "d");
    EXPECT_EQ(table->GetArrayValue(std::string("missing"), 0, nullptr), "");

    // The vector forms skip elements that do not parse, while GetNumElementsForField counts every
    // element, including the lone '0' that yields an empty vector.
    const struct {
        const char* key;
        std::vector<int> ints;
        unsigned int count;
    } cases[] = {
        {"list", {1, 2, 3}, 3},
        {"zero", {}, 1},         // a lone 0 means no values
        {"twoZeros", {0, 0}, 2},
        {"mixed", {}, 4},        // a trailing ';' counts one element more than the split yields
        {"floats", {0, 2}, 3},   // elements that do not read are skipped
        {"empty", {}, 1},
        {"missing", {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<int> ints = {99};
        table->GetArrayInt(c.key, ints);
        EXPECT_EQ(ints, c.ints) << c.key;
        EXPECT_EQ(table->GetNumElementsForField(c.key), c.count) << c.key;
        EXPECT_EQ(table->GetNumElementsForField(std::string(c.key)), c.count) << c.key;
    }

    std::vector<float> reals;
    table->GetArrayReal("floats", reals);
    EXPECT_EQ(reals, (std::vector<float>{0.5f, 2.5f}));
    table->GetArrayReal("zero", reals);
    EXPECT_TRUE(reals.empty());

    std::vector<std::string> texts;
    table->GetArrayValue("mixed", texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "", "b"}));
    table->GetArrayValue("missing", texts);
    EXPECT_TRUE(texts.empty());
}

TEST(LoadTable, MakeTokens)
{
    // MakeTokens splits on ';' and keeps empty elements before and between separators and the
    // blanks around text. One trailing empty element is dropped, so ';' gives one empty element
    // and '' gives none.
    const struct {
        const char* value;
        std::vector<std::string> elements;
    } cases[] = {
        {"", {}}, {";", {""}}, {"a", {"a"}}, {"a;", {"a"}}, {";a", {"", "a"}}, {"a;;b;", {"a", "", "b"}}, {" a ; b ", {" a ", " b "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadTable::MakeTokens(c.value), c.elements) << c.value;
}

TEST(LoadTable, SerializeReadsBackTheSameTable)
{
    const auto table = ReadRecord(kRecord);
    // Serialize writes keys in byte order, so '"' (0x22) puts the quoted key before 'Class'
    // (0x43). Reading the output back must give the same values and element counts.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    table->Serialize(file);
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    ASSERT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);

    EXPECT_EQ(text.rfind("\"quoted key\",q,\nClass,Weapon,\n", 0), 0u) << "keys in byte order";
    const auto copy = ReadRecord(text);
    for (const char* key : {"Class", "name", "dup", "mixed", "list", "path", "negative", "empty"}) {
        EXPECT_STREQ(copy->GetValue(key, "<none>"), table->GetValue(key, "<none>")) << key;
        EXPECT_EQ(copy->GetNumElementsForField(key), table->GetNumElementsForField(key)) << key;
    }
}

TEST(LoadTable, CreateNameDigestsTheValue)
{
    const auto table = ReadRecord(kRecord);
    // CreateName makes a Name from the field's value, and a missing field gives the Name of an
    // empty value.
    EXPECT_EQ(table->CreateName("Class"), Name::Create("Weapon"));
    EXPECT_EQ(table->CreateName("missing"), Name::Create(""));
}

TEST(LoadTable, MalformedTextEndsCleanly)
{
    // Rows cut short, open quotes or comments, preprocessor lines and stray bytes must still end
    // parsing with a table. A final row without its closing comma is kept, while a row after
    // '#endif' on the same line is not.
    const char* inputs[] = {
        "key",            "key,",          "key,value",        ",,,,",        "\"unterminated,x,",
        "a,b,/* open",    "#ifdef X a,b,", "a,b,#endif c,d,", "\xff\xfe,\x01,", "k,v,\n\n\n",
    };
    for (const char* input : inputs) {
        const auto table = ReadRecord(input);
        EXPECT_STREQ(table->GetValue("zzz", "d"), "d") << input;
    }
    EXPECT_STREQ(ReadRecord("key,value")->GetValue("key", "d"), "value");
    EXPECT_STREQ(ReadRecord("a,b,#endif c,d,")->GetValue("c", "d"), "d");
}

} // namespace
} // namespace GAME
