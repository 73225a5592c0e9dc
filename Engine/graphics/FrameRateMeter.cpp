#include "graphics/FrameRateMeter.h"

#include <cmath>

namespace GAME {

bool FrameRateMeter::StartFrame(unsigned int frame)
{
    if (frame % kWindow != 0)
        return false;
    timer_.Update();
    const int elapsed = timer_.GetElapsedTime();
    // A window that took no measurable time keeps the last figures.
    if (elapsed > 0) {
        framesPerSecond_ = 1000.0f / static_cast<float>(elapsed) * kWindow;
        facesPerSecond_ = std::round(static_cast<float>(facesAccumulated_) * 1000.0f / static_cast<float>(elapsed));
    }
    facesAccumulated_ = 0;
    return true;
}

} // namespace GAME
