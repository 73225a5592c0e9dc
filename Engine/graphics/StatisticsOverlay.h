#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/system/StatisticsSink.h"
#include "core/threads/CriticalSection.h"
#include "graphics/DisplayWidget.h"

#include <string>
#include <vector>

namespace GAME {

struct FontStyle;

// Lines of text, optionally with a coloured bar, that any code adds during a frame; the overlay
// draws them in its next render in the order they came, on a half-transparent box under the
// render statistics, and then forgets them. The box keeps to its area of the OverlayLayout (the
// left half above the profile graph): when more lines come than fit there, the graph lines (the
// thread monitor's, one a thread) give way first, from the last up, and only then text lines,
// from the end; one line where the first left-out line stood counts them. Text and bars end at
// the area's edge.
//
// Threads: any thread may add and clear; rendering runs on the main thread. The lines are taken
// out under the lock when a render starts, so lines added while it draws wait for the next one.
class GAME_API StatisticsOverlay : public DisplayWidget, public StatisticsSink {
public:
    struct Entry {
        float barLength = 0.0f; // 0 for a text line
        Color colour;
        std::string text;
        bool graph = false; // added as a graph line, whatever its length
    };

    // `style` is the engine's utility font style (not owned); without one nothing is drawn.
    explicit StatisticsOverlay(const FontStyle* style = nullptr);

    void AddStatisticText(const char* text) override;
    void AddStatisticGraph(const char* text, float length, const Color& colour) override;
    void Clear();
    void Render(GraphicsCanvas& canvas) override;

    // The entries waiting for the next render.
    std::vector<Entry> GetEntries() const;

private:
    const FontStyle* const style_;
    mutable CriticalSection lock_;
    std::vector<Entry> entries_;
};

} // namespace GAME
