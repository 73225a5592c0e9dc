/*
 * Tests for ConfigFile reading "key = value" lines from memory. kSettings mixes line and block
 * comments, CRLF endings, a repeated key, a quoted value, a line without '=', and a key with no
 * value. The tests check the raw values, the number of stored entries, and the typed getters. They
 * also check that outputs stay untouched when a key is absent, and that a second read does not
 * replace earlier values.
 */
#include "core/text/ConfigFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace GAME {
namespace {

const char kSettings[] =
    "// settings of a test\n"
    "fullscreen = true\n"
    "windowed = True\r\n"
    "resolution = 800 600\n"
    "single = 800\n"
    "noequals true\n"
    "resolution = 1 2\n"
    "/* a block\n"
    "broken = 1 */\n"
    "language = \"English (UK)\" extra words\n"
    "volume = 0.5 // half\n"
    "count = 12abc\n"
    "  spaced\t=\t 7  \n"
    "key=value\n"
    "Key = other\n"
    "\n"
    "negative = -3 -4\n"
    "lonely =\n";

class ConfigFileTest : public ::testing::Test {
protected:
    // The fixture loads a fresh config for each test; strlen leaves the terminating zero out of
    // the length.
    void SetUp() override { config.InitializeFromMemory(kSettings, std::strlen(kSettings)); }
    ConfigFile config;
};

TEST_F(ConfigFileTest, ValuesOfLines)
{
    const struct {
        const char* key;
        const char* value; // null: absent
    } cases[] = {
        {"fullscreen", "true"},
        {"windowed", "True"},
        {"resolution", "800 600"}, // the first line of a key wins
        {"single", "800"},
        {"noequals", nullptr},
        {"broken", nullptr},
        {"language", "English (UK) extra"}, // quotes stripped, tokens after the fourth dropped
        {"volume", "0.5"},
        {"spaced", "7"},
        {"key", "value"},
        {"Key", "other"}, // keys compare with case
        {"negative", "-3 -4"},
        {"lonely", nullptr},
        {"missing", nullptr},
    };
    for (const auto& c : cases) {
        const char* value = config.GetValue(c.key);
        if (c.value == nullptr)
            EXPECT_EQ(value, nullptr) << c.key;
        else
            EXPECT_STREQ(value, c.value) << c.key;
    }
    int entries = 0;
    for (auto it = config.Begin(); it != config.End(); ++it)
        ++entries;
    // The eleven entries are the keys in the table that have values; the repeated resolution key
    // is stored once.
    EXPECT_EQ(entries, 11);
}

TEST_F(ConfigFileTest, TypedQueries)
{
    bool flag = false;
    EXPECT_TRUE(config.GetValueAsBool("fullscreen", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(config.GetValueAsBool("windowed", flag));
    // The getter still returns true because the key exists; only its value is false.
    EXPECT_FALSE(flag) << "only the exact word true is true";

    int a = -1;
    int b = -1;
    EXPECT_TRUE(config.GetValueAsInt2("resolution", a, b));
    EXPECT_EQ(a, 800);
    EXPECT_EQ(b, 600);
    EXPECT_TRUE(config.GetValueAsInt2("negative", a, b));
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, -4);
    a = b = 5;
    // "single" holds one number, so the pair read fails and leaves both outputs at 5.
    EXPECT_FALSE(config.GetValueAsInt2("single", a, b));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 5);

    int count = 0;
    // Reading stops at the first non-digit, so "12abc" gives 12.
    EXPECT_TRUE(config.GetValueAsInt("count", count));
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(config.GetValueAsInt("language", count));
    EXPECT_EQ(count, 0) << "no digits read as 0, as atoi does";

    float volume = 0.0f;
    EXPECT_TRUE(config.GetValueAsReal("volume", volume));
    EXPECT_EQ(volume, 0.5f);

    std::string text;
    EXPECT_TRUE(config.GetValueAsStr("language", text));
    EXPECT_EQ(text, "English (UK) extra");
}

TEST_F(ConfigFileTest, AbsentKeysLeaveOutputsAlone)
{
    int number = 9;
    bool flag = true;
    float real = 2.5f;
    std::string text = "kept";
    int a = 1;
    int b = 2;
    EXPECT_FALSE(config.GetValueAsInt("missing", number));
    EXPECT_FALSE(config.GetValueAsBool("missing", flag));
    EXPECT_FALSE(config.GetValueAsReal("missing", real));
    EXPECT_FALSE(config.GetValueAsStr("missing", text));
    EXPECT_FALSE(config.GetValueAsInt2("missing", a, b));
    // A null key fails like a missing key.
    EXPECT_FALSE(config.GetValueAsInt(nullptr, number));
    EXPECT_EQ(number, 9);
    EXPECT_TRUE(flag);
    EXPECT_EQ(real, 2.5f);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST_F(ConfigFileTest, ALaterReadKeepsEarlierValues)
{
    const char more[] = "fullscreen = false\nextra = 1\n";
    // The second read adds "extra" but keeps fullscreen's first value.
    config.InitializeFromMemory(more, sizeof more - 1);
    EXPECT_STREQ(config.GetValue("fullscreen"), "true");
    EXPECT_STREQ(config.GetValue("extra"), "1");
}

} // namespace
} // namespace GAME
