/*
 * ProfileWidget records each frame's Profile timings into a ring of kFrames slots and draws them
 * as a scope list and a bar graph. UpdateProfile fills the next slot each frame unless paused,
 * moving the chosen frame along with it. Update and HandleKeyEvent change the chosen frame, the
 * scroll, pausing and sort order from keys. Render takes its areas from OverlayLayout.
 * GetListedRecords does all the summing and sorting for the list.
 */
#include "graphics/ProfileWidget.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/OverlayLayout.h"
#include "platform/InputDevice.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace GAME {

namespace {

// This many recorded frames are summed into each listed line, and DrawList divides back by the
// same count, so the list shows per-frame averages.
constexpr int kFramesAveraged = 5;
// A frame of this many milliseconds fills the graph's bar area; longer frames are capped at the
// top.
constexpr float kGraphFullMs = 90.0f;

bool KeyDown(int key)
{
    InputDevice* input = gEngine != nullptr ? gEngine->GetInputDevice() : nullptr;
    return input != nullptr && input->IsKeyDown(key);
}

// Orders names without regard to case.
int CompareNames(const char* a, const char* b)
{
    // Returns the difference of the first differing lower-cased bytes, or 0 when both end
    // together. A prefix sorts first because its terminator is 0.
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

} // namespace

ProfileWidget::ProfileWidget(const FontStyle* style) : style_(style) {}

void ProfileWidget::Show(bool show)
{
    enabled_ = show;
    Profile::Enable(show);
}

void ProfileWidget::UpdateProfile()
{
    if (!enabled_)
        return;
    frameTimer_.Update();
    if (!paused_) {
        // The index advances before writing, so last_ names the newest frame, and chosen_ follows
        // it while recording.
        last_ = (last_ + 1) % kFrames;
        chosen_ = last_;
        Frame& frame = frames_[last_];
        frame.milliseconds = frameTimer_.GetElapsedTime();
        frame.frameNumber = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
        frame.records.clear();
        Profile::GetTimeInfo(frame.records);
    }
    // Called whether or not paused, so Profile's per-frame cycle keeps running while the stored
    // frames stay frozen.
    Profile::Update();
}

void ProfileWidget::Update()
{
    // The repeat timer resets only after kRepeatMs have passed, so a held key acts at most once
    // per 80 ms.
    if (!enabled_ || repeatTimer_.GetTotalElapsedTime() < kRepeatMs)
        return;
    repeatTimer_.Reset();
    if (KeyDown(KEY_NEXT_FRAME)) {
        chosen_ = (chosen_ + 1) % kFrames;
        scrollOffset_ = 0.0f;
    } else if (KeyDown(KEY_PREVIOUS_FRAME)) {
        // Both directions wrap, so previous from 0 goes to 199. Each step resets the scroll to the
        // top of the list.
        chosen_ = (chosen_ + kFrames - 1) % kFrames;
        scrollOffset_ = 0.0f;
    }
    // Scrolling up stops at 0; scrolling down has no bound, and lines past the end simply fall
    // outside the clip.
    if (KeyDown(KEY_SCROLL_UP))
        scrollOffset_ = std::max(0.0f, scrollOffset_ - kScrollStep);
    if (KeyDown(KEY_SCROLL_DOWN))
        scrollOffset_ += kScrollStep;
}

bool ProfileWidget::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    // Only a key going down counts.
    if (!enabled_ || event.released != 0)
        return false;
    if (event.keyCode == KEY_PAUSE) {
        paused_ = !paused_;
        return true;
    }
    if (event.keyCode == KEY_DISPLAY_MODE) {
        sortByName_ = !sortByName_;
        return true;
    }
    return false;
}

