/*
 * Reads the optional "+" and ".<decimals>" modifiers of a float token and prints the stored value
 * with them.
 */
#include "data/localization/FloatParam.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace GAME {

bool FloatParam::ParseToken(const std::u16string& text, unsigned int position)
{
    if (position < text.size() && text[position] == u'+') {
        showSign_ = true;
        ++position;
    }
    if (position < text.size() && text[position] == u'.') {
        ++position;
        // The decimals are capped, so ".20f" prints 9. ".f" reads no digits and prints 0.
        decimals_ = std::min(ReadInt(text, position), kMaxDecimals);
    }
    return EndAtLetter(text, position, u'f');
}

std::u16string FloatParam::GetString() const
{
    // Fixed notation of the exact value, rounded as printf rounds, whatever the host's locale.
    char digits[80];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(value_), std::chars_format::fixed, decimals_)
            .ptr;
    std::u16string text;
    // signbit is used instead of a greater-than-zero test, so +0.0 gets a "+" and -0.0 does not.
    if (showSign_ && !std::signbit(value_))
        text += u'+';
    text.append(digits, end);
    return text;
}

void FloatParam::Reset()
{
    value_ = 0.0f;
    decimals_ = 3;
    showSign_ = false;
}

} // namespace GAME
