/*
 * Wraps an SDL window for the engine and holds an SdlVideo so SDL's video stays up while the
 * window exists. The window stores itself in the SDL window's data so FromSystemWindow can find it
 * from a raw handle. ProcessMessages drains SDL's event queue and routes each event to the Window
 * it belongs to. There, Handle updates close, focus and minimised state, calls the handler, and
 * queues input, focus and visibility events for the input device. A borderless window undoes
 * moves, maximising and resizes, using the place and size that SetSize and Center record.
 */
#include "platform/window/Window.h"

#include "core/system/Log.h"
#include "platform/window/SdlVideo.h"
#include "platform/window/WindowEventHandler.h"
#include "platform/window/WindowInputQueue.h"

#include <SDL.h>

namespace GAME {

namespace {

// The key under which an SDL window names the Window that made it.
constexpr const char* kWindowData = "GAME::Window";

// STYLE_FIXED, and any value not listed, gives no flag: a bordered window that cannot be resized.
Uint32 StyleFlags(Window::Style style)
{
    switch (style) {
    case Window::STYLE_RESIZABLE: return SDL_WINDOW_RESIZABLE;
    case Window::STYLE_BORDERLESS: return SDL_WINDOW_BORDERLESS;
    case Window::STYLE_FIXED: break;
    }
    return 0;
}

// The window an event belongs to; 0 for events of no window (a quit request).
Uint32 EventWindowId(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
    }
}

bool IsInput(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return true;
    default: return false;
    }
}

// The window events the input device follows: focus, and whether the window can be seen.
bool IsFocusOrVisibility(Uint8 windowEvent)
{
    switch (windowEvent) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: return true;
    default: return false;
    }
}

} // namespace

// The input queue is made once here and kept through Destroy and Initialize, so a replaced window
// keeps the same queue.
Window::Window() : input_(std::make_shared<WindowInputQueue>()) {}

Window::~Window()
{
    Destroy();
}

bool Window::Initialize(const std::string& name, int width, int height, const Icon* icon, Style style)
{
    // The new hold comes first, so that replacing a window does not restart SDL's video.
    auto video = std::make_unique<SdlVideo>();
    // The old window and its hold go while the new hold keeps the count above zero.
    Destroy();
    if (!video->IsRunning()) {
        LogMessage(LOG_ERROR, "Window: no video driver: %s", SdlVideo::GetError());
        return false;
    }
    width_ = width;
    height_ = height;
    style_ = style;
    closed_ = false;
    // Made hidden, then sized, centred and shown below, so it never appears at the wrong size or
    // place.
    handle_ = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_HIDDEN | StyleFlags(style));
    if (handle_ == nullptr) {
        LogMessage(LOG_ERROR, "Window: cannot make the window '%s': %s", name.c_str(), SDL_GetError());
        // On failure the new hold is released as video goes out of scope.
        return false;
    }
    video_ = std::move(video);
    SDL_SetWindowData(handle_, kWindowData, this);
    if (icon != nullptr && icon->pixels != nullptr && icon->width > 0 && icon->height > 0) {
        // SDL copies the pixels; it only reads them here.
        if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<std::uint32_t*>(icon->pixels), icon->width, icon->height, 32, icon->width * 4,
                SDL_PIXELFORMAT_ARGB8888)) {
            SDL_SetWindowIcon(handle_, surface);
            SDL_FreeSurface(surface);
        }
    }
    // SetSize applies the style's border, resize and screen-saver settings and records the place;
    // Center records the place again after moving the window.
    SetSize(width, height, style);
    Center();
    Show(true);
    Activate();
    // Read from the flags now, since later changes arrive only as events handled in
    // ProcessMessages.
    const Uint32 flags = SDL_GetWindowFlags(handle_);
    focused_ = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    minimized_ = (flags & SDL_WINDOW_MINIMIZED) != 0;
    return true;
}

void Window::Destroy()
{
    if (handle_ == nullptr)
        return;
    // SetSize turned the screen saver off for a borderless window, so it is turned back on as the
    // window goes.
    if (style_ == STYLE_BORDERLESS)
        SDL_EnableScreenSaver();
    // Cleared first, so nothing finds this Window through the handle once it is gone.
    SDL_SetWindowData(handle_, kWindowData, nullptr);
    SDL_DestroyWindow(handle_);
    handle_ = nullptr;
    // The hold goes after the window, so if it was the last one, SDL's video stops with no window
    // left open.
    video_.reset();
}

void Window::SetCaption(const std::string& caption)
{
    if (handle_ != nullptr)
        SDL_SetWindowTitle(handle_, caption.c_str());
}

