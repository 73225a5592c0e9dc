#pragma once

#include "core/EngineApi.h"
#include "core/threads/Thread.h"

#include <atomic>

namespace GAME {

class Region;

// The thread on which a region loads its level ("Level Loading Thread"). The region owns it,
// sets what to load before each start and starts it again only after the previous run ended.
class GAME_API LevelLoadingThread : public Thread {
public:
    explicit LevelLoadingThread(Region& region) : region_(region) {}

    void SetLoadRenderData(bool load) { loadRenderData_.store(load, std::memory_order_relaxed); }

protected:
    void Run() override;

private:
    Region& region_;
    std::atomic<bool> loadRenderData_{true};
};

} // namespace GAME
