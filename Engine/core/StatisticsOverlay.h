#pragma once

#include "core/Color.h"
#include "core/CriticalSection.h"
#include "core/EngineApi.h"
#include "graphics/DisplayWidget.h"

#include <string>
#include <vector>

namespace GAME {

// Lines of text, optionally with a coloured bar, that any code adds during a frame; the overlay
// draws them in its next render in the order they came and then forgets them. Any thread may
// add; rendering runs on the main thread.
class GAME_API StatisticsOverlay : public DisplayWidget {
public:
    struct Entry {
        float barLength = 0.0f; // 0 for a text line
        Color colour;
        std::string text;
    };

    void AddStatisticText(const char* text);
    void AddStatisticGraph(const char* text, float length, const Color& colour);
    void Clear();
    void Render(GraphicsCanvas& canvas) override;

    // The entries waiting for the next render.
    std::vector<Entry> GetEntries() const;

private:
    mutable CriticalSection lock_;
    std::vector<Entry> entries_;
};

} // namespace GAME
