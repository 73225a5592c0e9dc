// The library's exports: the two functions every render back end has, and the control of its own
// devices that tests and tools use.
#include "SoftRenderDevice.h"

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
    auto* device = new GAME::SoftRenderDevice;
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
    delete static_cast<GAME::SoftRenderDevice*>(device);
}

extern "C" __attribute__((visibility("default"))) GAME::SoftRenderControl* GetSoftRenderControl(
    GAME::RenderDevice* device)
{
    std::lock_guard lock(Devices().mutex);
    if (Devices().devices.count(device) == 0)
        return nullptr;
    return static_cast<GAME::SoftRenderDevice*>(device);
}
