/*
 * Tests for BasicTextParser over char and char16_t text. The parser splits text into tokens at
 * whitespace and commas, and it makes each punctuation mark a token of its own. It keeps quoted
 * strings whole, with the quotes stripped only on request, and it skips line and block comments.
 * It resolves #ifdef, #ifndef, #else and #endif against symbols given with DefineSymbol. It also
 * reads whole lines, delimited spans, and the line number of each token. Most cases are table rows
 * that run through the Tokens helper.
 */
#include "core/text/BasicTextParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// Defines every symbol before the first token, so conditionals at the very start of the text
// already see them, then reads with NextToken until AtEnd.
std::vector<std::string> Tokens(const std::string& text, bool stripQuotes = false,
                                const std::vector<std::string>& symbols = {})
{
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()), stripQuotes);
    for (const std::string& symbol : symbols)
        parser.DefineSymbol(symbol);
    std::vector<std::string> tokens;
    while (!parser.AtEnd()) {
        std::string token = parser.NextToken();
        // An empty token at the end is what is left after trailing whitespace, a comment or a
        // skipped branch; dropping it lets "a\r\nb\r\n" and "#ifdef X never closed" expect no
        // extra entry, while an empty token in mid-text would still be kept.
        if (token.empty() && parser.AtEnd())
            break;
        tokens.push_back(token);
    }
    return tokens;
}

using List = std::vector<std::string>;

TEST(BasicTextParser, Tokens)
{
    // Per the rows: '-', '.' and '_' join a word, a lone '/' is punctuation, an unclosed quote or
    // block comment runs to the end, and a stray #endif ends the text. A '#' not followed by
    // exactly ifdef or ifndef is a plain token, and directives inside comments or quotes do not
    // close a skipped branch.
    const struct {
        const char* text;
        bool strip;
        List symbols;
        List tokens;
    } cases[] = {
        {"alpha  beta\tgamma", false, {}, {"alpha", "beta", "gamma"}},
        {"a=b,c;", false, {}, {"a", "=", "b", ",", "c", ";"}},
        {"x-1.5_y", false, {}, {"x-1.5_y"}},
        {"\"hello  world\" x", false, {}, {"\"hello  world\"", "x"}},
        {"\"hello  world\" x", true, {}, {"hello  world", "x"}},
        {"\"unterminated", false, {}, {"\"unterminated"}},
        {"\"unterminated", true, {}, {"unterminated"}},
        {"a // to the end\n b /* spans \n lines */ c", false, {}, {"a", "b", "c"}},
        {"a\r\nb\r\n", false, {}, {"a", "b"}},
        {"a /* never closed", false, {}, {"a"}},
        {"a/b", false, {}, {"a", "/", "b"}},
        {"caf\xc3\xa9;x", false, {}, {"caf\xc3\xa9", ";", "x"}},
        // Conditionals.
        {"#ifdef X a #else b #endif c", false, {"X"}, {"a", "c"}},
        {"#ifdef X a #else b #endif c", false, {}, {"b", "c"}},
        {"#ifndef X a #endif b", false, {}, {"a", "b"}},
        {"#ifndef X a #endif b", false, {"X"}, {"b"}},
        {"#ifdef A #ifdef B x #else y #endif #else z #endif w", false, {"A", "B"}, {"x", "w"}},
        {"#ifdef A #ifdef B x #else y #endif #else z #endif w", false, {"A"}, {"y", "w"}},
        {"#ifdef A #ifdef B x #else y #endif #else z #endif w", false, {}, {"z", "w"}},
        {"#ifdef A // #endif in a comment\n x #endif y", false, {}, {"y"}},
        {"#ifdef A \"#endif\" x #endif y", false, {}, {"y"}},
        {"a #endif b", false, {}, {"a"}},
        {"#ifdef", false, {}, {}},
        {"#ifdef X never closed", false, {}, {}},
        {"#", false, {}, {"#"}},
        {"#foo", false, {}, {"#", "foo"}},
        {"#ifdefined x", false, {}, {"#", "ifdefined", "x"}},
    };
    // Streams the row's text after a failure so the failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.text, c.strip, c.symbols), c.tokens) << c.text;
}

