#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Shows how the process's processor time is shared among its threads, as lines of the
// statistics overlay. Main thread only.
class GAME_API ThreadMonitor {
public:
    // Takes a new sample; false when the threads cannot be read.
    bool Update();
    // Adds one statistics line per thread of the last sample.
    void Display();
};

} // namespace GAME
