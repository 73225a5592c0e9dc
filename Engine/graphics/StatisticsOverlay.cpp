#include "graphics/StatisticsOverlay.h"

#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/fonts/GraphicsFont.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr float kLeft = 4.0f;
constexpr float kTop = 46.0f;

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
    entries_.push_back({length, colour, text != nullptr ? text : ""});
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
    float width = 0.0f;
    if (style_->font != nullptr) {
        for (const Entry& entry : entries)
            width = std::max(width, style_->font->MeasureText(std::string_view(entry.text), size, style_->attributes));
    }
    const float height = static_cast<float>(entries.size()) * (lineHeight + 4.0f);
    canvas.RenderRect(Rect(kLeft, kTop, width + 8.0f, height + 8.0f), Color(0.0f, 0.0f, 0.0f, 0.5f));

    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    float y = kTop + 4.0f;
    for (const Entry& entry : entries) {
        if (entry.barLength > 0.0f)
            canvas.RenderRect(Rect(8.0f, y, entry.barLength, lineHeight + 2.0f), entry.colour);
        canvas.RenderText(10.0f, y, std::string_view(entry.text), *style_, white);
        y += lineHeight + 4.0f;
    }
}

} // namespace GAME
