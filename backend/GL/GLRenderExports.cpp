// The library's exports: the two functions every render back end has, and the one control of its
// own devices that tests and tools use:
//
//     extern "C" bool SetGLRenderDeviceLost(GAME::RenderDevice* device, bool lost);
//
// which marks a device of this library lost (or not) and answers false for any other device.
#include "GLRenderDevice.h"

#include "Common/LiveDevices.h"

namespace {

using Devices = GAME::BackEnd::LiveDevices<GAME::GLRenderDevice>;

} // namespace

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice()
{
    return Devices::Create();
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice* device)
{
    Devices::Destroy(device);
}

extern "C" __attribute__((visibility("default"))) bool SetGLRenderDeviceLost(GAME::RenderDevice* device, bool lost)
{
    return Devices::With(device, false, [lost](GAME::GLRenderDevice& gl) {
        gl.SetDeviceLost(lost);
        return true;
    });
}
