#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

// The engine's keyboard and mouse. The engine makes one at start-up (none in editor mode),
// updates it once a frame and hands its events to the display. Main thread only.
class GAME_API InputDevice {
public:
    // Key codes: 1 to 144 the keyboard's keys (code k is the k-th scan code of the keyboard table
    // in InputDevice.cpp, so 1 to 83 equal their scan codes), then the wheel and the middle
    // button. The left and right buttons have none. Key bindings are stored in these codes.
    static constexpr int kKeyboardKeys = 144;
    static constexpr int KEY_CAPS_LOCK = 58;
    static constexpr int KEY_WHEEL_UP = 145;
    static constexpr int KEY_WHEEL_DOWN = 146;
    static constexpr int KEY_MIDDLE_MOUSE = 147;

    // A key going down or up.
    class GAME_API ButtonEvent {
    public:
        ButtonEvent() = default;
        virtual ~ButtonEvent() = default;
        ButtonEvent(const ButtonEvent&) = default;
        ButtonEvent& operator=(const ButtonEvent&) = default;

        const char16_t* GetText() const { return text; }

        int keyCode = 0;
        int released = 0; // 1 when the key went up
        unsigned char capsLock = 0;
        unsigned char shift = 0;
        unsigned char alt = 0;
        unsigned char ctrl = 0;
        char16_t text[11] = {}; // what the key types, zero-terminated
    };

    struct MouseEvent {
        enum Type {
            STATE = 0,
            LEFT_DOWN = 1,
            RIGHT_DOWN = 2,
            MIDDLE_DOWN = 3,
            LEFT_UP = 4,
            RIGHT_UP = 5,
            MIDDLE_UP = 6,
            WHEEL_UP = 7,
            WHEEL_DOWN = 8,
        };

        // Copies the modifiers and turns middle-button and wheel events into their key codes.
        void ConvertToButtonEvent(ButtonEvent& event) const;

        int type = STATE;
        float x = 0.0f;
        float y = 0.0f;
        int wheel = 0; // all wheel movement since start-up
        unsigned char left = 0;
        unsigned char right = 0;
        unsigned char middle = 0;
        unsigned char capsLock = 0;
        unsigned char shift = 0;
        unsigned char alt = 0;
        unsigned char ctrl = 0;
    };

    using Factory = InputDevice* (*)();

    virtual ~InputDevice() = default;

    virtual bool Initialize(void* window, unsigned int keyboardBufferSize, unsigned int mouseBufferSize) = 0;
    // Reads the devices; this frame's events replace the previous frame's.
    virtual void Update() = 0;
    virtual bool IsKeyDown(int keyCode) = 0;
    virtual int GetNumButtonEvents() = 0;
    virtual ButtonEvent GetButtonEvent(int index) = 0;
    virtual int GetNumMouseEvents() = 0;
    virtual MouseEvent GetMouseEvent(int index) = 0;
    // The key's name for key-binding screens; `name` is left alone when the key has none.
    virtual bool GetKeyName(int keyCode, std::u16string& name) = 0;
    virtual void SetSystemShortcuts(bool enabled) = 0;
    virtual void SetMouseSensitivity(float x, float y) = 0;

    // A new keyboard and mouse device over the window layer, not yet initialised; null when none
    // can be made.
    static InputDevice* Create();
    static void Destroy(InputDevice*& device);
    // Replaces the device that Create makes (tests, hosts without a window); null restores the
    // platform's.
    static void SetFactory(Factory factory);

protected:
    // The names of the wheel and middle-button codes, which no keyboard layout gives; false for
    // every other code.
    static bool GetMouseKeyName(int keyCode, std::u16string& name);
};

// The keyboard scan code of a key code, 0 for codes outside 1 to 144.
GAME_API unsigned char KeyCodeToScanCode(int keyCode);
// The key code of a scan code, 0 for 0 and for scan codes that are not in the keyboard table.
GAME_API int ScanCodeToKeyCode(unsigned char scanCode);

} // namespace GAME
