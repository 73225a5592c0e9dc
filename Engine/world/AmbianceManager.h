#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"

namespace GAME {

// The sector ambience of the place the camera is in: light and ambient colour multipliers, and
// the ambient sound and music that go with them. Main thread only.
class GAME_API AmbianceManager {
public:
    enum Environment {
        OUTSIDE = 0,
        UNDERGROUND = 1,
    };

    AmbianceManager() = default;
    virtual ~AmbianceManager() = default;

    virtual void Update(int elapsedMilliseconds);
    // Forgets the current ambience (the world unloads).
    virtual void Reset();

    const Color& GetLightColor(Environment environment) const { return white_; }
    const Color& GetSkyAmbientColor(Environment environment) const { return white_; }
    const Color& GetGroundAmbientColor(Environment environment) const { return white_; }

private:
    Color white_{1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace GAME
