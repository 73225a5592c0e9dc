/*
 * Checks how LocalizationManager fills %-tokens in localized text from LocalizeArgument lists, and
 * how StringParam and FloatParam read integers, gender tags and format tokens on their own. Before
 * each test the fixture adds a fixed set of gendered tags to the manager singleton, and after each
 * test it destroys the singleton, so every test starts from the same map. Fill stores each text
 * under a new tag and localizes it, so table-driven cases run the whole path from tag lookup to
 * token replacement. The TestEngine member collects log messages that some tests search for.
 */
#include "data/localization/FloatParam.h"
#include "data/localization/InternalParam.h"
#include "data/localization/LocalizationManager.h"
#include "data/localization/StringParam.h"

#include "core/text/Unicode.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TestEngine;

class LocalizedParameterTest : public ::testing::Test {
protected:
    // Tag errors are switched off before the lines are added. The tags cover single gender codes,
    // a tag with no gender, choice strings with and without a neuter form, one with no brackets at
    // all, and two with a '[' left open; the gender cases below rely on each of them.
    void SetUp() override
    {
        manager = LocalizationManager::Instance();
        manager->ShowTagErrors(false);
        const char16_t* const lines[] = {
            u"tagSword=[fs] Sword",   u"tagBow=Bow",       u"tagAxes=[fp]Axes",
            u"tagShield=[ms]Shield",  u"tagAlpha=Alpha",   u"tagPossessive=[ms]his [fs]her [np]their",
            u"tagNoNeuter=[ms]his [fs]her", u"tagPlain=its",   u"tagOpen=[ms]his [fs",
            u"tagSwordOpen=[fs Sword",
        };
        for (const char16_t* line : lines)
            manager->AddTagToMap(std::u16string(line), "test", false);
    }
    void TearDown() override { LocalizationManager::Destroy(); }

    // Localizes `text` (stored under a fresh tag) with the arguments.
    std::u16string Fill(const std::u16string& text, std::vector<LocalizeArgument> arguments)
    {
        // Each call takes a new tag name (case0, case1, ...), so no text overwrites an earlier one
        // in the map. The counter lives in the fixture, which gtest creates anew for each test.
        const std::string tag = "case" + std::to_string(next++);
        manager->AddTagToMap(Utf8ToUtf16(tag) + u"=" + text, "test", false);
        return manager->LocalizeArguments(tag.c_str(), arguments);
    }

    // Holds logged messages; the mismatch and bad-token tests clear it before each case and then
    // search it.
    TestEngine engine;
    LocalizationManager* manager = nullptr;
    int next = 0;
};

struct FillCase {
    const char16_t* text;
    std::vector<LocalizeArgument> arguments;
    const char16_t* expected;
};