TEST(BasicTextParser, CountsLinesOfTokens)
{
    const std::string text = "a\n\nb // x\n/* \n */ c \"q\nq\" d";
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    std::vector<int> lines;
    while (!parser.AtEnd()) {
        parser.NextToken();
        lines.push_back(parser.GetTokenLine());
    }
    EXPECT_EQ(lines, (std::vector<int>{1, 3, 5, 5, 6}));
    EXPECT_EQ(parser.GetTokenCount(), 5);
    EXPECT_EQ(parser.GetLineNumber(), 6);
}

// GetLine trims leading blanks but keeps trailing ones ("first line "). It drops '\r' and blank
// lines, and removes a comment in place, which is why "second  end" has two spaces. Text after a
// block comment's close starts a new line ("rest").
TEST(BasicTextParser, LinesDropCommentsAndCarriageReturns)
{
    const std::string text =
        "  first line // comment\r\n\n second /* inline */ end\nthird /* spans\n lines */ rest\r\n";
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    List lines;
    while (!parser.AtEnd())
        lines.push_back(parser.GetLine());
    EXPECT_EQ(lines, (List{"first line ", "second  end", "third ", "rest"}));
    // Once the text is used up, GetLine keeps returning an empty string.
    EXPECT_EQ(parser.GetLine(), "");
}

TEST(BasicTextParser, DelimitedTokens)
{
    // A zero opening character reads straight up to the closing one. When the text does not begin
    // with the opening character, an ordinary token is read instead ("word"). An unclosed span
    // runs to the end, and "//" inside a span is not a comment.
    const struct {
        const char* text;
        char open;
        char close;
        bool strip;
        const char* token;
        const char* next;
    } cases[] = {
        {", a; b ,next", ',', ',', true, " a; b ", "next"},
        {", a; b ,next", ',', ',', false, ", a; b ,", "next"},
        {"(1 2 3) x", '(', ')', true, "1 2 3", "x"},
        {"word (x)", '(', ')', true, "word", "("},
        {"(1 2", '(', ')', false, "(1 2", ""},
        {"(1 2", '(', ')', true, "1 2", ""},
        {"abc;def", 0, ';', true, "abc", "def"},
        {"abc;def", 0, ';', false, "abc;", "def"},
        {",,after", ',', ',', true, "", "after"},
        {", http://host/x ,y", ',', ',', true, " http://host/x ", "y"},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
        EXPECT_EQ(parser.ReadDelimitedToken(c.open, c.close, c.strip), c.token) << c.text;
        EXPECT_EQ(parser.NextToken(), c.next) << c.text;
    }
}

TEST(BasicTextParser, CharacterClasses)
{
    // '#', '"' and the brackets count as punctuation; '-', '.', '_', letters, digits, space and
    // bytes of 0x80 and above do not.
    for (const char c : {',', '=', '#', '"', '(', ';', '/', '\\', '{', '~'})
        EXPECT_TRUE(BasicTextParser<char>::IsPunctuation(c)) << c;
    for (const char c : {'-', '.', '_', 'a', 'Z', '0', ' ', '\xe9', '\x80'})
        EXPECT_FALSE(BasicTextParser<char>::IsPunctuation(c)) << int(c);
    // Only whitespace and the comma are delimiters here.
    for (const char c : {' ', '\t', '\n', '\r', ','})
        EXPECT_TRUE(BasicTextParser<char>::IsDelimiter(c)) << int(c);
    for (const char c : {'a', '-', '\xe9'})
        EXPECT_FALSE(BasicTextParser<char>::IsDelimiter(c)) << int(c);
}

TEST(BasicTextParser, WideText)
{
    const std::u16string text = u"a \"b c\" #ifdef X d #else e #endif \u00e9t\u00e9";
    // Quote stripping is on, so "b c" loses its quotes; X is undefined, so the #else branch gives
    // "e", and non-ASCII letters stay inside a token.
    BasicTextParser<char16_t> parser(text.data(), static_cast<unsigned int>(text.size()), true);
    std::vector<std::u16string> tokens;
    while (!parser.AtEnd())
        tokens.push_back(parser.NextToken());
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"a", u"b c", u"e", u"\u00e9t\u00e9"}));
}

TEST(BasicTextParser, NullTextIsEmpty)
{
    // A null text with a nonzero length reads as empty: AtEnd holds from the start, and both
    // readers return empty strings.
    BasicTextParser<char> parser(nullptr, 100);
    EXPECT_TRUE(parser.AtEnd());
    EXPECT_EQ(parser.NextToken(), "");
    EXPECT_EQ(parser.GetLine(), "");
}

} // namespace
} // namespace GAME
