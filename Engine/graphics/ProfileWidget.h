#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "core/system/Profile.h"
#include "core/threads/Timer.h"
#include "graphics/DisplayWidget.h"

#include <array>
#include <vector>

namespace GAME {

struct FontStyle;

// Keeps the profile measurements (Profile) of the last 200 frames and draws the chosen frame's
// list, averaged over 5 frames while recording, and a bar graph of the frame times where 90 ms
// fill the graph, each in its area of the OverlayLayout (the list on the right half, the graph
// along the bottom). Keys: 57 pauses recording, 30 switches the list between slowest first and by
// name; held keys 27 and 26 step to the next and previous frame, 122 and 127 scroll the list.
// Owned by the engine; main thread only.
class GAME_API ProfileWidget : public DisplayWidget {
public:
    static constexpr int kFrames = 200;
    static constexpr int kRepeatMs = 80;
    static constexpr float kScrollStep = 5.0f;
    enum Keys : int {
        KEY_PAUSE = 57,
        KEY_DISPLAY_MODE = 30,
        KEY_NEXT_FRAME = 27,
        KEY_PREVIOUS_FRAME = 26,
        KEY_SCROLL_UP = 122,
        KEY_SCROLL_DOWN = 127,
    };

    struct Frame {
        unsigned int frameNumber = 0;
        int milliseconds = 0;
        std::vector<Profile::TimeInfo> records;
    };

    // `style` is the engine's utility font style (not owned); null draws no text.
    explicit ProfileWidget(const FontStyle* style = nullptr);

    // Shows the widget and turns profiling on or off with it.
    void Show(bool show);
    bool IsShown() const { return enabled_; }
    // Records this frame's measurements (unless paused) and starts the next frame's. Once a frame,
    // from the engine's update.
    void UpdateProfile();

    // Polls the held keys.
    void Update() override;
    void Render(GraphicsCanvas& canvas) override;
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override;

    bool IsPaused() const { return paused_; }
    bool IsSortedByName() const { return sortByName_; }
    int GetChosenFrame() const { return chosen_; }
    float GetScrollOffset() const { return scrollOffset_; }
    const Frame& GetFrame(int index) const { return frames_[index]; }
    // The chosen frame's records with those of the frames before it added (5 frames while
    // recording, 1 while paused), sorted as the list shows them.
    std::vector<Profile::TimeInfo> GetListedRecords() const;

private:
    void DrawList(GraphicsCanvas& canvas, const Rect& area);
    void DrawGraph(GraphicsCanvas& canvas, const Rect& area);

    const FontStyle* const style_;
    bool enabled_ = false;
    bool paused_ = false;
    bool sortByName_ = false;
    int chosen_ = 0;
    int last_ = 0;
    SystemTimer frameTimer_;
    SystemTimer repeatTimer_;
    float scrollOffset_ = 0.0f;
    std::array<Frame, kFrames> frames_;
    const Color background_{0.0f, 0.0f, 0.0f, 0.6f};
};

} // namespace GAME
