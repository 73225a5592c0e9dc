#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <optional>

namespace GAME {

// Where the system's pointer is in a window's client coordinates, which run past the window's
// edges (negative left of and above it, past its size right of and below it), as the platform's
// cursor position turned into the window's coordinates. SDL's mouse events stop at the window's
// edge (a pointer outside a 320 x 240 window last reads (319, 239)), so the pointer itself is
// asked, where the video driver knows it outside the window: on a desktop, not under the dummy
// and offscreen drivers of tests and headless runs. On X11 the X server itself is asked, so that a
// pointer warped by another program is followed as well as one the mouse moved.
//
// Main thread only, like SDL's video calls.
class GAME_API SdlCursor {
public:
    struct Position {
        int x = 0;
        int y = 0;
    };

    // Follows the window behind `systemWindow` (an SDL_Window, may be null), which may go before
    // this object does.
    explicit SdlCursor(void* systemWindow);

    // The pointer's place; none when the window is gone or the driver does not know where the
    // pointer is outside it.
    std::optional<Position> Read() const;
    // Whether the running video driver knows the pointer outside the windows.
    static bool DriverKnowsThePointer();

private:
    std::uint32_t windowId_ = 0;
    unsigned int start_ = 0; // the video start the id belongs to
};

} // namespace GAME