TEST_F(LocalizedParameterTest, TokensAreFilledFromTheArguments)
{
    // The digits after the type letter pick an argument by position, so one argument may fill
    // several tokens and unused ones are skipped. %+ adds a sign only to positive values, '.' with
    // no digits means zero decimals, and a bare %f shows three. An over-long precision is cut to
    // nine digits. An empty %s argument yields nothing, and the empty brackets and extra blanks it
    // leaves are removed, so '%s0 (%s1)' with 'Alpha' and '' becomes 'Alpha '.
    const FillCase cases[] = {
        {u"Deal %d0 damage", {25}, u"Deal 25 damage"},
        {u"Deal %+d0 damage", {25}, u"Deal +25 damage"},
        {u"Deal %+d0 damage", {-3}, u"Deal -3 damage"},
        {u"Deal %+d0 damage", {0}, u"Deal 0 damage"},
        {u"%f0", {1.5}, u"1.500"},
        {u"%.1f0", {2.5}, u"2.5"},
        {u"%.f0", {2.0}, u"2"},
        {u"%+.2f0", {1.0f}, u"+1.00"},
        {u"%+.2f0", {-0.25}, u"-0.25"},
        {u"%.0f0 and %.0f1", {2.5, 3.5}, u"2 and 4"}, // halves round to even, as printf does
        {u"%f0", {7}, u"7.000"},                     // integers fill numbers too
        {u"%t0 says hi", {u"Bob"}, u"Bob says hi"},
        {u"%s0!", {"tagAlpha"}, u"Alpha!"},
        {u"Got %s0", {"tagSword"}, u"Got Sword"}, // the gender tag is not shown
        {u"%s0 (%s1)", {"tagAlpha", ""}, u"Alpha "},
        {u"%s1 then %s0", {"tagAlpha", "tagBow"}, u"Bow then Alpha"},
        {u"%s0 and %s0", {"tagBow"}, u"Bow and Bow"},
        {u"%s0 %d2", {"tagBow", 99, 7}, u"Bow 7"}, // position 1 is not used
        {u"100%", {}, u"100%"},
        {u"50% off", {}, u"50% off"},
        {u"%% %d0", {5}, u"%% 5"}, // there is no escape for "%"
        {u"a  b   () c", {}, u"a b c"},
        {u"((%s0)) x", {""}, u" x"},
        {u"%s-1", {"tagAlpha"}, u"Alpha-1"}, // positions are digits only
        {u"%.99999f0", {1.0}, u"1.000000000"},
    };
    for (const FillCase& c : cases)
        EXPECT_EQ(Fill(c.text, c.arguments), c.expected) << Utf16ToUtf8(c.text);
}

// "%<dependency>a<position>": the alternative for the gender of the string at the dependency.
TEST_F(LocalizedParameterTest, GenderChoicesFollowTheirString)
{
    // The gender tag of the dependency's string picks the bracketed alternative with the same
    // code. A string with no tag takes the masculine one, and a choice string with no brackets is
    // used as it is. There is no fallback from plural to singular: '[fp]' Axes finds nothing in
    // '[ms]his [fs]her', so the whole choice string is shown with an error note. A dependency with
    // no argument puts a note in front instead.
    const FillCase cases[] = {
        {u"%s0: %0a1", {"tagSword", "tagPossessive"}, u"Sword: her"},
        {u"%s0: %0a1", {"tagShield", "tagPossessive"}, u"Shield: his"},
        {u"%s0: %0a1", {"tagBow", "tagPossessive"}, u"Bow: his"}, // no gender counts as masculine
        {u"%s0: %0a1", {"tagAxes", "tagNoNeuter"}, u"Axes: [ms]his [fs]her - Gender not found."},
        {u"%s0: %0a1", {"tagSword", "tagPlain"}, u"Sword: its"},
        {u"%t0: %0a1", {u"[fs]Lance", "tagPossessive"}, u"[fs]Lance: his"}, // texts have no gender
        {u"%s0: %3a1", {"tagSword", "tagPossessive"}, u"Sword: Invalid Dependency..[ms]his [fs]her [np]their"},
        {u"%s0: %0a1", {"tagSword", ""}, u"Sword: "},
        // A "[" without its "]" ends the search instead of starting it over.
        {u"%s0: %0a1", {"tagSword", "tagOpen"}, u"Sword: [ms]his [fs - Gender not found."},
        {u"%s0: %0a1", {"tagSwordOpen", "tagPossessive"}, u"[fs Sword: his"},
    };
    for (const FillCase& c : cases)
        EXPECT_EQ(Fill(c.text, c.arguments), c.expected) << Utf16ToUtf8(c.text);
}

