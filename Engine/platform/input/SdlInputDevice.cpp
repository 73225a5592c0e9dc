/*
 * Turns the SDL events that a window's pump collected into the engine's per-frame keyboard and
 * mouse events, while keeping its own record of held keys, buttons, caps lock, pointer and wheel.
 * Initialize resets that state and links the device to the window's input queue and cursor. Each
 * Update then drains the queue, passes every event to a handler, and builds the frame's lists. The
 * key handler appends button events and remembers the latest key-down, so the text events after it
 * can be attached to that key-down. The button and wheel handlers only record change types, which
 * Update expands into mouse events after the state event, once the modifiers are final.
 */
#include "platform/input/SdlInputDevice.h"

#include "core/system/Log.h"
#include "core/text/Unicode.h"
#include "platform/input/SdlScanCodes.h"
#include "platform/window/SdlCursor.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInputQueue.h"

#include <string>

namespace GAME {

namespace {

// Scan codes of the engine's key-code table for the modifier keys, used as indexes into keys_.
// Each right-hand alt or control code is its left-hand code plus 0x80.
constexpr unsigned char kLeftShift = 0x2A;
constexpr unsigned char kRightShift = 0x36;
constexpr unsigned char kLeftAlt = 0x38;
constexpr unsigned char kRightAlt = 0xB8;
constexpr unsigned char kLeftControl = 0x1D;
constexpr unsigned char kRightControl = 0x9D;

// A unit in this range starts a two-unit UTF-16 character.
bool IsLeadSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

SdlInputDevice::SdlInputDevice() = default;

SdlInputDevice::~SdlInputDevice() = default;

bool SdlInputDevice::Initialize(void* window, unsigned int, unsigned int)
{
    // SDL buffers the events itself and the window keeps them until the next Update: the
    // buffer sizes have nothing left to size.
    queue_.reset();
    // Everything is reset before the window is checked, so a repeated Initialize keeps no queue,
    // cursor or held keys from a previous window.
    cursor_.reset();
    keys_.fill(false);
    buttons_.fill(false);
    capsLock_ = false;
    cursorX_ = cursorY_ = pointerX_ = pointerY_ = 0;
    wheel_ = 0;
    sensitivityX_ = sensitivityY_ = 1.0f;
    buttonEvents_.clear();
    mouseEvents_.clear();
    if (window == nullptr)
        return true;
    // The focus, shown and minimised flags start from SDL's current window flags; after that, only
    // window events change them.
    Window* owner = Window::FromSystemWindow(window);
    if (owner == nullptr) {
        LogMessage(LOG_ERROR, "Input: the window handle names no window of the engine's");
        return false;
    }
    queue_ = owner->GetInputQueue();
    cursor_ = std::make_unique<SdlCursor>(window);
    const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(window));
    focused_ = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    visible_ = (flags & SDL_WINDOW_SHOWN) != 0;
    minimized_ = (flags & SDL_WINDOW_MINIMIZED) != 0;
    return true;
}

void SdlInputDevice::Update()
{
    // The lists belong to one frame and are cleared even without a queue, so callers never see the
    // previous frame's events.
    buttonEvents_.clear();
    mouseEvents_.clear();
    mouseChanges_.clear();
    // Text can attach only to a key-down of the same frame.
    textTarget_ = -1;
    if (queue_ == nullptr)
        return;
    queue_->TakeInto(frame_);
    for (const SDL_Event& event : frame_) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: HandleKey(event.key); break;
        case SDL_TEXTINPUT: HandleText(event.text); break;
        case SDL_MOUSEMOTION:
            pointerX_ = event.motion.x;
            pointerY_ = event.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: HandleButton(event.button); break;
        case SDL_MOUSEWHEEL: HandleWheel(event.wheel); break;
        case SDL_WINDOWEVENT: HandleWindow(event.window); break;
        default: break;
        }
    }

    // Holding the left button keeps the cursor tracking outside the focused, shown and unminimised
    // case.
    if ((focused_ && visible_ && !minimized_) || buttons_[LEFT]) {
        // The pointer itself where the driver knows it: the events stop at the window's edge.
        const std::optional<SdlCursor::Position> pointer = cursor_ != nullptr ? cursor_->Read() : std::nullopt;
        // Without a position from the driver, the coordinates of the latest motion or button event
        // stand.
        cursorX_ = pointer ? pointer->x : pointerX_;
        cursorY_ = pointer ? pointer->y : pointerY_;
    }

    // Every event of the frame carries the modifiers as the frame leaves them.
    const MouseEvent state = MakeStateEvent();
    // Modifiers are stamped after every event has been handled. For example, if shift is pressed
    // and released within one frame, both of those button events carry shift 0.
    for (ButtonEvent& button : buttonEvents_) {
        button.capsLock = state.capsLock;
        button.shift = state.shift;
        button.alt = state.alt;
        button.ctrl = state.ctrl;
    }

    mouseEvents_.push_back(state);
    // Each change copies the state event and sets only the changed button to its own direction,
    // because the state shows only where the frame ended. A press and a release within one frame
    // still give LEFT_DOWN with left 1, then LEFT_UP with left 0. Wheel types keep the state's
    // flags.
    for (const int type : mouseChanges_) {
        MouseEvent event = state;
        event.type = type;
        switch (type) {
        case MouseEvent::LEFT_DOWN: event.left = 1; break;
        case MouseEvent::RIGHT_DOWN: event.right = 1; break;
        case MouseEvent::MIDDLE_DOWN: event.middle = 1; break;
        case MouseEvent::LEFT_UP: event.left = 0; break;
        case MouseEvent::RIGHT_UP: event.right = 0; break;
        case MouseEvent::MIDDLE_UP: event.middle = 0; break;
        default: break;
        }
        mouseEvents_.push_back(event);
    }
}

