#pragma once

#include <SDL.h>

#include <cstddef>
#include <vector>

namespace GAME {

// The keyboard, mouse, text and focus events that a window's pump set aside for the input
// device, oldest first. The window fills it, the device drains it once a frame. Main thread only.
class WindowInputQueue {
public:
    // SDL's own queue holds no more; past it the newest events are dropped, so a window that no
    // device reads cannot grow without bound.
    static constexpr std::size_t kCapacity = 65536;

    void Push(const SDL_Event& event);
    // Moves every waiting event into `events` (emptied first), leaving the queue empty.
    void TakeInto(std::vector<SDL_Event>& events);
    std::size_t GetSize() const { return events_.size(); }

private:
    std::vector<SDL_Event> events_;
};

} // namespace GAME
