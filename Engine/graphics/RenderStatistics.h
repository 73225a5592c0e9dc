#pragma once

#include "core/EngineApi.h"
#include "graphics/DisplayWidget.h"

namespace GAME {

// The render statistics overlay: frame rate, faces, video memory and a draw-call limiter. Owned
// by the engine outside editor mode; main thread only.
class GAME_API RenderStatistics : public DisplayWidget {
public:
    void Show(bool show) { shown_ = show; }
    bool IsShown() const { return shown_; }
    void Render(GraphicsCanvas& canvas) override;

private:
    bool shown_ = false;
};

} // namespace GAME
