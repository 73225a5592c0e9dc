/*
 * Text helpers that print and parse numbers through std::to_chars and std::from_chars, which
 * ignore the host locale, and that trim space or cut file names out of paths. ScanInt and
 * ScanFloat skip leading white space with SkipSpace and read only the leading number. TextToInt
 * and TextToFloat wrap them and give 0 on failure. TrimSpace returns a view into the caller's
 * text, valid only while that text lives.
 */
#include "core/text/TextUtilities.h"

#include <charconv>
#include <climits>
#include <limits>

namespace GAME {

namespace {

// Rows of 20 characters, as the text parsers expect them.
constexpr char kKeywords[4][20] = {"#ifdef", "#ifndef", "#endif", "#else"};
constexpr char16_t kWideKeywords[4][20] = {u"#ifdef", u"#ifndef", u"#endif", u"#else"};

std::string_view SkipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpaceCharacter(text[i]))
        ++i;
    return text.substr(i);
}

} // namespace

std::string_view TrimSpace(std::string_view text)
{
    text = SkipSpace(text);
    while (!text.empty() && IsSpaceCharacter(text.back()))
        text.remove_suffix(1);
    return text;
}

void ConvertToBackslashes(std::string& path)
{
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
}

std::string GetFileNameFromPath(const std::string& path, bool removeExtension)
{
    std::string name = path;
    // The '\\' cut works on what the '/' cut left, so "a\\b/c.txt" and "a/b\\c.txt" both give
    // "c.txt". The extension is sought only after both cuts, so "v1.2/file" keeps "file".
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const std::size_t backslash = name.rfind('\\'); backslash != std::string::npos)
        name.erase(0, backslash + 1);
    if (removeExtension) {
        if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
            name.erase(dot);
    }
    return name;
}

std::string IntToString(int value)
{
    // 16 bytes fit the longest 32-bit int, "-2147483648", which has 11 characters.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FloatToString(float value, int digits)
{
    // The clamp keeps 40 significant digits plus sign, point and exponent inside the 128-byte
    // buffer.
    if (digits < 0)
        digits = 6;
    if (digits > 40)
        digits = 40;
    char buffer[128];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

std::string FloatToFixedString(double value)
{
    // Wide enough for the largest double in fixed notation.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return "0.000000";
    return std::string(buffer, result.ptr);
}

const char* GetPreprocessorKeyword(int index)
{
    return index >= 0 && index < 4 ? kKeywords[index] : nullptr;
}

const char16_t* GetPreprocessorKeywordWide(int index)
{
    return index >= 0 && index < 4 ? kWideKeywords[index] : nullptr;
}

bool ScanInt(std::string_view text, int& value)
{
    text = SkipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A sign with no digit after it, as in "-x" or "+", scans as nothing.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    long long magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        // Past this the int range is left for good; keep reading digits but stop growing.
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (c - '0');
    }
    // "-2147483648" ends with magnitude 2147483648, exactly INT_MAX + 1, and negates to INT_MIN;
    // "2147483648" exceeds INT_MAX and clamps to INT_MAX.
    if (negative)
        value = magnitude > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-magnitude);
    else
        value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    return true;
}

bool ScanFloat(std::string_view text, float& value)
{
    text = SkipSpace(text);
    // from_chars takes a '-' but not a '+'.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        // "+-1" is refused, since from_chars would take the '-' as the number's sign.
        if (!text.empty() && text[0] == '-')
            return false;
    }
    float result = 0.0f;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    // Out-of-range values report result_out_of_range and fail; text after the number is not
    // checked, so "1.5abc" scans as 1.5.
    if (parsed.ec != std::errc())
        return false;
    value = result;
    return true;
}

int TextToInt(std::string_view text)
{
    int value = 0;
    return ScanInt(text, value) ? value : 0;
}

float TextToFloat(std::string_view text)
{
    float value = 0.0f;
    return ScanFloat(text, value) ? value : 0.0f;
}

} // namespace GAME
