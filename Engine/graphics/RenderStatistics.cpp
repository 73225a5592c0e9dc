/*
 * Drives the render statistics overlay and the device's draw-call limiter. Update runs each frame:
 * it feeds the frame-rate meter and steps the selected count while "[" or "]" is held. The key
 * handler toggles the two debug switches, and the mouse handler lets the slider set the selected
 * count. Render first puts the device back to no limit with debug switch 0 on and switch 1 off.
 * When the overlay is shown, it then reads the frame's draw calls and faces and draws the panels,
 * text and slider. Last, it hands the selected count and the switches back to the device.
 */
#include "graphics/RenderStatistics.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/RenderDevice.h"
#include "platform/InputDevice.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

const Color kPanel(0.0f, 0.0f, 0.0f, 0.5f);
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// False when there is no engine or no input device, so Update still runs without input.
bool KeyDown(int key)
{
    InputDevice* input = gEngine != nullptr ? gEngine->GetInputDevice() : nullptr;
    return input != nullptr && input->IsKeyDown(key);
}

} // namespace

// The thumb's left edge travels over width minus 15 pixels in proportion to the clamped value. For
// example, width 115, maximum 10 and value 5 give a travel of 100 and a thumb at rect.x + 50. A
// value of -1 puts the thumb at the left edge.
Rect RenderStatistics::Slider::GetThumb() const
{
    const float travel = rect.width - static_cast<float>(kThumbWidth);
    const float at = maximum > 0 ? travel * static_cast<float>(std::clamp(value, 0, maximum)) / static_cast<float>(maximum)
                                 : 0.0f;
    return Rect(rect.x + at, rect.y, static_cast<float>(kThumbWidth), rect.height);
}

bool RenderStatistics::Slider::HandleMouseEvent(const InputDevice::MouseEvent& event)
{
    switch (event.type) {
    // A press outside the thumb starts no drag and returns false, so the event is not taken.
    case InputDevice::MouseEvent::LEFT_DOWN: {
        const Rect thumb = GetThumb();
        dragging = event.x >= thumb.x && event.x < thumb.Right() && event.y >= thumb.y && event.y < thumb.Bottom();
        return dragging;
    }
    // A release is taken only when it ends a drag.
    case InputDevice::MouseEvent::LEFT_UP: {
        const bool was = dragging;
        dragging = false;
        return was;
    }
    case InputDevice::MouseEvent::STATE:
        if (!dragging)
            return false;
        // Too narrow a slider has no travel to map.
        if (rect.width < static_cast<float>(kThumbWidth + 1))
            return true;
        // The pointer's offset is read as the thumb's left edge and truncated. For example, width
        // 115, maximum 10 and an offset of 37 give 37 * 10 / 100 = 3.7, so the value is 3.
        value = std::clamp(static_cast<int>((event.x - rect.x) * static_cast<float>(maximum) /
                                            (rect.width - static_cast<float>(kThumbWidth))),
                           0, maximum);
        return true;
    default:
        return false;
    }
}

RenderStatistics::RenderStatistics(const FontStyle* style) : style_(style) {}

void RenderStatistics::Update()
{
    frameRate_.StartFrame(gEngine != nullptr ? gEngine->GetFrameCount() : 0);
    // Holding Shift shortens the repeat interval from 80 to 20. The timer restarts only once an
    // interval has passed, whether or not a key is held. Lowering stops at -1 (every call);
    // raising has no bound here, and Render clamps it to the frame's draw calls.
    const int interval = KeyDown(KEY_FAST) ? 20 : 80;
    if (repeatTimer_.GetTotalElapsedTime() > interval) {
        repeatTimer_.Reset();
        if (KeyDown(KEY_LOWER))
            selected_ = std::max(selected_ - 1, -1);
        else if (KeyDown(KEY_RAISE))
            ++selected_;
    }
}

bool RenderStatistics::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    // Only presses count, and only while the overlay is shown.
    if (!shown_ || event.released != 0)
        return false;
    if (event.keyCode == KEY_FIRST_SWITCH) {
        switches_[0] = !switches_[0];
        return true;
    }
    if (event.keyCode == KEY_SECOND_SWITCH) {
        switches_[1] = !switches_[1];
        return true;
    }
    return false;
}

bool RenderStatistics::HandleMouseEvent(const InputDevice::MouseEvent& event)
{
    // The selected count follows the slider only when the slider took the event.
    if (!shown_ || !slider_.HandleMouseEvent(event))
        return false;
    selected_ = slider_.value;
    return true;
}

void RenderStatistics::Render(GraphicsCanvas& canvas)
{
    RenderDevice* device = canvas.GetRenderDevice();
    // The frame so far was drawn without limits.
    device->SetDrawCallLimit(-1);
    // While the overlay is hidden, the device keeps these defaults: no limit, switch 0 on and
    // switch 1 off.
    device->SetDebugSwitch(0, true);
    device->SetDebugSwitch(1, false);
    if (!shown_)
        return;

    drawCalls_ = device->GetNumDrawCalls();
    // This caps a count raised past the frame's draw calls; -1 stays -1.
    selected_ = std::min(selected_, drawCalls_);
    frameRate_.AddFaces(device->GetNumFacesRendered());
    const auto width = static_cast<float>(canvas.GetWidth());
    const auto height = static_cast<float>(canvas.GetHeight());

    // The upper panel, 45 pixels high, holds the two text lines at y 10 and 30. The lower panel at
    // y 55 holds the draw-call line.
    canvas.RenderRect(Rect(5.0f, 5.0f, width - 10.0f, 45.0f), kPanel);
    canvas.RenderRect(Rect(5.0f, 55.0f, width - 10.0f, 25.0f), kPanel);
    if (style_ != nullptr) {
        // Faces per second are scaled by 0.000001 to show millions. Free video memory in bytes is
        // divided by 1048576 to show megabytes.
        const std::string rate =
            FormatString("%0.2f FPS, %d faces, %02fM faces per second",
                         static_cast<double>(frameRate_.GetFramesPerSecond()), device->GetNumFacesRendered(),
                         static_cast<double>(frameRate_.GetFacesPerSecond()) * 0.000001);
        const std::string memory =
            FormatString("%0.2f MB video memory free", static_cast<double>(device->GetFreeVideoMemory()) / 1048576.0);
        const std::string calls = FormatString("Rendering %d out of %d draw calls", selected_, drawCalls_);
        canvas.RenderText(10.0f, 10.0f, std::string_view(rate), *style_, kWhite);
        canvas.RenderText(10.0f, 30.0f, std::string_view(memory), *style_, kWhite);
        canvas.RenderText(10.0f, 60.0f, std::string_view(calls), *style_, kWhite);
    }

    // The slider's rectangle, value and maximum are rebuilt on every Render, so mouse events
    // between frames are tested against the last frame's layout.
    slider_.rect = Rect(5.0f, height - 30.0f, width - 10.0f, 25.0f);
    slider_.value = selected_;
    slider_.maximum = drawCalls_;
    const Rect& track = slider_.rect;
    canvas.RenderRect(track, kPanel);
    canvas.RenderRect(Rect(track.x, track.y + track.height / 2.0f - 1.0f, track.width, 2.0f), Color(1.0f, 1.0f, 1.0f, 0.5f));
    canvas.RenderRect(slider_.GetThumb(), Color(1.0f, 1.0f, 1.0f, 0.75f));

    // These are set after the overlay has drawn, so only what the device draws after this call is
    // limited.
    device->SetDrawCallLimit(selected_);
    device->SetDebugSwitch(0, switches_[0]);
    device->SetDebugSwitch(1, switches_[1]);
}

} // namespace GAME
