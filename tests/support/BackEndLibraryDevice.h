#pragma once

#include "graphics/RenderDevice.h"

#include <string>

namespace GAME::TestSupport {

// A device of a back-end library named by its path rather than by the engine's table, so that a
// benchmark can set another build of a back end (an older one, to compare against) beside the one
// the engine loads: initialised, with a primary surface of the given size, and destroyed with the
// object. The library stays loaded, as the engine's table keeps the libraries it loads. Main
// thread.
class BackEndLibraryDevice {
public:
    BackEndLibraryDevice(const std::string& path, int width, int height);
    ~BackEndLibraryDevice();
    BackEndLibraryDevice(const BackEndLibraryDevice&) = delete;
    BackEndLibraryDevice& operator=(const BackEndLibraryDevice&) = delete;

    // Whether the library loaded, and its device initialised and made its primary surface.
    bool IsReady() const { return primary_ != nullptr; }
    // Why it is not ready.
    const std::string& GetError() const { return error_; }
    RenderDevice* Device() const { return device_; }

private:
    RenderDevice* device_ = nullptr;
    RenderSurface* primary_ = nullptr;
    DestroyRenderDeviceFunction destroy_ = nullptr;
    std::string error_;
};

} // namespace GAME::TestSupport
