#pragma once

#include "core/system/TimeSystem.h"

#include <algorithm>

namespace GAME::video {

// A video's own time: the engine's machine time since the start, standing still while paused.
// Plain value; the thread that plays the video.
class PlaybackClock {
public:
    void Start()
    {
        startMs_ = GetMachineTime();
        pausedAtMs_ = -1;
    }
    void Pause(bool paused)
    {
        const int now = GetMachineTime();
        if (paused && pausedAtMs_ < 0)
            pausedAtMs_ = now;
        else if (!paused && pausedAtMs_ >= 0) {
            startMs_ += now - pausedAtMs_;
            pausedAtMs_ = -1;
        }
    }
    bool IsPaused() const { return pausedAtMs_ >= 0; }
    int GetElapsedMs() const { return std::max((pausedAtMs_ >= 0 ? pausedAtMs_ : GetMachineTime()) - startMs_, 0); }

private:
    int startMs_ = 0;
    int pausedAtMs_ = -1; // when the pause began; -1 while running
};

} // namespace GAME::video
