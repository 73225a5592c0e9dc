/*
 * Picks, from a text of gender-tagged alternatives, the one that matches the gender of the
 * parameter at the dependency index. That index is read as digits before the "a".
 */
#include "data/localization/GenderChoiceParam.h"

#include "data/localization/LocalizationManager.h"

namespace GAME {

bool GenderChoiceParam::ParseToken(const std::u16string& text, unsigned int position)
{
    dependency_ = ReadInt(text, position);
    return EndAtLetter(text, position, u'a');
}

std::u16string GenderChoiceParam::GetString() const
{
    // A text without a leading "[" is returned whole, so plain text needs no alternatives.
    if (choice_.empty() || choice_[0] != u'[')
        return choice_;
    const InternalParam* dependency = manager_.GetInternalParam(dependency_);
    if (dependency == nullptr)
        return u"Invalid Dependency.." + choice_;
    Gender wanted = dependency->GetGender();
    // A dependency without a gender falls back to the masculine singular alternative.
    if (wanted == GENDER_NONE)
        wanted = MASCULINE_SINGULAR;

    std::size_t search = 0;
    for (;;) {
        const std::size_t open = choice_.find(u'[', search);
        if (open == std::u16string::npos)
            break;
        unsigned int afterTag = 0;
        // afterTag receives the tag's length counted from open, and stays 0 when no "]" follows.
        const Gender gender = GenderOfTag(std::u16string_view(choice_).substr(open), afterTag);
        // A "[" without a "]" after it ends the alternatives.
        if (afterTag == 0)
            break;
        if (gender == wanted) {
            std::size_t start = open + afterTag;
            while (start < choice_.size() && choice_[start] == u' ')
                ++start;
            std::size_t end = choice_.find(u'[', start);
            if (end == std::u16string::npos)
                end = choice_.size();
            while (end > start && choice_[end - 1] == u' ')
                --end;
            // Spaces around an alternative are trimmed. For example, "[ms] his [fs] her" with a
            // feminine dependency gives "her".
            return choice_.substr(start, end - start);
        }
        search = open + afterTag;
    }
    // When no tag matches the wanted gender, the whole text is shown with a note.
    return choice_ + u" - Gender not found.";
}

void GenderChoiceParam::Reset()
{
    choice_.clear();
    dependency_ = -1;
}

} // namespace GAME
