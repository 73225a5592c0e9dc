/*
 * Escapes the control units of UTF-16 text for logging. Runs of other units are converted to UTF-8
 * whole, so surrogate pairs stay together.
 */
#include "net/online/OnlineText.h"

#include "core/text/Unicode.h"

namespace GAME {

std::string LogText(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::u16string_view::size_type start = 0;
    for (std::u16string_view::size_type at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit >= 0x20 && unit != 0x7F && (unit < 0x80 || unit > 0x9F))
            continue;
        out += Utf16ToUtf8(text.substr(start, at - start));
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        // Every escaped unit is below 0x100, so two hex digits hold it: 0x0A becomes \x0A.
        out += kHex[(unit >> 4) & 0x0F];
        out += kHex[unit & 0x0F];
        start = at + 1;
    }
    out += Utf16ToUtf8(text.substr(start));
    return out;
}

std::string LogText(const char16_t* text)
{
    return text != nullptr ? LogText(std::u16string_view(text)) : std::string();
}

} // namespace GAME
