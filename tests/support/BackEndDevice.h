#pragma once

#include "graphics/RenderDevice.h"

#include <vector>

namespace GAME::TestSupport {

// The render back ends by the names the device table loads them by.
inline constexpr const char* kSoftBackEnd = "SoftRender";
inline constexpr const char* kGLBackEnd = "GLRender";

// A device of a back end named by the table, initialised and with a primary surface of the given
// size, destroyed with the object. Main thread.
class BackEndDevice {
public:
    BackEndDevice(const char* name, int width, int height);
    ~BackEndDevice();
    BackEndDevice(const BackEndDevice&) = delete;
    BackEndDevice& operator=(const BackEndDevice&) = delete;

    // Whether the device loaded, initialised and made its primary surface.
    bool IsReady() const { return primary_ != nullptr; }
    RenderDevice* Device() const { return device_; }
    RenderSurface* Primary() const { return primary_; }
    // The primary surface's pixels, rows from the top (empty when it cannot be read).
    std::vector<Pixel> Screenshot() const;

private:
    RenderDevice* device_ = nullptr;
    RenderSurface* primary_ = nullptr;
    int width_;
    int height_;
};

// Marks a device of the OpenGL back end lost or not; false for any other device.
bool SetGLDeviceLost(RenderDevice* device, bool lost);

// How far two screenshots of the same size differ: the pixels where any channel differs by more
// than `channelTolerance`, and the largest channel difference seen.
struct ScreenshotDifference {
    int differing = 0;
    int largest = 0;
};
ScreenshotDifference CompareScreenshots(const std::vector<Pixel>& a, const std::vector<Pixel>& b,
                                        int channelTolerance);

} // namespace GAME::TestSupport
