#pragma once

#include "core/EngineApi.h"
#include "platform/InputDevice.h"

namespace GAME {

class GraphicsCanvas;

// An on-screen overlay of the display: updated once a frame, drawn on the canvas, and offered
// input events until one widget takes them. Main thread only.
class GAME_API DisplayWidget {
public:
    virtual ~DisplayWidget() = default;

    virtual void Update() {}
    virtual void Render(GraphicsCanvas& canvas) = 0;
    // True when the widget took the event.
    virtual bool HandleKeyEvent(const InputDevice::ButtonEvent& event) { return false; }
    virtual bool HandleMouseEvent(const InputDevice::MouseEvent& event) { return false; }
};

} // namespace GAME
