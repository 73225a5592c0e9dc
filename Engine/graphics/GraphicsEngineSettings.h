#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

// What the host passes to Engine::Initialize about the render device.
struct GAME_API GraphicsEngineSettings {
    // The back-end library: the project's software renderer unless the host names another.
    std::string libraryName = "SoftRender";
    int width = 1024;
    int height = 768;
    bool fullScreen = false;
    bool syncToRefresh = false;
};

} // namespace GAME
