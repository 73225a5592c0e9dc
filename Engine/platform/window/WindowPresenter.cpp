/*
 * Shows a caller's frame in a window that is found again by its id on each call, and only while
 * SDL's video start count still matches the one seen at construction. The frame's pixels are
 * wrapped in a borrowed surface, then copied or scaled onto the window surface and shown.
 */
#include "platform/window/WindowPresenter.h"

#include "platform/window/SdlVideo.h"

#include <SDL.h>

#include <memory>

namespace GAME {

namespace {

struct SurfaceFree {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

} // namespace

WindowPresenter::WindowPresenter(void* systemWindow)
{
    // Without a window or running video, windowId_ stays 0 and every Present answers false.
    if (systemWindow == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    windowId_ = SDL_GetWindowID(static_cast<SDL_Window*>(systemWindow));
    // Lets Present refuse after a later video start, where the same id may name another window.
    videoStart_ = SdlVideo::GetStartCount();
}

bool WindowPresenter::Present(const std::uint32_t* pixels, int width, int height, int pitch) const
{
    if (windowId_ == 0 || videoStart_ != SdlVideo::GetStartCount() || pixels == nullptr || width <= 0 || height <= 0)
        return false;
    // Looked up each call, so a closed window yields null instead of a dangling pointer.
    SDL_Window* window = SDL_GetWindowFromID(windowId_);
    if (window == nullptr)
        return false;
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr)
        return false;
    // SDL only reads the frame through this surface.
    const SurfacePtr frame(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), width, height, 32,
                                                              pitch, SDL_PIXELFORMAT_ARGB8888));
    if (frame == nullptr)
        return false;
    // The frame replaces what was shown: its alpha is not a blend.
    SDL_SetSurfaceBlendMode(frame.get(), SDL_BLENDMODE_NONE);
    // A 640x360 frame in a 1280x720 client area takes the scaled path.
    const bool sameSize = width == target->w && height == target->h;
    const int copied = sameSize ? SDL_BlitSurface(frame.get(), nullptr, target, nullptr)
                                : SDL_BlitScaled(frame.get(), nullptr, target, nullptr);
    // SDL answers 0 on success; both the copy and the update must succeed.
    return copied == 0 && SDL_UpdateWindowSurface(window) == 0;
}

} // namespace GAME