InputDevice::MouseEvent SdlInputDevice::MakeStateEvent() const
{
    MouseEvent state;
    state.type = MouseEvent::STATE;
    state.x = static_cast<float>(cursorX_);
    state.y = static_cast<float>(cursorY_);
    state.wheel = wheel_;
    state.left = buttons_[LEFT] ? 1 : 0;
    state.right = buttons_[RIGHT] ? 1 : 0;
    state.middle = buttons_[MIDDLE] ? 1 : 0;
    state.capsLock = capsLock_ ? 1 : 0;
    state.shift = keys_[kLeftShift] || keys_[kRightShift] ? 1 : 0;
    state.alt = keys_[kLeftAlt] || keys_[kRightAlt] ? 1 : 0;
    state.ctrl = keys_[kLeftControl] || keys_[kRightControl] ? 1 : 0;
    return state;
}

void SdlInputDevice::HandleKey(const SDL_KeyboardEvent& event)
{
    // Caps lock is read from the modifiers of every key event, including repeats and keys with no
    // code.
    capsLock_ = (event.keysym.mod & KMOD_CAPS) != 0;
    const bool down = event.type == SDL_KEYDOWN;
    const unsigned char scan = SdlToScanCode(event.keysym.scancode);
    // A key of no code, or a key-down repeated while held, makes no event: the text it types
    // belongs to no event either.
    if (scan == 0 || (down && event.repeat != 0)) {
        // Clearing the target on such key-downs stops their text from landing on an earlier key's
        // event.
        if (down)
            textTarget_ = -1;
        return;
    }
    keys_[scan] = down;
    ButtonEvent button;
    button.keyCode = ScanCodeToKeyCode(scan);
    button.released = down ? 0 : 1;
    buttonEvents_.push_back(button);
    // Only key-downs take text; the index points into this frame's buttonEvents_.
    if (down)
        textTarget_ = static_cast<int>(buttonEvents_.size()) - 1;
}

void SdlInputDevice::HandleText(const SDL_TextInputEvent& event)
{
    if (textTarget_ < 0)
        return;
    // Several text events may follow one key-down, and each appends after the units already there.
    char16_t* text = buttonEvents_[textTarget_].text;
    int length = 0;
    while (text[length] != 0)
        ++length;
    for (const char16_t unit : Utf8ToUtf16(event.text)) {
        // A character that does not fit whole is left out, and so is everything after it.
        const int needed = IsLeadSurrogate(unit) ? 2 : 1;
        // At most kMaxTextUnits units are kept, with the terminator after them. Example: with 9
        // units stored, a lead surrogate needs 2, and 11 > 10, so the pair and everything after it
        // are dropped.
        if (length + needed > kMaxTextUnits)
            break;
        text[length++] = unit;
    }
    text[length] = 0;
}

