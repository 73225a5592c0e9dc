/*
 * Parses a %t token, whose kind letter is 't'.
 */
#include "data/localization/TextParam.h"

namespace GAME {

bool TextParam::ParseToken(const std::u16string& text, unsigned int position)
{
    return EndAtLetter(text, position, u't');
}

} // namespace GAME
