/*
 * Reads the "+" modifier of an int token and prints the value in decimal.
 */
#include "data/localization/IntParam.h"

#include <charconv>

namespace GAME {

bool IntParam::ParseToken(const std::u16string& text, unsigned int position)
{
    if (position < text.size() && text[position] == u'+') {
        showSign_ = true;
        ++position;
    }
    return EndAtLetter(text, position, u'd');
}

std::u16string IntParam::GetString() const
{
    // 16 chars fit any 32-bit int; "-2147483648" is 11.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value_).ptr;
    std::u16string text;
    if (showSign_ && value_ > 0)
        text += u'+';
    text.append(digits, end);
    return text;
}

void IntParam::Reset()
{
    value_ = 0;
    showSign_ = false;
}

} // namespace GAME
