#include "platform/window/SdlVideo.h"

#include <SDL.h>

namespace GAME {

namespace {

// Main thread only.
int holds = 0;
unsigned int starts = 0;

} // namespace

SdlVideo::SdlVideo()
{
    if (holds == 0) {
        // As on the original platform, only a borderless window keeps the screen saver away
        // (Window::SetSize); SDL's own default would stop it for every window.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // Frames reach the window surface as pixels copied in software: no GPU renderer is made
        // behind it (on the offscreen driver that would load a GL driver for nothing).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        ++starts;
    }
    ++holds;
    running_ = true;
}

SdlVideo::~SdlVideo()
{
    if (!running_)
        return;
    if (--holds == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char* SdlVideo::GetError()
{
    return SDL_GetError();
}

int SdlVideo::GetHoldCount()
{
    return holds;
}

unsigned int SdlVideo::GetStartCount()
{
    return starts;
}

} // namespace GAME
