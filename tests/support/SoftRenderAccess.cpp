/*
 * Finds the software back end's control object for a device by locating the already loaded
 * SoftRender.so beside the engine library. It also owns a SoftRender device, whose optional
 * primary surface is destroyed before the device.
 */
#include "support/SoftRenderAccess.h"

#include <string>

#include <dlfcn.h>

namespace GAME::TestSupport {

SoftRenderControl* GetSoftRenderControl(RenderDevice* device)
{
    // The back end sits beside libEngine.so, where the engine loaded it from.
    Dl_info info{};
    // dladdr on an engine function names the file holding it, which gives the engine library's
    // folder.
    if (device == nullptr || dladdr(reinterpret_cast<void*>(&RenderDevice::GetNameForGeneration), &info) == 0 ||
        info.dli_fname == nullptr)
        return nullptr;
    std::string path = info.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + "SoftRender.so";
    // RTLD_NOLOAD returns a handle only for a library already loaded, never loading it afresh.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return nullptr;
    auto get = reinterpret_cast<GetSoftRenderControlFunction>(dlsym(module, "GetSoftRenderControl"));
    // A back end without the exported function yields null.
    SoftRenderControl* control = get != nullptr ? get(device) : nullptr;
    dlclose(module); // the engine's own reference keeps it loaded
    return control;
}

SoftRenderDeviceHolder::SoftRenderDeviceHolder() : device_(RenderDevice::Create("SoftRender"))
{
    control_ = GetSoftRenderControl(device_);
}

SoftRenderDeviceHolder::~SoftRenderDeviceHolder()
{
    if (device_ != nullptr && primary_ != nullptr)
        device_->DestroySurface(primary_);
    RenderDevice::Destroy(device_);
}

RenderSurface* SoftRenderDeviceHolder::MakePrimary(int width, int height)
{
    RenderDeviceSettings settings;
    settings.width = width;
    settings.height = height;
    primary_ = device_->CreatePrimarySurface(nullptr, settings);
    return primary_;
}

} // namespace GAME::TestSupport
