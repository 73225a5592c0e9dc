#pragma once

#include "core/EngineApi.h"
#include "data/localization/InternalParam.h"

namespace GAME {

// "%d<n>" or "%+d<n>": a 32-bit integer; with "+", values above 0 get a leading "+".
class GAME_API IntParam : public InternalParam {
public:
    using InternalParam::Set;

    bool ParseToken(const std::u16string& text, unsigned int position) override;
    std::u16string GetString() const override;
    void Set(int value) override { value_ = value; }
    Type GetType() const override { return INT; }
    void Reset() override;

private:
    int value_ = 0;
    bool showSign_ = false;
};

} // namespace GAME
