#pragma once

#include "graphics/RenderDevice.h"

#include <string_view>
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

// The back end the engine-level screenshot tests draw on: the one named by ENGINE_TEST_BACKEND,
// the software one when it is unset. CTest runs those tests once per back end (labels soft, gl).
const char* ScreenshotBackEnd();
inline bool OnSoftBackEnd() { return std::string_view(ScreenshotBackEnd()) == kSoftBackEnd; }

// Reads the device's frame as ReadFrameBuffer does, and when ENGINE_TEST_FRAMES names a folder
// ties the frame to the software back end's: a run on the software back end keeps each frame a
// test reads there (by test name and order), a run on another back end compares its frame with
// that one within kFrameChannelTolerance and kFrameMaxDifferingShare and fails the test where
// they differ more (or where the software frame is missing). Main thread.
bool ReadFrame(RenderDevice& device, Pixel* pixels, int width, int height);

// The software back end's frame that its run kept for the current test's `index`th ReadFrame, for
// a test that holds a run on another back end to a stricter agreement than ReadFrame's; empty on
// the software back end, without ENGINE_TEST_FRAMES, or when no such frame was kept (which
// ReadFrame reports). Main thread.
std::vector<Pixel> KeptSoftwareFrame(int index, int width, int height);

// Two rasterisers may round a channel differently and decide pixels on a shared edge or a depth
// tie either way: a pixel differs when a channel is more than 12 of 255 apart, and at most 1.5 %
// of the pixels may differ.
inline constexpr int kFrameChannelTolerance = 12;
inline constexpr int kFrameMaxDifferingPerMille = 15;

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
