#pragma once

#include "core/EngineApi.h"
#include "data/localization/InternalParam.h"

namespace GAME {

// "%s<n>": the localized text of a tag the caller passes. A text that starts with a gender tag
// ("[fs] Sword") gives that gender, and the value is the text after it.
class GAME_API StringParam : public InternalParam {
public:
    using InternalParam::Set;

    bool ParseToken(const std::u16string& text, unsigned int position) override;
    std::u16string GetString() const override { return value_; }
    void Set(const std::u16string& text) override;
    Type GetType() const override { return STRING; }
    Gender GetGender() const override { return gender_; }
    void Reset() override;

private:
    std::u16string value_;
    Gender gender_ = GENDER_NONE;
};

} // namespace GAME
