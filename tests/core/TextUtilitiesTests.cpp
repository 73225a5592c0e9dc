/*
 * Checks the text helpers: splitting file names from paths, turning slashes into backslashes,
 * formatting and parsing numbers, looking up preprocessor keywords, trimming whitespace and
 * reading hex digits. Most tests are tables of input and expected output run in a loop, and each
 * row streams its input into the failure message so a failing row names itself. The scanning tests
 * fill the output with a sentinel first, which shows that a failed scan leaves it untouched. The
 * locale test changes the process-wide C locale and puts it back before any check runs.
 */
#include "core/text/TextUtilities.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>

namespace GAME {
namespace {

// Both separators count, and only the text after the last dot of the final name is dropped, so
// "dir.v2/file" keeps "file" whole and a trailing separator leaves an empty name.
TEST(TextUtilities, FileNameFromPath)
{
    const struct {
        const char* path;
        bool removeExtension;
        const char* name;
    } cases[] = {
        {"a/b\\c.tex", true, "c"},
        {"a/b\\c.tex", false, "c.tex"},
        {"a\\b/c.tex", false, "c.tex"},
        {"plain.name.msh", true, "plain.name"},
        {"plain", true, "plain"},
        {"dir.v2/file", true, "file"},
        {"ends/", false, ""},
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileNameFromPath(c.path, c.removeExtension), c.name) << c.path;
}

TEST(TextUtilities, BackslashesAndIntegers)
{
    std::string path = "records/items\\a/b.dbr";
    ConvertToBackslashes(path);
    EXPECT_EQ(path, "records\\items\\a\\b.dbr");
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(-42), "-42");
    // INT_MIN is the one int whose magnitude, 2147483648, is larger than INT_MAX.
    EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
}

// The rows follow printf "%g" at the given precision: exponent form when the exponent is below -4
// or at least the precision. For example, 1000000 at 6 digits has exponent 6 and gives "1e+06",
// while 100000 stays plain. Trailing zeros are dropped, and 0.1 at 9 digits shows the float's
// nearest binary value.
TEST(TextUtilities, FloatToStringMatchesGeneralFormat)
{
    const struct {
        float value;
        int digits;
        const char* text;
    } cases[] = {
        {0.5f, 6, "0.5"},         {1.0f, 6, "1"},          {100000.0f, 6, "100000"}, {1000000.0f, 6, "1e+06"},
        {0.0001f, 6, "0.0001"},   {0.00001f, 6, "1e-05"},  {-2.25f, 6, "-2.25"},     {3.14159265f, 3, "3.14"},
        {123456.0f, 2, "1.2e+05"}, {0.1f, 9, "0.100000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToString(c.value, c.digits), c.text) << c.value;
    EXPECT_EQ(FloatToString(0.75f), "0.75");
    // Fixed form always prints six decimals, like "%f".
    EXPECT_EQ(FloatToFixedString(1.5), "1.500000");
}

TEST(TextUtilities, PreprocessorKeywords)
{
    const char* expected[] = {"#ifdef", "#ifndef", "#endif", "#else"};
    const char16_t* expectedWide[] = {u"#ifdef", u"#ifndef", u"#endif", u"#else"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(GetPreprocessorKeyword(i), expected[i]);
        EXPECT_EQ(std::u16string(GetPreprocessorKeywordWide(i)), expectedWide[i]);
    }
    // Indices outside 0 to 3 at either end give null.
    EXPECT_EQ(GetPreprocessorKeyword(4), nullptr);
    EXPECT_EQ(GetPreprocessorKeyword(-1), nullptr);
}

// ScanInt follows sscanf "%d": leading whitespace is skipped, one sign is allowed, and reading
// stops at the first non-digit, so "1.9" gives 1. A sign followed by a space fails, and values out
// of range clamp to INT_MAX or INT_MIN.
TEST(TextUtilities, ScanIntAsScanfDoes)
{
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"42", true, 42},           {"  -7 ", true, -7},        {"+3", true, 3},
        {"12abc", true, 12},        {"\t\n9", true, 9},         {"abc", false, 0},
        {"", false, 0},             {"-", false, 0},            {"- 5", false, 0},
        {"99999999999", true, INT_MAX}, {"-99999999999", true, INT_MIN}, {"-2147483648", true, INT_MIN},
        {"1.9", true, 1},
    };
    for (const auto& c : cases) {
        int value = 12345;
        EXPECT_EQ(ScanInt(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
    }
    EXPECT_EQ(TextToInt("x"), 0);
    EXPECT_EQ(TextToInt(" 17px"), 17);
}

// A leading dot is accepted, "1e" reads as 1 and leaves the "e" unread, and "1e99" is out of float
// range and fails rather than storing a value.
TEST(TextUtilities, ScanFloatAsScanfDoes)
{
    const struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"0.5", true, 0.5f},    {" -1.25 ", true, -1.25f}, {"+2", true, 2.0f},  {"1e3", true, 1000.0f},
        {"3.5abc", true, 3.5f}, {".5", true, 0.5f},        {"abc", false, 0.0f}, {"", false, 0.0f},
        {"+-1", false, 0.0f},   {"1e", true, 1.0f},        {"1e99", false, 0.0f},
    };
    for (const auto& c : cases) {
        float value = 99.0f;
        EXPECT_EQ(ScanFloat(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99.0f) << c.text;
    }
    EXPECT_EQ(TextToFloat("nothing"), 0.0f);
}

// A host that switches to a locale with a decimal comma must not change what files mean.
TEST(TextUtilities, NumbersIgnoreTheHostLocale)
{
    // A null name only queries the locale; the result is copied because the next setlocale call
    // may overwrite the returned text.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    float value = 0.0f;
    const bool scanned = ScanFloat("0.5", value);
    const std::string printed = FloatToString(0.5f);
    // Restored right after the two calls so only they run under the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(scanned);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(printed, "0.5");
}

TEST(TextUtilities, TrimSpaceAndHexDigits)
{
    const struct {
        const char* text;
        const char* trimmed;
    } trims[] = {{"", ""}, {" \t\r\n", ""}, {"  a b \r\n", "a b"}, {"\va\f", "a"}, {"x", "x"}};
    for (const auto& t : trims)
        EXPECT_EQ(TrimSpace(t.text), t.trimmed) << '"' << t.text << '"';
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // These are the neighbours of each accepted range: '/' and ':' flank '0'-'9', '@' and '`' come
    // just before 'A' and 'a', and 'g' and 'G' come just after 'f' and 'F'.
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'})
        EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
}

} // namespace
} // namespace GAME
