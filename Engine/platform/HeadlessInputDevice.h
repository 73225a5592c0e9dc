#pragma once

#include "platform/InputDevice.h"

namespace GAME {

// An input device without hardware: no key is ever down and no event arrives. It stands in where
// there is no window to read from.
class GAME_API HeadlessInputDevice : public InputDevice {
public:
    bool Initialize(void*, unsigned int, unsigned int) override { return true; }
    void Update() override {}
    bool IsKeyDown(int) override { return false; }
    int GetNumButtonEvents() override { return 0; }
    ButtonEvent GetButtonEvent(int) override { return {}; }
    int GetNumMouseEvents() override { return 0; }
    MouseEvent GetMouseEvent(int) override { return {}; }
    bool GetKeyName(int, std::u16string&) override { return false; }
    void SetSystemShortcuts(bool) override {}
    void SetMouseSensitivity(float, float) override {}
};

} // namespace GAME