void SdlInputDevice::HandleButton(const SDL_MouseButtonEvent& event)
{
    // The pointer moves even for buttons that are ignored below.
    pointerX_ = event.x;
    pointerY_ = event.y;
    int button = LEFT;
    switch (event.button) {
    case SDL_BUTTON_LEFT: button = LEFT; break;
    case SDL_BUTTON_RIGHT: button = RIGHT; break;
    case SDL_BUTTON_MIDDLE: button = MIDDLE; break;
    default: return;
    }
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // A press of a held button or a release of a free one changes nothing.
    if (buttons_[button] == down)
        return;
    buttons_[button] = down;
    // The DOWN and UP types follow the LEFT, RIGHT, MIDDLE order of the indexes, so a right press
    // gives LEFT_DOWN + 1, which is RIGHT_DOWN.
    mouseChanges_.push_back(down ? MouseEvent::LEFT_DOWN + button : MouseEvent::LEFT_UP + button);
}

void SdlInputDevice::HandleWheel(const SDL_MouseWheelEvent& event)
{
    // A flipped wheel reports y inverted, so negating it makes a positive value mean up either
    // way. Each notch adds kWheelStep: two notches up add 240. Update never resets wheel_; only
    // Initialize does.
    const int notches = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.y : event.y;
    if (notches == 0)
        return;
    wheel_ += notches * kWheelStep;
    // One change is recorded for each event, not for each notch.
    mouseChanges_.push_back(notches > 0 ? MouseEvent::WHEEL_UP : MouseEvent::WHEEL_DOWN);
}

void SdlInputDevice::HandleWindow(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        focused_ = false;
        LetGoOfEverything();
        break;
    case SDL_WINDOWEVENT_SHOWN: visible_ = true; break;
    case SDL_WINDOWEVENT_HIDDEN: visible_ = false; break;
    case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    // Restoring or maximising ends minimisation. Shown and hidden are tracked separately.
    case SDL_WINDOWEVENT_RESTORED: minimized_ = false; break;
    default: break;
    }
}

void SdlInputDevice::LetGoOfEverything()
{
    // Releases that happen while another window has the focus never reach this one. Caps lock
    // is a toggle, not a held key: it stays.
    keys_.fill(false);
    buttons_.fill(false);
}

bool SdlInputDevice::IsKeyDown(int keyCode)
{
    if (keyCode == KEY_CAPS_LOCK)
        return capsLock_;
    const unsigned char scan = KeyCodeToScanCode(keyCode);
    // A key code with no scan code always answers not held.
    return scan != 0 && keys_[scan];
}

InputDevice::ButtonEvent SdlInputDevice::GetButtonEvent(int index)
{
    // An index out of range gives a default-built event.
    if (index < 0 || index >= GetNumButtonEvents())
        return {};
    return buttonEvents_[index];
}

InputDevice::MouseEvent SdlInputDevice::GetMouseEvent(int index)
{
    if (index < 0 || index >= GetNumMouseEvents())
        return {};
    return mouseEvents_[index];
}

bool SdlInputDevice::GetKeyName(int keyCode, std::u16string& name)
{
    // Mouse key codes are named first; keyboard keys come after.
    if (GetMouseKeyName(keyCode, name))
        return true;
    const SDL_Scancode scancode = ScanCodeToSdl(KeyCodeToScanCode(keyCode));
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return false;
    // The keyboard layout names the key while SDL's video runs; without it, SDL's name of the
    // physical key.
    std::string text;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        const SDL_Keycode key = SDL_GetKeyFromScancode(scancode);
        if (key != SDLK_UNKNOWN)
            text = SDL_GetKeyName(key);
    }
    // The scan code's name is also used when the layout gives the key no name.
    if (text.empty())
        text = SDL_GetScancodeName(scancode);
    if (text.empty())
        return false;
    name = Utf8ToUtf16(text);
    return true;
}

void SdlInputDevice::SetMouseSensitivity(float x, float y)
{
    // Kept for the host; the device's own figures do not use them.
    sensitivityX_ = x;
    sensitivityY_ = y;
}

} // namespace GAME
