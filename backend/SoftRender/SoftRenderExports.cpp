// The library's exports: the two functions every render back end has, and the control of its own
// devices that tests and tools use.
#include "SoftRenderDevice.h"

#include "Common/LiveDevices.h"

namespace {

using Devices = GAME::BackEnd::LiveDevices<GAME::SoftRenderDevice>;

} // namespace

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice()
{
    return Devices::Create();
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice* device)
{
    Devices::Destroy(device);
}

extern "C" __attribute__((visibility("default"))) GAME::SoftRenderControl* GetSoftRenderControl(
    GAME::RenderDevice* device)
{
    return Devices::With(device, static_cast<GAME::SoftRenderControl*>(nullptr),
                         [](GAME::SoftRenderDevice& soft) -> GAME::SoftRenderControl* { return &soft; });
}
