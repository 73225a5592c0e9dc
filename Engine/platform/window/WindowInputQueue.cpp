#include "platform/window/WindowInputQueue.h"

#include <utility>

namespace GAME {

void WindowInputQueue::Push(const SDL_Event& event)
{
    if (events_.size() < kCapacity)
        events_.push_back(event);
}

void WindowInputQueue::TakeInto(std::vector<SDL_Event>& events)
{
    events.clear();
    // The two vectors trade buffers, so a steady stream of frames allocates nothing.
    std::swap(events, events_);
}

} // namespace GAME
