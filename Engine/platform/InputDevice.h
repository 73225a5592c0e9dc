#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

// The engine's keyboard and mouse. The engine makes one at start-up (none in editor mode),
// updates it once a frame and hands its events to the display. Main thread only.
class GAME_API InputDevice {
public:
    // A key going down or up. Key codes: 1 to 144 keyboard keys, 145 wheel up, 146 wheel down,
    // 147 middle mouse button.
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
    virtual bool GetKeyName(int keyCode, std::u16string& name) = 0;
    virtual void SetSystemShortcuts(bool enabled) = 0;
    virtual void SetMouseSensitivity(float x, float y) = 0;

    // A new device of the platform, not yet initialised; null when none can be made.
    static InputDevice* Create();
    static void Destroy(InputDevice*& device);
    // Replaces the device that Create makes (tests, hosts without a window); null restores the
    // platform's.
    static void SetFactory(Factory factory);
};

} // namespace GAME
