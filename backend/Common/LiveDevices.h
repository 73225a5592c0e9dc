#pragma once

#include "graphics/RenderDevice.h"

#include <mutex>
#include <unordered_set>

namespace GAME::BackEnd {

// The devices one back-end library has made and not yet destroyed, behind its two exports
// (CreateRenderDevice, DestroyRenderDevice) and its controls of its own devices: a pointer that
// this library did not make, or has destroyed already, is never taken for one of its devices.
//
// Threads: any; one lock guards the set (a device's own calls are not made under it, except in
// With, which runs the action under the lock so that the device cannot be destroyed meanwhile).
template <class Device>
class LiveDevices {
public:
    static RenderDevice* Create()
    {
        auto* device = new Device;
        Set& set = Instance();
        std::lock_guard lock(set.mutex);
        set.devices.insert(device);
        return device;
    }

    // Destroys a device of this library; anything else is left alone.
    static void Destroy(RenderDevice* device)
    {
        Set& set = Instance();
        {
            std::lock_guard lock(set.mutex);
            if (set.devices.erase(device) == 0)
                return;
        }
        delete static_cast<Device*>(device);
    }

    // Runs `action` on the device when it is one of this library's, and returns its result;
    // `otherwise` for any other pointer.
    template <class Result, class Action>
    static Result With(RenderDevice* device, Result otherwise, Action action)
    {
        Set& set = Instance();
        std::lock_guard lock(set.mutex);
        if (set.devices.count(device) == 0)
            return otherwise;
        return action(*static_cast<Device*>(device));
    }

private:
    struct Set {
        std::mutex mutex;
        std::unordered_set<RenderDevice*> devices;
    };
    static Set& Instance()
    {
        static Set set;
        return set;
    }
};

} // namespace GAME::BackEnd
