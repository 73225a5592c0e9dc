/*
 * Builds SDL events field by field, each tagged with the window id fixed at construction, and
 * sends them through one shared Push step that timestamps them and throws when SDL refuses them.
 * Each builder zero-initialises its event first, so every field it leaves alone reads as zero.
 */
#include "support/SdlEvents.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace GAME::TestSupport {

SdlEvents::SdlEvents(void* systemWindow)
{
    if (systemWindow != nullptr)
        windowId_ = SDL_GetWindowID(static_cast<SDL_Window*>(systemWindow));
}

void SdlEvents::Key(SDL_Scancode key, bool down, Uint16 modifiers, bool repeat) const
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = windowId_;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = key;
    // The key code comes from the scancode through SDL's current keyboard layout, so a reader of
    // sym sees what a real press of that scancode would give.
    event.key.keysym.sym = SDL_GetKeyFromScancode(key);
    event.key.keysym.mod = modifiers;
    Push(event);
}

void SdlEvents::Text(const char* utf8) const
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = windowId_;
    // strncpy copies at most one byte less than the buffer, and the zeroed event keeps that last
    // byte 0, so longer text is cut short but always terminated.
    std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
    Push(event);
}

void SdlEvents::Motion(int x, int y) const
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = windowId_;
    event.motion.x = x;
    event.motion.y = y;
    Push(event);
}

void SdlEvents::Button(Uint8 button, bool down, int x, int y) const
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = windowId_;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Every press or release counts as a single click, so double clicks are never produced.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    Push(event);
}

void SdlEvents::Wheel(int notches) const
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = windowId_;
    event.wheel.y = notches;
    // preciseY carries the same notch count as a float so readers of either field agree, while the
    // horizontal fields stay 0.
    event.wheel.preciseY = static_cast<float>(notches);
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(event);
}

void SdlEvents::Window(SDL_WindowEventID what, int data1, int data2) const
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId_;
    event.window.event = static_cast<Uint8>(what);
    event.window.data1 = data1;
    event.window.data2 = data2;
    Push(event);
}

void SdlEvents::Quit() const
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    Push(event);
}

void SdlEvents::Push(SDL_Event& event) const
{
    // The timestamp is set here, after the builder has filled its fields, from SDL's millisecond
    // tick count.
    event.common.timestamp = SDL_GetTicks();
    // SDL_PushEvent returns 1 on success, so a filtered event (0) and an error (negative) both
    // throw, with SDL's error text.
    if (SDL_PushEvent(&event) != 1)
        throw std::runtime_error(std::string("SDL refused a pushed event: ") + SDL_GetError());
}

} // namespace GAME::TestSupport
