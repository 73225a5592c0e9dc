#include "graphics/Display.h"

#include "graphics/DisplayWidget.h"

#include <algorithm>

namespace GAME {

void Display::AddWidget(DisplayWidget* widget)
{
    widgets_.push_back(widget);
}

void Display::RemoveWidget(DisplayWidget* widget)
{
    const auto found = std::find(widgets_.begin(), widgets_.end(), widget);
    if (found == widgets_.end())
        return;
    // A widget removed at the cursor steps the cursor back, so the next one is not skipped.
    if (found - widgets_.begin() == updateCursor_)
        --updateCursor_;
    widgets_.erase(found);
}

void Display::Update()
{
    // The count is read again after every call: widgets may add or remove widgets.
    for (updateCursor_ = 0; updateCursor_ < static_cast<int>(widgets_.size()); ++updateCursor_)
        widgets_[updateCursor_]->Update();
    updateCursor_ = 0;
}

void Display::Render(GraphicsCanvas& canvas) const
{
    for (size_t i = 0; i < widgets_.size(); ++i)
        widgets_[widgets_.size() - 1 - i]->Render(canvas);
}

bool Display::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    for (size_t i = 0; i < widgets_.size(); ++i) {
        if (widgets_[i]->HandleKeyEvent(event))
            return true;
    }
    return false;
}

bool Display::HandleMouseEvent(const InputDevice::MouseEvent& event)
{
    for (size_t i = 0; i < widgets_.size(); ++i) {
        if (widgets_[i]->HandleMouseEvent(event))
            return true;
    }
    return false;
}

} // namespace GAME
