#include "graphics/StatisticsOverlay.h"

#include "graphics/FontStyle.h"
#include "core/system/Log.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/OverlayLayout.h"
#include "graphics/fonts/GraphicsFont.h"

#include <algorithm>

namespace GAME {

namespace {

// The lines that fit in `fits` lines (at least one): all of them when they do; otherwise the
// graph lines leave first, from the last up, then the text lines from the end, and a line that
// counts them takes the place of the first one left out. A machine with many threads thus keeps
// the lines that say what the frame is and draws.
std::vector<StatisticsOverlay::Entry> FitLines(std::vector<StatisticsOverlay::Entry> entries, std::size_t fits)
{
    if (entries.size() <= fits)
        return entries;
    const std::size_t hidden = entries.size() - (fits - 1);
    std::vector<bool> left(entries.size(), false);
    std::size_t toLeave = hidden;
    for (const bool graphs : {true, false}) {
        for (std::size_t i = entries.size(); i-- > 0 && toLeave > 0;) {
            if (!left[i] && entries[i].graph == graphs) {
                left[i] = true;
                --toLeave;
            }
        }
    }
    std::vector<StatisticsOverlay::Entry> kept;
    kept.reserve(fits);
    bool counted = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!left[i]) {
            kept.push_back(std::move(entries[i]));
        } else if (!counted) {
            kept.push_back({0.0f, Color(), FormatString("(%zu more lines)", hidden)});
            counted = true;
        }
    }
    return kept;
}

} // namespace

StatisticsOverlay::StatisticsOverlay(const FontStyle* style) : style_(style) {}

void StatisticsOverlay::AddStatisticText(const char* text)
{
    CriticalSectionLock lock(lock_);
    entries_.push_back({0.0f, Color(), text != nullptr ? text : ""});
}

void StatisticsOverlay::AddStatisticGraph(const char* text, float length, const Color& colour)
{
    CriticalSectionLock lock(lock_);
    entries_.push_back({length, colour, text != nullptr ? text : "", true});
}

void StatisticsOverlay::Clear()
{
    CriticalSectionLock lock(lock_);
    entries_.clear();
}

std::vector<StatisticsOverlay::Entry> StatisticsOverlay::GetEntries() const
{
    CriticalSectionLock lock(lock_);
    return entries_;
}

void StatisticsOverlay::Render(GraphicsCanvas& canvas)
{
    std::vector<Entry> entries;
    {
        CriticalSectionLock lock(lock_);
        entries.swap(entries_);
    }
    if (style_ == nullptr || entries.empty())
        return;

    const float lineHeight = static_cast<float>(style_->size);
    const float size = static_cast<float>(style_->size);
    const float step = lineHeight + 4.0f;
    // The box stays in its area, clear of the other overlays: lines past what fits give way to
    // one line that counts them.
    const Rect area = OverlayLayout(canvas.GetWidth(), canvas.GetHeight()).Statistics();
    const auto fits = static_cast<std::size_t>(std::max((area.height - 8.0f) / step, 0.0f));
    if (fits == 0)
        return;
    entries = FitLines(std::move(entries), fits);
    float width = 0.0f;
    if (style_->font != nullptr) {
        for (const Entry& entry : entries)
            width = std::max(width, style_->font->MeasureText(std::string_view(entry.text), size, style_->attributes));
    }
    const bool clipped = width + 8.0f > area.width;
    width = std::min(width, area.width - 8.0f);
    const float height = static_cast<float>(entries.size()) * step;
    const Rect box(area.x, area.y, width + 8.0f, height + 8.0f);
    canvas.RenderRect(box, Color(0.0f, 0.0f, 0.0f, 0.5f));
    if (clipped)
        canvas.SetClippingRect(area);

    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const float barLeft = area.x + 4.0f;
    float y = area.y + 4.0f;
    for (const Entry& entry : entries) {
        const float bar = std::min(entry.barLength, area.Right() - barLeft);
        if (bar > 0.0f)
            canvas.RenderRect(Rect(barLeft, y, bar, lineHeight + 2.0f), entry.colour);
        canvas.RenderText(area.x + 6.0f, y, std::string_view(entry.text), *style_, white);
        y += step;
    }
    if (clipped)
        canvas.ClearClippingRect();
}

} // namespace GAME
