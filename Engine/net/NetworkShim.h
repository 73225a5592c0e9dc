#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Per-object packet statistics of one network mode.
class GAME_API NetworkShim {
public:
    NetworkShim() = default;
    virtual ~NetworkShim() = default;
    NetworkShim(const NetworkShim&) = delete;
    NetworkShim& operator=(const NetworkShim&) = delete;

    void SetNetworkStats(bool enabled) { statistics_ = enabled; }
    bool IsNetworkStatsEnabled() const { return statistics_; }
    // Writes the gathered statistics as text to a file.
    virtual void DumpPacketStatsToFile(const char* fileName) {}

private:
    bool statistics_ = false;
};

} // namespace GAME
