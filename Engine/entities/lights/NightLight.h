#pragma once

#include "entities/lights/Light.h"

namespace GAME {

// A light that shines at night: each update its intensity becomes the ambiance manager's
// night-light scale and its shadow intensity the manager's shadow intensity, so it is dark above
// ground by day, fades in at dusk and out at dawn, and stays lit underground.
//
// Main thread.
class GAME_API NightLight : public Light {
    GAME_DECLARE_CLASS(NightLight)

protected:
    void UpdateSelf(int elapsedMilliseconds) override;
};

} // namespace GAME
