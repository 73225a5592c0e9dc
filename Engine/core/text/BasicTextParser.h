#pragma once

#include "core/EngineApi.h"

#include <string>
#include <vector>

namespace GAME {

// Splits text into tokens and lines. Skips white space, "//" and "/* */" comments, and honours
// the conditionals #ifdef, #ifndef, #else and #endif against the symbols its owner defines. Used
// over 8-bit text (record files, option files) and 16-bit text (localized text).
//
// Tokens: a quoted run "..." (one token, white space included), one punctuation character, or a
// word running up to the first delimiter. An #endif with no open block ends the text.
//
// The parser reads the caller's text in place and never past `length`; the text must outlive
// it. One thread at a time.
template <class CharT>
class GAME_API BasicTextParser {
public:
    using String = std::basic_string<CharT>;

    BasicTextParser(const CharT* text, unsigned int length, bool stripQuotes = false);

    // Adds a symbol that #ifdef finds.
    void DefineSymbol(const String& symbol);

    // The next token; empty at the end of the text.
    String NextToken();
    // The rest of the current line without its comments and '\r'; blank lines before it are
    // passed. Empty at the end of the text.
    String GetLine();
    // When the text continues with `open` (or `open` is 0), everything through the next `close`,
    // with or without the two delimiters; otherwise the next token.
    String ReadDelimitedToken(CharT open, CharT close, bool strip);

    // Passes white space and comments; true when nothing is left.
    bool AtEnd();

    int GetLineNumber() const { return line_; }
    int GetTokenLine() const { return tokenLine_; }
    int GetTokenCount() const { return tokenCount_; }

    // ASCII punctuation except '-', '.' and '_', which belong to words.
    static bool IsPunctuation(CharT c);
    // White space or such punctuation.
    static bool IsDelimiter(CharT c);

private:
    enum Keyword { kIfdef = 0, kIfndef = 1, kEndif = 2, kElse = 3, kNoKeyword = -1 };

    bool HasMore() const { return cursor_ < length_; }
    bool LooksAt(CharT first, CharT second) const;
    void SkipBlankAndComments();
    // Passes a block comment whose "/*" is at the cursor; true when it held a line break.
    bool PassBlockComment();
    String ReadRawToken();
    Keyword MatchKeyword() const;
    // At a '#': acts on a conditional and returns true, or returns false when the '#' starts
    // no conditional (it is then an ordinary punctuation token).
    bool HandleConditional();
    // Passes a block whose condition failed, up to the #else (when `stopAtElse`) or the #endif
    // of its own level, which it consumes. Returns which of the two ended it.
    Keyword SkipBlock(bool stopAtElse);

    std::vector<String> definedSymbols_;
    int tokenCount_ = 0;
    bool stripQuotes_;
    const CharT* text_;
    unsigned int length_;
    unsigned int cursor_ = 0;
    int line_ = 1;
    int tokenLine_ = 0;
    int openBlocks_ = 0;
};

extern template class BasicTextParser<char>;
extern template class BasicTextParser<char16_t>;

} // namespace GAME
