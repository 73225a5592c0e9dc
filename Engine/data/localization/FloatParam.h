#pragma once

#include "core/EngineApi.h"
#include "data/localization/InternalParam.h"

namespace GAME {

// "%f<n>", with modifiers "+" (always a sign) and ".<decimals>": a number printed with that many
// decimals (3 without "."; "." alone means 0), in the C locale.
class GAME_API FloatParam : public InternalParam {
public:
    // More decimals than a float holds would only print noise (and a huge count, a huge text).
    static constexpr int kMaxDecimals = 9;

    using InternalParam::Set;

    bool ParseToken(const std::u16string& text, unsigned int position) override;
    std::u16string GetString() const override;
    void Set(float value) override { value_ = value; }
    Type GetType() const override { return FLOAT; }
    void Reset() override;

private:
    float value_ = 0.0f;
    int decimals_ = 3;
    bool showSign_ = false;
};

} // namespace GAME