void Window::SetSize(int width, int height, Style style)
{
    // Stored even without a window; these are the size a borderless window is set back to.
    width_ = width;
    height_ = height;
    style_ = style;
    if (handle_ == nullptr)
        return;
    SDL_SetWindowBordered(handle_, style == STYLE_BORDERLESS ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(handle_, style == STYLE_RESIZABLE ? SDL_TRUE : SDL_FALSE);
    // SDL sizes the client area; the border comes on top, and the window stays where it is.
    SDL_SetWindowSize(handle_, width, height);
    if (style == STYLE_BORDERLESS)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
    // The window does not move here, so its current position becomes the one a borderless window
    // returns to.
    RememberPlace();
}

void Window::Maximize()
{
    if (handle_ != nullptr)
        SDL_MaximizeWindow(handle_);
}

void Window::Show(bool show)
{
    if (handle_ == nullptr)
        return;
    if (show)
        SDL_ShowWindow(handle_);
    else
        SDL_HideWindow(handle_);
}

void Window::Center()
{
    if (handle_ == nullptr)
        return;
    SDL_SetWindowPosition(handle_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    RememberPlace();
}

void Window::Activate()
{
    if (handle_ != nullptr)
        SDL_RaiseWindow(handle_);
}

bool Window::ProcessMessages()
{
    if (handle_ == nullptr)
        return !closed_;
    SDL_Event event;
    // SDL's queue is shared by all windows, so this drains every event and Route passes each one
    // on.
    while (SDL_PollEvent(&event) != 0)
        Route(event);
    // Returns false after a quit, a close event or Close; only Initialize makes it true again.
    return !closed_;
}

void Window::Close()
{
    closed_ = true;
}

void* Window::GetSystemWindow() const
{
    return handle_;
}

bool Window::IsActive() const
{
    return handle_ != nullptr && (SDL_GetWindowFlags(handle_) & SDL_WINDOW_SHOWN) != 0 && !minimized_ && focused_;
}

int Window::GetClientWidth() const
{
    int width = 0;
    if (handle_ != nullptr)
        SDL_GetWindowSize(handle_, &width, nullptr);
    return width;
}

int Window::GetClientHeight() const
{
    int height = 0;
    if (handle_ != nullptr)
        SDL_GetWindowSize(handle_, nullptr, &height);
    return height;
}

Window* Window::FromSystemWindow(void* systemWindow)
{
    // Returns null before any SDL window call when SDL's video is not running. A window not made
    // by Window has nothing under the key and also gives null.
    if (systemWindow == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return nullptr;
    return static_cast<Window*>(SDL_GetWindowData(static_cast<SDL_Window*>(systemWindow), kWindowData));
}

void Window::Route(const SDL_Event& event)
{
    const Uint32 id = EventWindowId(event);
    // Events of no window, and every event when this Window has no handle, are handled here.
    if (id == 0 || handle_ == nullptr || id == SDL_GetWindowID(handle_)) {
        Handle(event);
        return;
    }
    // Another window of ours gets its own events; those of windows that are not ours are not
    // ours to handle.
    if (Window* other = FromSystemWindow(SDL_GetWindowFromID(id)))
        other->Handle(event);
}

void Window::Handle(const SDL_Event& event)
{
    switch (event.type) {
    // A quit request only marks the window closed; it is not queued as input.
    case SDL_QUIT: closed_ = true; return;
    case SDL_WINDOWEVENT: HandleWindowEvent(event); return;
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
        // A held Alt+Return switches once, not at the key's repeat rate.
        if (enter && (key.mod & KMOD_ALT) != 0 && event.key.repeat == 0 && handler_ != nullptr)
            handler_->OnAltEnter();
        // The Alt+Return key press is still queued below.
        break;
    }
    default: break;
    }
    if (IsInput(event))
        input_->Push(event);
}

void Window::HandleWindowEvent(const SDL_Event& event)
{
    const SDL_WindowEvent& window = event.window;
    switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
    case SDL_WINDOWEVENT_MINIMIZED:
        minimized_ = true;
        if (handler_ != nullptr)
            handler_->OnMinimize();
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
        // Restoring and maximising clear the minimised state; moves and resizes leave it as it
        // was.
        if (window.event != SDL_WINDOWEVENT_MOVED && window.event != SDL_WINDOWEVENT_RESIZED)
            minimized_ = false;
        if (handler_ != nullptr)
            handler_->OnSystemCommand();
        // The handler hears of the change before a borderless window undoes it.
        if (style_ == STYLE_BORDERLESS)
            UndoBorderlessChange(window);
        break;
    default: break;
    }
    if (IsFocusOrVisibility(window.event))
        input_->Push(event);
}

void Window::UndoBorderlessChange(const SDL_WindowEvent& event)
{
    if (handle_ == nullptr)
        return;
    // SDL tells of a move or maximise only once it happened: the window goes back.
    switch (event.event) {
    case SDL_WINDOWEVENT_MAXIMIZED: SDL_RestoreWindow(handle_); break;
    case SDL_WINDOWEVENT_MOVED: {
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(handle_, &x, &y);
        // A move back raises its own moved event, which then finds the window in place and stops
        // here.
        if (x != placeX_ || y != placeY_)
            SDL_SetWindowPosition(handle_, placeX_, placeY_);
        break;
    }
    case SDL_WINDOWEVENT_RESIZED:
        // The same guard for size: only a client area that differs from the stored size is set
        // back.
        if (GetClientWidth() != width_ || GetClientHeight() != height_)
            SDL_SetWindowSize(handle_, width_, height_);
        break;
    default: break;
    }
}

void Window::RememberPlace()
{
    // Needs a window; SetSize and Center call this only after checking handle_.
    SDL_GetWindowPosition(handle_, &placeX_, &placeY_);
}

} // namespace GAME
