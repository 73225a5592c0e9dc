#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"
#include "core/threads/Timer.h"
#include "graphics/DisplayWidget.h"
#include "graphics/FrameRateMeter.h"

namespace GAME {

struct FontStyle;

// The render statistics overlay: frame rate, faces and free video memory, and a limiter that
// lets the device draw only the first so many draw calls of a frame (a slider, or "[" and "]"
// held, Shift for speed). "A" and "P" toggle the device's two debug switches. Owned by the engine
// outside editor mode; main thread only.
class GAME_API RenderStatistics : public DisplayWidget {
public:
    enum Keys : int {
        KEY_RAISE = 27,       // "]"
        KEY_LOWER = 26,       // "["
        KEY_FAST = 42,        // left Shift
        KEY_FIRST_SWITCH = 30, // "A"
        KEY_SECOND_SWITCH = 25, // "P"
    };
    static constexpr int kThumbWidth = 15;

    // A horizontal slider from 0 to a maximum, dragged by its thumb.
    struct Slider {
        Rect rect;
        int value = 0;
        int maximum = 0;
        bool dragging = false;

        // The thumb, 15 pixels wide; at the left edge while the maximum is 0.
        Rect GetThumb() const;
        // Presses on the thumb start dragging, releases end it, moves while dragging set the
        // value. True when the slider took the event.
        bool HandleMouseEvent(const InputDevice::MouseEvent& event);
    };

    // `style` is the engine's utility font style (not owned); null draws no text.
    explicit RenderStatistics(const FontStyle* style = nullptr);

    void Show(bool show) { shown_ = show; }
    bool IsShown() const { return shown_; }

    // The frame-rate window and the held keys.
    void Update() override;
    void Render(GraphicsCanvas& canvas) override;
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override;
    bool HandleMouseEvent(const InputDevice::MouseEvent& event) override;

    // -1 draws every call.
    int GetSelectedCount() const { return selected_; }
    void SetSelectedCount(int count) { selected_ = count; }
    bool GetDebugSwitch(int index) const { return switches_[index != 0 ? 1 : 0]; }
    const Slider& GetSlider() const { return slider_; }
    float GetFramesPerSecond() const { return frameRate_.GetFramesPerSecond(); }

private:
    const FontStyle* const style_;
    bool shown_ = false;
    int selected_ = -1;
    int drawCalls_ = 0;
    FrameRateMeter frameRate_;
    SystemTimer repeatTimer_;
    bool switches_[2] = {false, false};
    Slider slider_;
};

} // namespace GAME
