#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Renders the animated noise textures once a frame. One per process, made on first use.
class GAME_API GraphicsNoiseGen {
public:
    static GraphicsNoiseGen* Get();
    static void Destroy();

private:
    GraphicsNoiseGen() = default;
};

} // namespace GAME
