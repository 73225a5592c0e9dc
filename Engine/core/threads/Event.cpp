#include "core/threads/Event.h"

#include <chrono>

namespace GAME {

namespace {

// WaitForAny waits on every event at once, so signalling any event also wakes this shared hub.
// Spurious wake-ups only cost a scan of a few flags.
struct WaitHub {
    std::mutex mutex;
    std::condition_variable changed;
};

WaitHub& Hub()
{
    static WaitHub* const hub = new WaitHub; // never destroyed: events may outlive static destructors
    return *hub;
}

} // namespace

void Event::SetSignaled()
{
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
    }
    changed_.notify_all();
    // Taking the hub's mutex orders this signal before any WaitForAny that scans afterwards.
    WaitHub& hub = Hub();
    { std::lock_guard lock(hub.mutex); }
    hub.changed.notify_all();
}

void Event::Reset()
{
    std::lock_guard lock(mutex_);
    signaled_ = false;
}

void Event::Wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signaled_; });
}

bool Event::WaitFor(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signaled_; });
}

bool Event::GetSignaled() const
{
    std::lock_guard lock(mutex_);
    return signaled_;
}

int Event::WaitForAny(Event* const events[], unsigned count)
{
    if (count == 0)
        return -1;
    WaitHub& hub = Hub();
    std::unique_lock lock(hub.mutex);
    for (;;) {
        for (unsigned i = 0; i < count; ++i) {
            if (events[i] != nullptr && events[i]->GetSignaled())
                return static_cast<int>(i);
        }
        hub.changed.wait(lock);
    }
}

} // namespace GAME
