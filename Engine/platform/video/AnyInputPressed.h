#pragma once

#include "core/EngineApi.h"

namespace GAME {

class InputDevice;

// Whether this frame's input holds a press: a key going down, or a mouse button going down. Key
// releases and the wheel are not presses. False without a device (editor mode). Main thread.
GAME_API bool AnyInputPressed(InputDevice* input);

} // namespace GAME