std::vector<Profile::TimeInfo> ProfileWidget::GetListedRecords() const
{
    std::vector<Profile::TimeInfo> records = frames_[chosen_].records;
    // While paused, only the chosen frame is summed, so stepping through frames shows each frame's
    // own numbers.
    const int averaged = paused_ ? 1 : kFramesAveraged;
    // Names met only in the older frames are not listed.
    for (int back = 1; back < averaged; ++back) {
        // Older frames wrap around the ring: with chosen 2, the frames reached are 1, 0, 199 and
        // 198.
        const Frame& older = frames_[(chosen_ + kFrames - back) % kFrames];
        for (Profile::TimeInfo& record : records) {
            for (const Profile::TimeInfo& other : older.records) {
                if (other.name == record.name) {
                    record.milliseconds += other.milliseconds;
                    record.calls += other.calls;
                    break;
                }
            }
        }
    }
    if (sortByName_) {
        std::sort(records.begin(), records.end(), [](const Profile::TimeInfo& a, const Profile::TimeInfo& b) {
            const int order = CompareNames(a.name, b.name);
            // Equal names fall back to time, fastest first.
            return order != 0 ? order < 0 : a.milliseconds < b.milliseconds;
        });
    } else {
        // A stable sort keeps records of equal time in the order Profile gave them.
        std::stable_sort(records.begin(), records.end(), [](const Profile::TimeInfo& a, const Profile::TimeInfo& b) {
            return a.milliseconds > b.milliseconds;
        });
    }
    return records;
}

void ProfileWidget::Render(GraphicsCanvas& canvas)
{
    if (!enabled_)
        return;
    // Beside the statistics overlay's box and above the graph, so that neither covers the other.
    const OverlayLayout layout(canvas.GetWidth(), canvas.GetHeight());
    DrawList(canvas, layout.ProfileList());
    DrawGraph(canvas, layout.ProfileGraph());
}

void ProfileWidget::DrawList(GraphicsCanvas& canvas, const Rect& area)
{
    // This must match the count GetListedRecords summed over, since its totals are divided by it.
    const float averaged = paused_ ? 1.0f : static_cast<float>(kFramesAveraged);
    canvas.RenderRect(area, background_);
    if (style_ == nullptr)
        return;
    canvas.SetClippingRect(area);
    const float lineHeight = static_cast<float>(style_->size) + 2.0f;
    // Scrolling shifts every line up; the clipping rectangle hides lines that leave the area.
    float y = area.y + 2.0f - scrollOffset_;
    for (const Profile::TimeInfo& record : GetListedRecords()) {
        const float milliseconds = record.milliseconds / averaged;
        if (milliseconds < 0.1f)
            continue;
        const std::string line = FormatString("%s (%0.1fms %0.1f calls)", record.name,
                                              static_cast<double>(milliseconds),
                                              static_cast<double>(static_cast<float>(record.calls) / averaged));
        canvas.RenderText(area.x + 2.0f, y, std::string_view(line), *style_, Color(1.0f, 1.0f, 1.0f, 1.0f));
        y += lineHeight;
    }
    canvas.ClearClippingRect();
}

void ProfileWidget::DrawGraph(GraphicsCanvas& canvas, const Rect& area)
{
    canvas.RenderRect(area, background_);
    const float lineHeight = style_ != nullptr ? static_cast<float>(style_->size) : 0.0f;
    // Bars share the height below the label line, less 4 pixels of padding.
    const int barArea = static_cast<int>(area.height - lineHeight - 4.0f);
    // This width lets all 200 bars fit: an area 780 wide gives (780 - 200) / 200 + 1 = 3, or 600
    // pixels in all.
    const int barWidth = (static_cast<int>(area.width) - kFrames) / kFrames + 1;
    const float bottom = area.y + area.height;
    // The newest frame at the right.
    for (int age = 0; age < kFrames; ++age) {
        const int index = (last_ + kFrames - age) % kFrames;
        const int barHeight = std::min(
            static_cast<int>(static_cast<float>(frames_[index].milliseconds) * (1.0f / kGraphFullMs) * barArea), barArea);
        if (barHeight <= 0)
            continue;
        const float x = area.x + area.width - static_cast<float>((age + 1) * barWidth);
        const Color colour = index == chosen_ ? Color(1.0f, 1.0f, 0.0f, 1.0f) : Color(1.0f, 0.0f, 0.0f, 1.0f);
        canvas.RenderRect(Rect(x, bottom - static_cast<float>(barHeight), static_cast<float>(barWidth),
                               static_cast<float>(barHeight)),
                          colour);
    }
    if (style_ != nullptr) {
        const Frame& chosen = frames_[chosen_];
        const std::string label = FormatString("Frame %d (%d ms)", static_cast<int>(chosen.frameNumber), chosen.milliseconds);
        canvas.RenderText(area.x + 2.0f, area.y + 2.0f, std::string_view(label), *style_, Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

} // namespace GAME
