#pragma once

#include "core/EngineApi.h"
#include "graphics/DisplayWidget.h"

namespace GAME {

// Keeps a history of per-frame profile measurements and draws the chosen frames. Owned by the
// engine; main thread only.
class GAME_API ProfileWidget : public DisplayWidget {
public:
    void Show(bool show) { enabled_ = show; }
    bool IsShown() const { return enabled_; }
    // Records this frame's measurements.
    void UpdateProfile();
    void Render(GraphicsCanvas& canvas) override;

private:
    bool enabled_ = false;
};

} // namespace GAME
