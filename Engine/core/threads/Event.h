#pragma once

#include "core/EngineApi.h"

#include <condition_variable>
#include <mutex>

namespace GAME {

// A manual-reset event: once signalled it stays signalled, and releases every waiter, until
// Reset. Any thread.
class GAME_API Event {
public:
    Event() = default;
    virtual ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void SetSignaled();
    void Reset();
    // Waits without a time limit until the event is signalled.
    void Wait();
    // Waits at most `milliseconds`; true when the event is signalled.
    bool WaitFor(int milliseconds);
    // True exactly when the event is signalled now.
    bool GetSignaled() const;

    // Waits without a time limit until any of the events is signalled and returns the lowest
    // index among the signalled ones. Returns -1 at once for an empty list.
    static int WaitForAny(Event* const events[], unsigned count);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool signaled_ = false;
};

} // namespace GAME
