#pragma once

#include "core/EngineApi.h"

#include <atomic>

namespace GAME {

class NetworkEntityList;

// The engine's side of the game protocol in one network mode (client, server or none). The
// current manager runs once a frame on the main thread.
class GAME_API ConnectionManager {
public:
    ConnectionManager() = default;
    virtual ~ConnectionManager() = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // The per-frame work: read the sockets, keep the links, hand packets on.
    virtual void Update(int elapsedMilliseconds) {}
    virtual bool Shutdown() { return true; }
    virtual void DumpHostTable() {}
    virtual void DumpStats() {}
    // The entity replication list of this mode; null without one.
    virtual NetworkEntityList* GetNetworkEntityList() { return nullptr; }

    // This host's id in the game, -1 while not yet known. Any thread (object ids carry it).
    int GetLocalHostID() const { return localHostId_.load(std::memory_order_acquire); }
    void SetNetworkLogging(bool enabled) { logging_ = enabled; }
    bool IsNetworkLoggingEnabled() const { return logging_; }
    void SetNetworkStatisticsGathering(bool enabled) { statistics_ = enabled; }
    bool IsNetworkStatisticsGatheringEnabled() const { return statistics_; }

protected:
    void SetLocalHostID(int id) { localHostId_.store(id, std::memory_order_release); }

private:
    std::atomic<int> localHostId_{0};
    bool logging_ = false;
    bool statistics_ = false;
};

} // namespace GAME
