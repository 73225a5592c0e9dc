#pragma once

#include <SDL.h>

namespace GAME::TestSupport {

// Events pushed into SDL's queue as a video driver would deliver them to one window, for the
// window's pump and the input device to read. Pushed events leave SDL's own keyboard and mouse
// state alone. Main thread, with SDL's video running (a Window made).
class SdlEvents {
public:
    // `systemWindow` is Window::GetSystemWindow; null pushes events of no window.
    explicit SdlEvents(void* systemWindow);

    void Key(SDL_Scancode key, bool down, Uint16 modifiers = KMOD_NONE, bool repeat = false) const;
    void Text(const char* utf8) const;
    void Motion(int x, int y) const;
    void Button(Uint8 button, bool down, int x = 0, int y = 0) const;
    void Wheel(int notches) const;
    void Window(SDL_WindowEventID what, int data1 = 0, int data2 = 0) const;
    void Quit() const;

private:
    void Push(SDL_Event& event) const;

    Uint32 windowId_ = 0;
};

} // namespace GAME::TestSupport
