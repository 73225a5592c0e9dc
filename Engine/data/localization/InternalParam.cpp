/*
 * Holds shared helpers for parameter tokens: digit reading with an upper bound, gender tag
 * decoding from a table of two-letter codes, and setting a token's end at its kind letter.
 */
#include "data/localization/InternalParam.h"

namespace GAME {

namespace {

struct GenderCode {
    char16_t first;
    char16_t second;
    InternalParam::Gender gender;
};

constexpr GenderCode kGenderCodes[] = {
    {u'm', u's', InternalParam::MASCULINE_SINGULAR}, {u'm', u'p', InternalParam::MASCULINE_PLURAL},
    {u'f', u's', InternalParam::FEMININE_SINGULAR},  {u'f', u'p', InternalParam::FEMININE_PLURAL},
    {u'n', u's', InternalParam::NEUTER_SINGULAR},    {u'n', u'p', InternalParam::NEUTER_PLURAL},
};

} // namespace

void InternalParam::Init()
{
    start_ = 0;
    end_ = 0;
    Reset();
}

int InternalParam::ReadInt(const std::u16string& text, unsigned int& position)
{
    int value = 0;
    while (position < text.size() && text[position] >= u'0' && text[position] <= u'9') {
        // Digits are still consumed after the limit is reached, so the position ends past all of
        // them. For example, "12345678" yields kReadIntLimit.
        if (value < kReadIntLimit)
            value = value * 10 + (text[position] - u'0');
        ++position;
    }
    return value < kReadIntLimit ? value : kReadIntLimit;
}

InternalParam::Gender InternalParam::StringToGender(const std::u16string& text, unsigned int& position) const
{
    return GenderOfTag(text, position);
}

InternalParam::Gender InternalParam::GenderOfTag(std::u16string_view text, unsigned int& position)
{
    if (text.empty() || text[0] != u'[')
        return GENDER_NONE;
    // Only the first "]" counts, so in "[fs]x]" the position becomes 4.
    const std::size_t close = text.find(u']');
    if (close == std::u16string_view::npos)
        return GENDER_NONE;
    position = static_cast<unsigned int>(close + 1);
    // A tag too short to hold two code letters, such as "[]", still reports its position (2) but
    // has no gender.
    if (text.size() < 3)
        return GENDER_NONE;
    for (const GenderCode& code : kGenderCodes) {
        if (text[1] == code.first && text[2] == code.second)
            return code.gender;
    }
    return GENDER_NONE;
}

bool InternalParam::EndAtLetter(const std::u16string& text, unsigned int position, char16_t letter)
{
    // The end is set even when the letter does not match, one past where the letter should stand.
    SetEndPos(position + 1);
    return position < text.size() && text[position] == letter;
}

} // namespace GAME
