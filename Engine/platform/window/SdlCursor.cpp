#include "platform/window/SdlCursor.h"

#include "platform/window/SdlVideo.h"

#include <SDL.h>

#include <cstring>

namespace GAME {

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
    int pointerX = 0, pointerY = 0, windowX = 0, windowY = 0;
    SDL_GetGlobalMouseState(&pointerX, &pointerY);
    SDL_GetWindowPosition(window, &windowX, &windowY);
    return Position{pointerX - windowX, pointerY - windowY};
}

} // namespace GAME
