/*
 * Checks that Utf16ToUtf8 and Utf8ToUtf16 invert each other on valid text, from the empty string
 * and plain ASCII up to a character outside the 16-bit range. It also checks that a lone surrogate
 * and each malformed UTF-8 sequence become U+FFFD instead of failing.
 */
#include "core/text/Unicode.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

TEST(Unicode, RoundTripsAndReplacesMalformedInput)
{
    const struct {
        std::u16string wide;
        std::string utf8;
    } roundTrips[] = {
        {u"", ""},
        {u"Kerravelon", "Kerravelon"},
        {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : roundTrips) {
        EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);
    }

    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd") << "lone surrogate";
    const struct {
        std::string utf8;
        std::u16string wide;
    } malformed[] = {
        {"\xc3", u"\ufffd"},             // cut short
        {"\xc0\xaf", u"\ufffd"},         // overlong
        {"a\xffz", u"a\ufffdz"},         // invalid lead byte
        {"\xed\xa0\x80", u"\ufffd"},     // encoded surrogate
        {"\xe2\x28\xa1", u"\ufffd(\ufffd"},
    };
    // In the last case 0xE2 opens a three-byte sequence that 0x28 cannot continue, so the lead
    // byte becomes one U+FFFD, '(' survives, and the stray 0xA1 becomes a second U+FFFD.
    for (const auto& c : malformed)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);
}

} // namespace
} // namespace GAME
