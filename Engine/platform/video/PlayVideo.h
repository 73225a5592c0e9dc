#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Plays a movie in the application window (Window::GetSystemWindow) and returns when it ends,
// a key goes down, the window is asked to close or decoding fails. The movie is fitted to the
// client area, or with `fullScreen` fills it after the window is switched to a full-screen
// `width` x `height` mode; the window's mode is put back before the call returns. The sound plays
// through the engine's sound output when there is one. A file that cannot be decoded returns at
// once and changes nothing. `flag` is not read. It pumps the window's events itself; keyboard and
// mouse events stay queued for the input device.
//
// Threads: main thread only.
GAME_API void PlayVideo(const char* fileName, void* window, int width, int height, bool fullScreen, bool flag);

// Switches the window to full screen in a display mode of that size, colour depth (32, or 0 for
// any) and refresh rate; SDL picks the nearest mode the display has. False when the window is
// not one of the engine's or SDL refuses.
GAME_API bool SetFullscreenDisplayMode(void* window, int width, int height, int bitsPerPixel, int frequency);

} // namespace GAME
