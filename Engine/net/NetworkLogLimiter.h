#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Lets a log line through at most once per interval, so that a flood of bad datagrams cannot
// flood the log; counts what it held back. Machine time. One thread.
class GAME_API NetworkLogLimiter {
public:
    explicit NetworkLogLimiter(int intervalMs = 1000) : intervalMs_(intervalMs) {}

    // True when a line may be logged now.
    bool Allow();
    // Lines held back since the last one let through.
    unsigned int GetSuppressed() const { return suppressed_; }

private:
    int intervalMs_;
    int last_ = 0;
    bool started_ = false;
    unsigned int suppressed_ = 0;
};

} // namespace GAME
