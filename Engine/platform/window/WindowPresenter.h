#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// Shows finished frames in a window through its window surface: the one way the render back end
// and video playback put pixels on the screen. It follows the window by its id (and SDL's video
// start that id belongs to), so a window closed or replaced in the meantime is never touched: it
// then presents nothing.
//
// Main thread only, with the window's video hold alive.
class GAME_API WindowPresenter {
public:
    // `systemWindow` is Window::GetSystemWindow of a live window, or null for none.
    explicit WindowPresenter(void* systemWindow);

    // Copies a frame (rows from the top, `pitch` bytes apart, pixels 0xAARRGGBB) into the window,
    // scaled to its client area when the sizes differ, and shows it. False when the window is
    // gone or SDL refuses.
    bool Present(const std::uint32_t* pixels, int width, int height, int pitch) const;

    bool HasWindow() const { return windowId_ != 0; }

private:
    std::uint32_t windowId_ = 0;
    unsigned int videoStart_ = 0;
};

} // namespace GAME
