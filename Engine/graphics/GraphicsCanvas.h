#pragma once

#include "core/EngineApi.h"

namespace GAME {

class RenderDevice;
class RenderSurface;

// The engine's 2D drawing surface over the render device. For now it runs the frame on the
// primary surface: begin, end and present; widgets reach the device through it. Main thread.
class GAME_API GraphicsCanvas {
public:
    GraphicsCanvas(RenderDevice* device, RenderSurface* primarySurface);
    virtual ~GraphicsCanvas() = default;
    GraphicsCanvas(const GraphicsCanvas&) = delete;
    GraphicsCanvas& operator=(const GraphicsCanvas&) = delete;

    // The device's BeginFrame: false means nothing may be drawn this frame.
    bool BeginFrame();
    void EndFrame();
    void PresentSurface(RenderSurface* surface);

    RenderDevice* GetRenderDevice() const { return device_; }
    void SetPrimarySurface(RenderSurface* surface) { primarySurface_ = surface; }
    RenderSurface* GetPrimarySurface() const { return primarySurface_; }
    int GetWidth() const;
    int GetHeight() const;
    // Before a device reset: forgets the surfaces it was given.
    bool PreDeviceReset();

private:
    RenderDevice* const device_;
    RenderSurface* primarySurface_;
};

} // namespace GAME
