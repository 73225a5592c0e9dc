#pragma once

#include "platform/window/Window.h"

#include <functional>

// The sample host's window. It opens a real window when SDL's video driver reaches a display;
// otherwise, or when asked to stay headless, it opens one on SDL's offscreen driver, which draws
// into memory only. Main thread only.
class SampleWindow {
public:
    // False only when not even the offscreen driver opens a window.
    bool Open(int width, int height, bool headless);
    void* GetSystemWindow() const { return window_.GetSystemWindow(); }
    bool IsOffscreen() const { return offscreen_; }

    // Pumps the window and runs `frame` (given the frame's index) up to `frames` times, stopping
    // early when the window is closed or `frame` answers false. Answers the frames run.
    int Run(int frames, const std::function<bool(int)>& frame);
    bool WasClosed() const { return closed_; }

private:
    GAME::Window window_;
    bool offscreen_ = false;
    bool closed_ = false;
};
