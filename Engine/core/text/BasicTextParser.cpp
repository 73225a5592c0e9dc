/*
 * Splits narrow or UTF-16 text into tokens, passing blanks and comments, counting lines, and
 * obeying the conditional keywords (kIfdef, kIfndef, kElse, kEndif) against symbols given to
 * DefineSymbol. NextToken lets HandleConditional consume any keyword at a '#', then reads one
 * token with ReadRawToken: a quoted string, one punctuation mark or a run of non-delimiters.
 * SkipBlock passes the untaken part of a conditional, and openBlocks_ counts taken blocks still
 * waiting for their end.
 */
#include "core/text/BasicTextParser.h"

#include "core/text/TextUtilities.h"

#include <algorithm>

namespace GAME {

namespace {

template <class CharT>
const CharT* KeywordText(int index)
{
    // if constexpr keeps the other character type's table call from being instantiated for this
    // CharT.
    if constexpr (sizeof(CharT) == 1)
        return GetPreprocessorKeyword(index);
    else
        return GetPreprocessorKeywordWide(index);
}

template <class CharT>
unsigned int KeywordLength(int index)
{
    const CharT* text = KeywordText<CharT>(index);
    unsigned int length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

template <class CharT>
bool IsBlank(CharT c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

template <class CharT>
BasicTextParser<CharT>::BasicTextParser(const CharT* text, unsigned int length, bool stripQuotes)
    : stripQuotes_(stripQuotes), text_(text), length_(text != nullptr ? length : 0)
{
}

template <class CharT>
void BasicTextParser<CharT>::DefineSymbol(const String& symbol)
{
    definedSymbols_.push_back(symbol);
}

template <class CharT>
bool BasicTextParser<CharT>::IsPunctuation(CharT c)
{
    // ASCII only, so that neither the locale nor a byte above 0x7F changes the answer.
    const bool punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                             (c >= 0x7B && c <= 0x7E);
    // '-', '.' and '_' count as word characters, so "-1.5" and "my_file.txt" are single tokens.
    return punctuation && c != '-' && c != '.' && c != '_';
}

template <class CharT>
bool BasicTextParser<CharT>::IsDelimiter(CharT c)
{
    return IsBlank(c) || IsPunctuation(c);
}

template <class CharT>
bool BasicTextParser<CharT>::LooksAt(CharT first, CharT second) const
{
    // Both characters are range-checked, so a '/' at the very end is not read as a comment start.
    return cursor_ + 1 < length_ && text_[cursor_] == first && text_[cursor_ + 1] == second;
}

template <class CharT>
bool BasicTextParser<CharT>::PassBlockComment()
{
    bool lineBreak = false;
    // Steps past the opening mark; returns whether the comment held a line break, and an unclosed
    // comment runs to the end of text.
    cursor_ += 2;
    while (HasMore()) {
        if (LooksAt('*', '/')) {
            cursor_ += 2;
            return lineBreak;
        }
        if (text_[cursor_] == '\n') {
            ++line_;
            lineBreak = true;
        }
        ++cursor_;
    }
    return lineBreak;
}

template <class CharT>
void BasicTextParser<CharT>::SkipBlankAndComments()
{
    while (HasMore()) {
        const CharT c = text_[cursor_];
        if (c == '\n') {
            ++line_;
            ++cursor_;
        } else if (IsBlank(c)) {
            ++cursor_;
        } else if (LooksAt('/', '/')) {
            while (HasMore() && text_[cursor_] != '\n')
                ++cursor_;
        } else if (LooksAt('/', '*')) {
            PassBlockComment();
        } else {
            return;
        }
    }
}

template <class CharT>
bool BasicTextParser<CharT>::AtEnd()
{
    SkipBlankAndComments();
    return !HasMore();
}

template <class CharT>
typename BasicTextParser<CharT>::String BasicTextParser<CharT>::ReadRawToken()
{
    SkipBlankAndComments();
    if (!HasMore())
        return {};
    const unsigned int start = cursor_;
    const CharT c = text_[cursor_];
    if (c == '"') {
        ++cursor_;
        while (HasMore() && text_[cursor_] != '"') {
            if (text_[cursor_] == '\n')
                ++line_;
            ++cursor_;
        }
        const unsigned int end = cursor_;
        const bool closed = HasMore();
        if (closed)
            ++cursor_;
        // Stripping keeps the text between the quotes; an unclosed quote runs to the end of text
        // and loses only its opening quote.
        if (stripQuotes_)
            return String(text_ + start + 1, end - start - 1);
        return String(text_ + start, cursor_ - start);
    }
    if (IsPunctuation(c)) {
        ++cursor_;
        return String(1, c);
    }
    while (HasMore() && !IsDelimiter(text_[cursor_]))
        ++cursor_;
    return String(text_ + start, cursor_ - start);
}

template <class CharT>
typename BasicTextParser<CharT>::Keyword BasicTextParser<CharT>::MatchKeyword() const
{
    for (int k = 0; k < 4; ++k) {
        const CharT* keyword = KeywordText<CharT>(k);
        const unsigned int length = KeywordLength<CharT>(k);
        // Callers reach here only at a '#' they checked with HasMore, so the unsigned difference
        // does not wrap and the compare stays inside the text.
        if (length_ - cursor_ < length || !std::equal(keyword, keyword + length, text_ + cursor_))
            continue;
        // "#ifdefined" is not "#ifdef".
        const unsigned int after = cursor_ + length;
        if (after < length_ && !IsDelimiter(text_[after]))
            continue;
        return static_cast<Keyword>(k);
    }
    return kNoKeyword;
}

template <class CharT>
typename BasicTextParser<CharT>::Keyword BasicTextParser<CharT>::SkipBlock(bool stopAtElse)
{
    // depth counts conditionals opened inside the skipped part, so their own else and end keywords
    // are passed; only those at depth 0 end the skip.
    int depth = 0;
    for (;;) {
        SkipBlankAndComments();
        if (!HasMore())
            return kNoKeyword;
        if (text_[cursor_] == '#') {
            const Keyword keyword = MatchKeyword();
            if (keyword != kNoKeyword) {
                cursor_ += KeywordLength<CharT>(keyword);
                if (keyword == kIfdef || keyword == kIfndef) {
                    ++depth;
                } else if (keyword == kEndif) {
                    if (depth == 0)
                        return kEndif;
                    --depth;
                } else if (depth == 0 && stopAtElse) {
                    return kElse;
                }
                continue;
            }
        }
        // Other text is consumed a token at a time, so a quoted string holding keyword text is not
        // matched.
        ReadRawToken();
    }
}

template <class CharT>
bool BasicTextParser<CharT>::HandleConditional()
{
    const Keyword keyword = MatchKeyword();
    if (keyword == kNoKeyword)
        return false;
    cursor_ += KeywordLength<CharT>(keyword);
    switch (keyword) {
    case kIfdef:
    case kIfndef: {
        const String symbol = ReadRawToken();
        const bool defined = std::find(definedSymbols_.begin(), definedSymbols_.end(), symbol) != definedSymbols_.end();
        // The block stays open when its condition holds or SkipBlock stopped at its else part;
        // otherwise nothing is left open.
        if (defined == (keyword == kIfdef) || SkipBlock(true) == kElse)
            ++openBlocks_;
        break;
    }
    case kElse:
        // The block's own part was taken: its #else part is passed.
        SkipBlock(false);
        // Reaching the else of a taken part skips up to the matching end keyword, which closes the
        // block.
        if (openBlocks_ > 0)
            --openBlocks_;
        break;
    case kEndif:
        if (openBlocks_ > 0)
            --openBlocks_;
        else
            cursor_ = length_;
        break;
    case kNoKeyword:
        break;
    }
    return true;
}

template <class CharT>
typename BasicTextParser<CharT>::String BasicTextParser<CharT>::NextToken()
{
    for (;;) {
        SkipBlankAndComments();
        if (!HasMore())
            return {};
        // Conditional keywords are never returned as tokens; a '#' matching none becomes a
        // one-character token.
        if (text_[cursor_] == '#' && HandleConditional())
            continue;
        tokenLine_ = line_;
        ++tokenCount_;
        return ReadRawToken();
    }
}

template <class CharT>
typename BasicTextParser<CharT>::String BasicTextParser<CharT>::GetLine()
{
    SkipBlankAndComments();
    String line;
    while (HasMore()) {
        const CharT c = text_[cursor_];
        if (c == '\n') {
            ++cursor_;
            ++line_;
            break;
        }
        // Carriage returns are dropped, so CRLF text gives the same lines as LF text.
        if (c == '\r') {
            ++cursor_;
        } else if (LooksAt('/', '/')) {
            while (HasMore() && text_[cursor_] != '\n')
                ++cursor_;
        } else if (LooksAt('/', '*')) {
            // A block comment holding a line break ends the line, whose count PassBlockComment
            // already advanced.
            if (PassBlockComment())
                break;
        } else {
            line += c;
            ++cursor_;
        }
    }
    return line;
}

template <class CharT>
typename BasicTextParser<CharT>::String BasicTextParser<CharT>::ReadDelimitedToken(CharT open, CharT close, bool strip)
{
    SkipBlankAndComments();
    if (!HasMore())
        return {};
    // Without the opening mark at the cursor, an ordinary token is read instead.
    if (open != 0 && text_[cursor_] != open)
        return NextToken();
    tokenLine_ = line_;
    ++tokenCount_;
    if (open != 0)
        ++cursor_;
    const unsigned int start = cursor_;
    while (HasMore() && text_[cursor_] != close) {
        if (text_[cursor_] == '\n')
            ++line_;
        ++cursor_;
    }
    String token(text_ + start, cursor_ - start);
    const bool closed = HasMore();
    if (closed)
        ++cursor_;
    if (!strip) {
        if (open != 0)
            token.insert(token.begin(), open);
        if (closed)
            token.push_back(close);
    }
    return token;
}

template class BasicTextParser<char>;
template class BasicTextParser<char16_t>;

} // namespace GAME
