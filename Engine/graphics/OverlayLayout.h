#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"

namespace GAME {

// Where the engine's overlays go on a canvas, so that none covers another whatever they hold:
// the profile widget's graph of frame times along the bottom, its list of measured scopes on the
// right half above the graph, and the statistics overlay's box (its own lines and the thread
// monitor's) on the left half from y 46 down to the graph. Each widget keeps what it draws
// inside its own area. Any thread (pure arithmetic).
class GAME_API OverlayLayout {
public:
    static constexpr float kMargin = 10.0f;
    static constexpr float kGraphHeight = 100.0f;
    static constexpr float kStatisticsLeft = 4.0f;
    static constexpr float kStatisticsTop = 46.0f;

    OverlayLayout(int width, int height);

    Rect ProfileGraph() const;
    Rect ProfileList() const;
    Rect Statistics() const;

private:
    float width_;
    float height_;
};

} // namespace GAME
