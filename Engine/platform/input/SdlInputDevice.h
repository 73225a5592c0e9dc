#pragma once

#include "platform/InputDevice.h"

#include <SDL.h>

#include <array>
#include <memory>
#include <vector>

namespace GAME {

class SdlCursor;
class WindowInputQueue;

// The keyboard and mouse of a window, read from the events its pump sets aside (Window). The
// device keeps its own key, button and cursor state from those events, so that events pushed
// into SDL's queue count like a driver's. Each Update turns the frame's events into button
// events (key code, released flag, the frame's modifiers, and the text a key-down typed) and
// mouse events (this frame's state first, then one event for each real press, release and wheel
// step). The cursor follows the pointer only while the window is in front, shown and not
// minimised, or while the left button is held, in client coordinates that run past the window's
// edges where the video driver knows the pointer there (SdlCursor), else as the mouse events
// left it. Losing the focus lets go of every key and button.
//
// With a null window it reads nothing and answers no key down. The desktop-wide Windows-key
// block and the accessibility hot-key settings of the original platform have no equivalent here:
// SetSystemShortcuts only stores its flag.
//
// Main thread only.
class SdlInputDevice final : public InputDevice {
public:
    // The most UTF-16 units of text a key-down carries.
    static constexpr int kMaxTextUnits = 10;
    // Wheel total per notch, as the original mouse reported it.
    static constexpr int kWheelStep = 120;

    SdlInputDevice();
    ~SdlInputDevice() override;

    bool Initialize(void* window, unsigned int keyboardBufferSize, unsigned int mouseBufferSize) override;
    void Update() override;
    bool IsKeyDown(int keyCode) override;
    int GetNumButtonEvents() override { return static_cast<int>(buttonEvents_.size()); }
    ButtonEvent GetButtonEvent(int index) override;
    int GetNumMouseEvents() override { return static_cast<int>(mouseEvents_.size()); }
    MouseEvent GetMouseEvent(int index) override;
    bool GetKeyName(int keyCode, std::u16string& name) override;
    void SetSystemShortcuts(bool enabled) override { systemShortcuts_ = enabled; }
    void SetMouseSensitivity(float x, float y) override;

private:
    // Indexes of the held buttons, in the order of the mouse event types.
    static constexpr int LEFT = 0;
    static constexpr int RIGHT = 1;
    static constexpr int MIDDLE = 2;

    void HandleKey(const SDL_KeyboardEvent& event);
    void HandleText(const SDL_TextInputEvent& event);
    void HandleButton(const SDL_MouseButtonEvent& event);
    void HandleWheel(const SDL_MouseWheelEvent& event);
    void HandleWindow(const SDL_WindowEvent& event);
    void LetGoOfEverything();
    // The state event that every mouse event of the frame starts from.
    MouseEvent MakeStateEvent() const;

    std::shared_ptr<WindowInputQueue> queue_; // shared with the window that fills it; null: none
    std::unique_ptr<SdlCursor> cursor_;       // the window's pointer; null without a window
    std::vector<SDL_Event> frame_;            // this frame's events, reused
    std::vector<ButtonEvent> buttonEvents_;
    std::vector<MouseEvent> mouseEvents_;
    std::vector<int> mouseChanges_; // the frame's mouse event types after the state event

    std::array<bool, 256> keys_{}; // held, by scan code
    bool capsLock_ = false;        // toggled on, as the latest key event's modifiers said
    std::array<bool, 3> buttons_{};
    int textTarget_ = -1; // the button event of the frame's latest key-down, -1 for none

    bool focused_ = false;
    bool visible_ = false;
    bool minimized_ = false;
    int pointerX_ = 0; // where the latest mouse event was
    int pointerY_ = 0;
    int cursorX_ = 0; // what the mouse events report
    int cursorY_ = 0;
    int wheel_ = 0;

    bool systemShortcuts_ = false;
    float sensitivityX_ = 1.0f;
    float sensitivityY_ = 1.0f;
};

} // namespace GAME