// The text comes from game and mod data: it never decides how an argument is read.
TEST_F(LocalizedParameterTest, MissingOrMismatchedArgumentsGiveEmptyValues)
{
    // Each row either points past the arguments or gives the token a kind that differs from the
    // argument at its position. The token becomes empty, the brackets show that no text is left,
    // and the message is logged.
    const FillCase cases[] = {
        {u"[%d1]", {5}, u"[]"},
        {u"[%d0]", {"tagBow"}, u"[]"},
        {u"[%d0]", {2.5}, u"[]"},
        {u"[%s0]", {7}, u"[]"},
        {u"[%t0]", {"tagBow"}, u"[]"},
        {u"[%f0]", {u"text"}, u"[]"},
        {u"[%0a0]", {3}, u"[]"},
    };
    for (const FillCase& c : cases) {
        engine.ClearMessages();
        EXPECT_EQ(Fill(c.text, c.arguments), c.expected) << Utf16ToUtf8(c.text);
        EXPECT_TRUE(engine.Logged("has no argument of the right kind")) << Utf16ToUtf8(c.text);
    }
}

TEST_F(LocalizedParameterTest, BadTokensEndTheSearch)
{
    // Builds '%d0 ' through '%d31 ' and then a 33rd token '%d0 ', with 32 integer arguments 0 to
    // 31; filled is the text expected for the first 32 tokens.
    std::u16string manyTokens;
    std::vector<LocalizeArgument> manyArguments;
    for (int i = 0; i < 33; ++i) {
        manyTokens += u"%d" + Utf8ToUtf16(std::to_string(i % 32)) + u" ";
        if (i < 32)
            manyArguments.emplace_back(i);
    }
    std::u16string filled;
    for (int i = 0; i < 32; ++i)
        filled += Utf8ToUtf16(std::to_string(i)) + u" ";

    // A flag or precision on a kind that does not take it, a width, or a position above 31 is a
    // bad token. Filling stops there: earlier tokens are filled, and the bad token and every later
    // one stay as written, as '%d0 %.2d1 %d2' becoming '1 %.2d1 %d2' shows.
    const FillCase cases[] = {
        {u"%+s0 then %d1", {"tagBow", 1}, u"%+s0 then %d1"},
        {u"%d0 %.2d1 %d2", {1, 2, 3}, u"1 %.2d1 %d2"},
        {u"%5s0", {"tagBow"}, u"%5s0"},
        {u"%s32 %s31", {"tagBow"}, u"%s32 %s31"}, // positions run to 31
    };
    for (const FillCase& c : cases) {
        engine.ClearMessages();
        EXPECT_EQ(Fill(c.text, c.arguments), c.expected) << Utf16ToUtf8(c.text);
        EXPECT_TRUE(engine.Logged("LocalizationManager::FindParamTypes encountered a bad token."));
    }
    // One text holds 32 tokens; the 33rd stays as written.
    EXPECT_EQ(Fill(manyTokens, manyArguments), filled + u"%d0 ");
}

TEST(InternalParam, ReadIntReadsDigitsOnly)
{
    // ReadInt reads decimal digits from the start index and moves the position past them. With no
    // digit at the start it returns 0 and leaves the position as it was, so a sign or a blank is
    // never read. A run too long for the limit gives kReadIntLimit but still uses up all 14
    // digits.
    const struct {
        const char16_t* text;
        unsigned int start;
        int value;
        unsigned int end;
    } cases[] = {
        {u"s12x", 1, 12, 3}, {u"sx", 1, 0, 1}, {u"s-1", 1, 0, 1}, {u"s 5", 1, 0, 1},
        {u"s7", 1, 7, 2},    {u"s", 1, 0, 1},  {u"99999999999999", 0, InternalParam::kReadIntLimit, 14},
    };
    for (const auto& c : cases) {
        unsigned int position = c.start;
        EXPECT_EQ(InternalParam::ReadInt(c.text, position), c.value) << Utf16ToUtf8(c.text);
        EXPECT_EQ(position, c.end) << Utf16ToUtf8(c.text);
    }
}

