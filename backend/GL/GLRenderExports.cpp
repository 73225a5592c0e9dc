// The library's exports: the two functions every render back end has, and the one control of its
// own devices that tests and tools use:
//
//     extern "C" bool SetGLRenderDeviceLost(GAME::RenderDevice* device, bool lost);
//
// which marks a device of this library lost (or not) and answers false for any other device.
#include "GLRenderDevice.h"

#include <mutex>
#include <unordered_set>

namespace {

struct LiveDevices {
    std::mutex mutex;
    std::unordered_set<GAME::RenderDevice*> devices;
};

LiveDevices& Devices()
{
    static LiveDevices live;
    return live;
}

} // namespace

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice()
{
    auto* device = new GAME::GLRenderDevice;
    std::lock_guard lock(Devices().mutex);
    Devices().devices.insert(device);
    return device;
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice* device)
{
    {
        std::lock_guard lock(Devices().mutex);
        if (Devices().devices.erase(device) == 0)
            return;
    }
    delete static_cast<GAME::GLRenderDevice*>(device);
}

extern "C" __attribute__((visibility("default"))) bool SetGLRenderDeviceLost(GAME::RenderDevice* device, bool lost)
{
    std::lock_guard lock(Devices().mutex);
    if (Devices().devices.count(device) == 0)
        return false;
    static_cast<GAME::GLRenderDevice*>(device)->SetDeviceLost(lost);
    return true;
}
