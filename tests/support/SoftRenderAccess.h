#pragma once

#include "SoftRender/SoftRenderControl.h"

namespace GAME::TestSupport {

// The software back end's control of a device it made; null for any other device (or when the
// back end is not loaded).
SoftRenderControl* GetSoftRenderControl(RenderDevice* device);

// A device of the software back end, made through the engine's library loader and destroyed
// with the object.
class SoftRenderDeviceHolder {
public:
    SoftRenderDeviceHolder();
    ~SoftRenderDeviceHolder();
    SoftRenderDeviceHolder(const SoftRenderDeviceHolder&) = delete;
    SoftRenderDeviceHolder& operator=(const SoftRenderDeviceHolder&) = delete;

    RenderDevice* Device() const { return device_; }
    SoftRenderControl* Control() const { return control_; }
    // A primary surface of that size, made at construction time when asked.
    RenderSurface* MakePrimary(int width, int height);

private:
    RenderDevice* device_ = nullptr;
    SoftRenderControl* control_ = nullptr;
    RenderSurface* primary_ = nullptr;
};

} // namespace GAME::TestSupport