TEST(InternalParam, GenderTags)
{
    // StringToGender reads a bracketed code only at the very start of the text and writes the
    // index after the ']'. An unknown code or '[]' gives GENDER_NONE but still moves the position,
    // and letters after a known code ('[fsx]') are accepted. Text that does not start with '[', or
    // that has no ']', leaves the position at the 99 it started with.
    const struct {
        const char16_t* text;
        InternalParam::Gender gender;
        unsigned int position; // 99: not written
    } cases[] = {
        {u"[ms]x", InternalParam::MASCULINE_SINGULAR, 4},
        {u"[mp]", InternalParam::MASCULINE_PLURAL, 4},
        {u"[fs] y", InternalParam::FEMININE_SINGULAR, 4},
        {u"[fp]", InternalParam::FEMININE_PLURAL, 4},
        {u"[ns]", InternalParam::NEUTER_SINGULAR, 4},
        {u"[np]", InternalParam::NEUTER_PLURAL, 4},
        {u"[xx]z", InternalParam::GENDER_NONE, 4},
        {u"[fsx]", InternalParam::FEMININE_SINGULAR, 5},
        {u"[]", InternalParam::GENDER_NONE, 2},
        {u"x[ms]", InternalParam::GENDER_NONE, 99},
        {u"[fs", InternalParam::GENDER_NONE, 99},
        {u"", InternalParam::GENDER_NONE, 99},
    };
    StringParam param;
    for (const auto& c : cases) {
        unsigned int position = 99;
        EXPECT_EQ(param.StringToGender(c.text, position), c.gender) << Utf16ToUtf8(c.text);
        EXPECT_EQ(position, c.position) << Utf16ToUtf8(c.text);
    }
}

TEST(InternalParam, StringsDropTheirGenderTag)
{
    // A known tag is stripped together with the blanks after it, and its gender is kept; an
    // unknown tag leaves the text whole. An integer, which is not a string param's kind, leaves
    // the previous text, and Reset clears it.
    StringParam param;
    param.Init();
    param.Set(std::u16string(u"[np]   Boots"));
    EXPECT_EQ(param.GetString(), u"Boots");
    EXPECT_EQ(param.GetGender(), InternalParam::NEUTER_PLURAL);
    param.Set(std::u16string(u"[zz] Thing"));
    EXPECT_EQ(param.GetString(), u"[zz] Thing");
    EXPECT_EQ(param.GetGender(), InternalParam::GENDER_NONE);
    param.Set(42); // not this kind's value
    EXPECT_EQ(param.GetString(), u"[zz] Thing");
    param.Reset();
    EXPECT_EQ(param.GetString(), u"");
}

TEST(InternalParam, TokensSetTheirEnd)
{
    // ParseToken starts at the character after '%' and reads an optional '+', then an optional '.'
    // with digits, then 'f'. The end is set even when parsing fails, one past the character where
    // reading stopped: for '%.+f' the '+' at index 2 fails, so the end is 3. The formatted 1.5
    // then shows the parsed sign and precision, with '%+.0f' giving '+2'.
    const struct {
        const char16_t* text;
        bool parsed;
        unsigned int end;
        const char16_t* shown; // 1.5 formatted
    } cases[] = {
        {u"%f", true, 2, u"1.500"},   {u"%+f", true, 3, u"+1.500"}, {u"%.2f", true, 4, u"1.50"},
        {u"%+.0f", true, 5, u"+2"},   {u"%.f", true, 3, u"2"},      {u"%d", false, 2, nullptr},
        {u"%.+f", false, 3, nullptr}, {u"%", false, 2, nullptr},
    };
    for (const auto& c : cases) {
        FloatParam param;
        param.Init();
        EXPECT_EQ(param.ParseToken(c.text, 1), c.parsed) << Utf16ToUtf8(c.text);
        EXPECT_EQ(param.GetEndPos(), c.end) << Utf16ToUtf8(c.text);
        if (c.shown != nullptr) {
            param.Set(1.5f);
            EXPECT_EQ(param.GetString(), c.shown) << Utf16ToUtf8(c.text);
        }
    }
}

} // namespace
} // namespace GAME
