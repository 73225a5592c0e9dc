/*
 * Stores a %s token's value, split into a leading gender tag, when there is one, and the text
 * after it.
 */
#include "data/localization/StringParam.h"

namespace GAME {

bool StringParam::ParseToken(const std::u16string& text, unsigned int position)
{
    return EndAtLetter(text, position, u's');
}

void StringParam::Set(const std::u16string& text)
{
    unsigned int start = 0;
    gender_ = StringToGender(text, start);
    if (gender_ == GENDER_NONE) {
        value_ = text;
        return;
    }
    // Spaces between the gender tag and the text are dropped.
    while (start < text.size() && text[start] == u' ')
        ++start;
    value_ = text.substr(start);
}

void StringParam::Reset()
{
    value_.clear();
    gender_ = GENDER_NONE;
}

} // namespace GAME
