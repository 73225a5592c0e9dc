#include "platform/window/SdlCursor.h"

#include "platform/window/SdlVideo.h"

#include <SDL.h>
// Last: it brings in Xlib, whose macros (None, Bool, Status) would reach the engine's headers.
#include <SDL_syswm.h>

#include <cstring>

namespace GAME {

namespace {

// The X server's own word on where the pointer is, relative to the window. SDL's global mouse
// state on X11 is refreshed only by the device's own motion, so a pointer warped by any other
// program (or by a warp SDL does not make itself) would keep its old place there until the mouse
// moves.
std::optional<SdlCursor::Position> AskTheXServer(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    // False when the pointer is on another screen than the window's.
    if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &x, &y, &buttons) ==
        False)
        return std::nullopt;
    return SdlCursor::Position{x, y};
#else
    (void)window;
    return std::nullopt;
#endif
}

} // namespace

SdlCursor::SdlCursor(void* systemWindow)
{
    if (systemWindow == nullptr)
        return;
    windowId_ = SDL_GetWindowID(static_cast<SDL_Window*>(systemWindow));
    start_ = SdlVideo::GetStartCount();
}

bool SdlCursor::DriverKnowsThePointer()
{
    // The drivers of desktops that answer SDL_GetGlobalMouseState from the pointer itself; the
    // others answer with the last place their events gave, which stops at the window's edge.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr)
        return false;
    for (const char* name : {"x11", "windows", "cocoa"}) {
        if (std::strcmp(driver, name) == 0)
            return true;
    }
    return false;
}

std::optional<SdlCursor::Position> SdlCursor::Read() const
{
    if (windowId_ == 0 || start_ != SdlVideo::GetStartCount() || !DriverKnowsThePointer())
        return std::nullopt;
    SDL_Window* window = SDL_GetWindowFromID(windowId_);
    if (window == nullptr)
        return std::nullopt;
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        return AskTheXServer(window);
    int pointerX = 0, pointerY = 0, windowX = 0, windowY = 0;
    SDL_GetGlobalMouseState(&pointerX, &pointerY);
    SDL_GetWindowPosition(window, &windowX, &windowY);
    return Position{pointerX - windowX, pointerY - windowY};
}

} // namespace GAME
