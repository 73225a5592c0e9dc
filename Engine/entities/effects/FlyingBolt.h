#pragma once

#include "entities/effects/LineEffect.h"

namespace GAME {

// A short straight bolt that follows its entity: every frame ten points 0.14 apart along the
// entity's forward (z) axis, drawn with one side for the whole bolt.
//
// Record class "FlyingBolt" (no record keys). Main thread.
class GAME_API FlyingBolt : public LineEffect {
    GAME_DECLARE_CLASS(FlyingBolt)

public:
    static constexpr int kPointCount = 10;
    static constexpr float kSpacing = 0.14f;

    FlyingBolt();

    void Load(const LoadTable& table) override;

protected:
    void UpdateSelf(int elapsedMilliseconds) override;
};

} // namespace GAME
