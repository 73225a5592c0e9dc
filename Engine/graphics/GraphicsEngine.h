#pragma once

#include "core/EngineApi.h"
#include "graphics/GraphicsEngineSettings.h"
#include "graphics/RenderDevice.h"

#include <cstdio>

namespace GAME {

class Display;
class ResourceLoader;

// Owns the render device and runs the graphics side of the frame: it makes the device at
// start-up, lets the display draw its widgets, and releases and rebuilds device resources around
// a device reset. Main thread only.
class GAME_API GraphicsEngine {
public:
    GraphicsEngine();
    virtual ~GraphicsEngine();
    GraphicsEngine(const GraphicsEngine&) = delete;
    GraphicsEngine& operator=(const GraphicsEngine&) = delete;

    // Loads the back end and makes the primary surface. False when the library does not load,
    // the device does not initialise or no surface can be made; ends the process with a fatal
    // error when the hardware is too old or has too little video memory.
    virtual bool CreateDevice(void* window, const GraphicsEngineSettings& settings);
    virtual bool Initialize(void* window, const GraphicsEngineSettings& settings, ResourceLoader* loader);

    virtual void Update(bool render);
    virtual void PresentSurface();
    virtual void UnloadUnreferencedResources();
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    bool SaveScreenShot(const char* fileName);
    void WriteResourceLog(FILE* file);

    void SetDisplay(const Display* display) { display_ = display; }
    RenderDevice* GetRenderDevice() const { return device_; }
    int GetWidth() const { return settings_.width; }
    int GetHeight() const { return settings_.height; }
    bool IsFullscreen() const { return (settings_.flags & RenderDeviceSettings::FULL_SCREEN) != 0; }
    RenderGenerationId GetGenerationId() const { return generation_; }

private:
    static constexpr unsigned int kMinimumVideoMemory = 0x3900000; // 57 MiB
    static constexpr int kSurfaceAttempts = 100;

    RenderDevice* device_ = nullptr;
    RenderDeviceSettings settings_;
    RenderGenerationId generation_ = RENDER_GENERATION_UNKNOWN;
    RenderSurface* primarySurface_ = nullptr;
    const Display* display_ = nullptr;
    void* window_ = nullptr;
};

} // namespace GAME
