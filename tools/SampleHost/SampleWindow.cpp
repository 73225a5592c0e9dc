/*
 * Opens the host's window, falling back to SDL's offscreen driver when no display answers, and
 * pumps its messages around a caller's frame callback until a frame count, a closed window or the
 * callback ends the loop.
 */
#include "SampleWindow.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kTitle = "SampleHost";

// Tells SDL's next video start to draw into memory.
void ChooseOffscreenDriver()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

} // namespace

bool SampleWindow::Open(int width, int height, bool headless)
{
    if (headless)
        ChooseOffscreenDriver();
    // Even without headless, SDL may pick its offscreen driver by itself, so offscreen_ is read
    // back from the driver actually in use.
    if (window_.Initialize(kTitle, width, height, nullptr, GAME::Window::STYLE_FIXED)) {
        const char* driver = SDL_GetCurrentVideoDriver();
        offscreen_ = driver != nullptr && std::string(driver) == "offscreen";
        return true;
    }
    // A headless start has already tried the offscreen driver, so there is nothing left to fall
    // back to.
    if (headless)
        return false;
    std::fprintf(stderr, "SampleHost: no display (%s); drawing offscreen\n", SDL_GetError());
    ChooseOffscreenDriver();
    offscreen_ = true;
    return window_.Initialize(kTitle, width, height, nullptr, GAME::Window::STYLE_FIXED);
}

int SampleWindow::Run(int frames, const std::function<bool(int)>& frame)
{
    int run = 0;
    while (run < frames) {
        // Messages are pumped before each frame, so a close stops the loop before the callback
        // sees another frame.
        if (!window_.ProcessMessages()) {
            closed_ = true;
            break;
        }
        const bool more = frame(run);
        // The frame is counted even when its callback answers false, so Run(5, f) with f stopping
        // at index 2 answers 3.
        ++run;
        if (!more)
            break;
    }
    return run;
}
