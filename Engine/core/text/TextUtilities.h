#pragma once

#include "core/EngineApi.h"

#include <string>
#include <string_view>

namespace GAME {

// Small text helpers shared by the parsers and writers of records, options and levels. Numbers
// are read and written in the C locale whatever locale the host set. Any thread.

// Replaces every '/' by '\\'.
GAME_API void ConvertToBackslashes(std::string& path);

// The part after the last '/' and then after the last '\\'; with `removeExtension`, also without
// the text from the last '.' on.
GAME_API std::string GetFileNameFromPath(const std::string& path, bool removeExtension);

GAME_API std::string IntToString(int value);

// Shortest of fixed and exponent notation with `digits` significant digits, as "%.*g" prints.
GAME_API std::string FloatToString(float value, int digits = 6);

// "%f": six digits after the point.
GAME_API std::string FloatToFixedString(double value);

// The conditional keywords of text files: 0 "#ifdef", 1 "#ifndef", 2 "#endif", 3 "#else".
// Null for any other index.
GAME_API const char* GetPreprocessorKeyword(int index);
GAME_API const char16_t* GetPreprocessorKeywordWide(int index);

// Number scanning as " %d " and " %f " scan: leading white space, then the longest prefix that
// is a number; the rest of the text is ignored. False when no number starts there. Integers
// beyond the int range clamp to it; floats beyond the float range do not scan.
GAME_API bool ScanInt(std::string_view text, int& value);
GAME_API bool ScanFloat(std::string_view text, float& value);

// As atoi and atof: the scanned number, 0 when there is none.
GAME_API int TextToInt(std::string_view text);
GAME_API float TextToFloat(std::string_view text);

// White space of the C locale: ' ', '\t', '\n', '\v', '\f', '\r'.
constexpr bool IsSpaceCharacter(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text without white space (as IsSpaceCharacter) at either end.
GAME_API std::string_view TrimSpace(std::string_view text);

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace GAME
