#pragma once

#include "core/EngineApi.h"

#include <memory>

namespace GAME {

class ActorConfigCommand;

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
    // Sends a command that can travel to the other hosts as its packet, through the engine's
    // connection manager; a command that cannot travel, or that gives no packet, is not sent.
    virtual void SendConfigCommand(std::unique_ptr<ActorConfigCommand> command);

private:
    bool statistics_ = false;
};

} // namespace GAME
