#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;
union SDL_Event;
struct SDL_WindowEvent;

namespace GAME {

class SdlVideo;
class WindowEventHandler;
class WindowInputQueue;

// The application window the engine runs in, over SDL. A host initialises it, hands
// GetSystemWindow to the engine and pumps it once a frame with ProcessMessages until that answers
// false. The pump is the process's only SDL event pump: it tells the handler of Alt+Return,
// minimising and the other window commands, and sets the keyboard, mouse, text and focus events
// aside, in order, for the input device made with this window.
//
// Main thread only (the thread that initialised it), like SDL's video calls.
class GAME_API Window {
public:
    enum Style : int {
        STYLE_FIXED = 0,      // captioned, fixed size
        STYLE_RESIZABLE = 1,  // captioned, resizable, can be maximised
        STYLE_BORDERLESS = 2, // no border; stays where and as large as it was put
    };

    // An icon: rows from the top, each pixel 0xAARRGGBB.
    struct Icon {
        int width = 0;
        int height = 0;
        const std::uint32_t* pixels = nullptr;
    };

    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Makes, sizes, centres and shows the window, replacing one made before. A null icon keeps
    // the system's. False, with no window, when SDL has no video driver or cannot make it.
    bool Initialize(const std::string& name, int width, int height, const Icon* icon, Style style);
    // Closes the window; the object can be initialised again.
    void Destroy();

    // Not owned; may be null.
    void SetEventHandler(WindowEventHandler* handler) { handler_ = handler; }
    void SetCaption(const std::string& caption);
    // The client area becomes exactly width x height, in place, with the style's border.
    void SetSize(int width, int height, Style style);
    void Maximize();
    void Show(bool show);
    void Center();
    void Activate();

    // Handles every event waiting; false once the window was asked to close (its close box, a
    // quit request or Close), though it stays until Destroy.
    bool ProcessMessages();
    void Close();

    // The SDL_Window, as an opaque handle for the engine, its input device and its render back
    // end; null without a window.
    void* GetSystemWindow() const;
    // Shown, not minimised and holding the keyboard focus.
    bool IsActive() const;
    int GetClientWidth() const;
    int GetClientHeight() const;
    Style GetStyle() const { return style_; }

    // The window whose system window this is; null for a handle of no window of ours.
    static Window* FromSystemWindow(void* systemWindow);
    // What the pump set aside for the input device, shared with the device that reads it.
    const std::shared_ptr<WindowInputQueue>& GetInputQueue() const { return input_; }

private:
    // Hands an event to the window it names, this one when it names none.
    void Route(const SDL_Event& event);
    void Handle(const SDL_Event& event);
    void HandleWindowEvent(const SDL_Event& event);
    // A borderless window goes back to where and how large it was put.
    void UndoBorderlessChange(const SDL_WindowEvent& event);
    void RememberPlace();

    std::unique_ptr<SdlVideo> video_; // held while there is a window
    SDL_Window* handle_ = nullptr;    // owned
    WindowEventHandler* handler_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    Style style_ = STYLE_FIXED;
    bool closed_ = false;
    // Followed through the events pumped, which pushed events reach too (SDL's own flags follow
    // only what its drivers report).
    bool focused_ = false;
    bool minimized_ = false;
    int placeX_ = 0;
    int placeY_ = 0;
    std::shared_ptr<WindowInputQueue> input_;
};

} // namespace GAME
