/*
 * Loads a back-end library by path with local symbols, then looks up its create and destroy
 * exports. It makes and initialises a device and a primary surface. The first step that fails
 * stops construction and leaves its reason in error_. The destructor releases the surface and the
 * device through the library's own destroy function, and the library handle is never closed.
 */
#include "support/BackEndLibraryDevice.h"

#include <dlfcn.h>

namespace GAME::TestSupport {

BackEndLibraryDevice::BackEndLibraryDevice(const std::string& path, int width, int height)
{
    // Local, so that its symbols stand beside those of another build of the same back end.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error_ = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown");
        return;
    }
    const auto create = reinterpret_cast<CreateRenderDeviceFunction>(dlsym(module, "CreateRenderDevice"));
    destroy_ = reinterpret_cast<DestroyRenderDeviceFunction>(dlsym(module, "DestroyRenderDevice"));
    // Both exports are needed. destroy_ is kept so that the device is destroyed by the same
    // library that created it.
    if (create == nullptr || destroy_ == nullptr) {
        error_ = path + " exports no render device";
        return;
    }
    device_ = create();
    // A device that fails to initialise stays in device_, and the destructor still hands it to
    // destroy_.
    if (device_ == nullptr || !device_->Initialize()) {
        error_ = "the device of " + path + " does not initialise";
        return;
    }
    RenderDeviceSettings settings;
    settings.width = width;
    settings.height = height;
    primary_ = device_->CreatePrimarySurface(nullptr, settings);
    if (primary_ == nullptr)
        error_ = "the device of " + path + " makes no primary surface";
}

BackEndLibraryDevice::~BackEndLibraryDevice()
{
    // device_ is null only when loading or lookup failed, or when create returned null; in those
    // cases there is nothing to release.
    if (device_ == nullptr)
        return;
    if (primary_ != nullptr)
        device_->DestroySurface(primary_);
    destroy_(device_);
}

} // namespace GAME::TestSupport
