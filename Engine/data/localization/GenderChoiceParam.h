#pragma once

#include "core/EngineApi.h"
#include "data/localization/InternalParam.h"

namespace GAME {

class LocalizationManager;

// "%a<dependency><n>": the text of a tag the caller passes lists alternatives, each led by a
// gender tag ("[ms]his [fs]her [np]their"); the value is the one for the gender of the string
// parameter at the dependency's argument position.
class GAME_API GenderChoiceParam : public InternalParam {
public:
    // The manager answers which parameter stands at an argument position.
    explicit GenderChoiceParam(const LocalizationManager& manager) : manager_(manager) {}

    using InternalParam::Set;

    bool ParseToken(const std::u16string& text, unsigned int position) override;
    std::u16string GetString() const override;
    void Set(const std::u16string& text) override { choice_ = text; }
    Type GetType() const override { return GENDER_CHOICE; }
    void Reset() override;

    int GetDependency() const { return dependency_; }

private:
    const LocalizationManager& manager_;
    std::u16string choice_;
    int dependency_ = -1;
};

} // namespace GAME
