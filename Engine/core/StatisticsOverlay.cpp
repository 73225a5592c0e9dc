#include "core/StatisticsOverlay.h"

namespace GAME {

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

void StatisticsOverlay::Render(GraphicsCanvas&)
{
    // Drawing needs the canvas and the utility font; the entries go either way.
    Clear();
}

std::vector<StatisticsOverlay::Entry> StatisticsOverlay::GetEntries() const
{
    CriticalSectionLock lock(lock_);
    return entries_;
}

} // namespace GAME
