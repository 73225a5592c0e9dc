#pragma once

#include "core/EngineApi.h"

namespace GAME {

// An object holding device resources that it drops before a device reset and rebuilds after.
// Register it with the engine (RegisterResetObject); called on the main thread.
class GAME_API ResetObject {
public:
    virtual ~ResetObject() = default;
    virtual void PreDeviceReset() = 0;
    virtual void PostDeviceReset() = 0;
};

} // namespace GAME
