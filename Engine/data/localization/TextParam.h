#pragma once

#include "core/EngineApi.h"
#include "data/localization/InternalParam.h"

namespace GAME {

// "%t<n>": a 16-bit text the caller passes, shown as it is.
class GAME_API TextParam : public InternalParam {
public:
    using InternalParam::Set;

    bool ParseToken(const std::u16string& text, unsigned int position) override;
    std::u16string GetString() const override { return value_; }
    void Set(const std::u16string& text) override { value_ = text; }
    Type GetType() const override { return TEXT; }
    void Reset() override { value_.clear(); }

private:
    std::u16string value_;
};

} // namespace GAME
