#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"

namespace GAME::video {

// Where a video goes on a screen or in a window, keeping its aspect: as large as fits, centred.

// The engine's frame: divides in floating point, so a 1280 x 544 video on 1024 x 768 is drawn
// 1024 x 435.2 at y = 166.4. Empty (0 x 0) when any size is 0 or less: nothing is drawn.
GAME_API Rect FitToScreen(int videoWidth, int videoHeight, int screenWidth, int screenHeight);

// A rectangle of whole pixels in a window's client area.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowPlace&) const = default;
};

// The blocking player's window: the client area's width or height is kept, the other side is
// truncated to whole pixels and centred by integer halves. Full screen takes the whole client
// area. Empty when any size is 0 or less.
GAME_API WindowPlace PlaceInWindow(int videoWidth, int videoHeight, int clientWidth, int clientHeight, bool fullScreen);

} // namespace GAME::video
