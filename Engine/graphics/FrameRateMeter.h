#pragma once

#include "core/EngineApi.h"
#include "core/threads/Timer.h"

namespace GAME {

// Frames and faces per second over windows of 15 frames, measured on the system clock: at each
// frame number that starts a window the figures of the window just ended replace the last ones.
// One thread (the one that renders).
class GAME_API FrameRateMeter {
public:
    static constexpr unsigned int kWindow = 15;

    // At the start of a frame; true when a window has just ended.
    bool StartFrame(unsigned int frame);
    // Faces drawn since the last call, counted into the running window.
    void AddFaces(long long faces) { facesAccumulated_ += faces; }

    float GetFramesPerSecond() const { return framesPerSecond_; }
    float GetFacesPerSecond() const { return facesPerSecond_; }

private:
    SystemTimer timer_;
    float framesPerSecond_ = 0.0f;
    float facesPerSecond_ = 0.0f;
    long long facesAccumulated_ = 0;
};

} // namespace GAME
