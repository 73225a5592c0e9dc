#pragma once

#include "core/EngineApi.h"

namespace GAME {

class GraphicsCanvas;

// A short 2D presentation drawn over the game screen for a while, which ends by itself (it then
// reports Finished). The overlay-activity manager advances and draws it; main thread.
class GAME_API OverlayActivity {
public:
    OverlayActivity() = default;
    virtual ~OverlayActivity() = default;
    OverlayActivity(const OverlayActivity&) = default;
    OverlayActivity& operator=(const OverlayActivity&) = default;

    // Advances the activity by that many milliseconds.
    virtual void Update(int milliseconds) = 0;
    // Draws it in canvas pixels.
    virtual void Render(GraphicsCanvas& canvas) const = 0;

    bool Finished() const { return finished_; }

protected:
    void SetFinished() { finished_ = true; }

private:
    bool finished_ = false;
};

} // namespace GAME
