#pragma once

#include "core/EngineApi.h"

namespace GAME {

// What a host hears of its window, during Window::ProcessMessages on the main thread.
class GAME_API WindowEventHandler {
public:
    virtual ~WindowEventHandler() = default;

    // Alt+Return went down (hosts switch between windowed and full-screen rendering).
    virtual void OnAltEnter() = 0;
    virtual void OnMinimize() = 0;
    // The window was restored, maximised, moved or resized.
    virtual void OnSystemCommand() = 0;
};

} // namespace GAME
