#pragma once

#include "core/EngineApi.h"
#include "core/Event.h"
#include "core/Thread.h"

#include <atomic>

namespace GAME {

// Loads resources on the "Resource Loader Thread" and finishes them on the main thread.
// StartThread, StopThread and Update belong to the main thread.
class GAME_API ResourceLoader : public Thread {
public:
    ResourceLoader();
    ~ResourceLoader() override;

    void EnableSingleProcessorMode(bool enabled) { singleProcessorMode_ = enabled; }
    bool IsSingleProcessorModeEnabled() const { return singleProcessorMode_; }
    void StartThread();
    // Stops the loader thread and waits for it; harmless when it does not run.
    void StopThread();
    // The main thread's share of the work, once a frame.
    void Update();

protected:
    void Run() override;

private:
    Event wake_;
    std::atomic<bool> stopping_{false};
    bool threadStarted_ = false;
    bool singleProcessorMode_ = false;
};

} // namespace GAME
