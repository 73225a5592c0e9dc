#pragma once

#include "core/EngineApi.h"
#include "platform/InputDevice.h"

#include <vector>

namespace GAME {

class DisplayWidget;
class GraphicsCanvas;

// The engine's list of on-screen overlays (not owned). The first widget added is updated first,
// drawn last (on top) and offered input first. Main thread only.
class GAME_API Display {
public:
    void AddWidget(DisplayWidget* widget);
    // Removes the first entry equal to the widget; a widget may remove itself during its update.
    void RemoveWidget(DisplayWidget* widget);
    void Update();
    void Render(GraphicsCanvas& canvas) const;
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event);
    bool HandleMouseEvent(const InputDevice::MouseEvent& event);

    int GetNumWidgets() const { return static_cast<int>(widgets_.size()); }

private:
    std::vector<DisplayWidget*> widgets_;
    int updateCursor_ = 0;
};

} // namespace GAME
