#include "support/BackEndDevice.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace GAME::TestSupport {

BackEndDevice::BackEndDevice(const char* name, int width, int height)
    : device_(RenderDevice::Create(name)), width_(width), height_(height)
{
    if (device_ == nullptr || !device_->Initialize())
        return;
    RenderDeviceSettings settings;
    settings.width = width;
    settings.height = height;
    primary_ = device_->CreatePrimarySurface(nullptr, settings);
}

BackEndDevice::~BackEndDevice()
{
    if (device_ != nullptr && primary_ != nullptr)
        device_->DestroySurface(primary_);
    RenderDevice::Destroy(device_);
}

std::vector<Pixel> BackEndDevice::Screenshot() const
{
    std::vector<Pixel> pixels(std::size_t(width_) * std::size_t(height_));
    if (device_ == nullptr || !device_->ReadFrameBuffer(pixels.data(), width_, height_))
        pixels.clear();
    return pixels;
}

bool SetGLDeviceLost(RenderDevice* device, bool lost)
{
    // The back end sits beside libEngine.so, where the engine loaded it from.
    Dl_info info{};
    if (device == nullptr || dladdr(reinterpret_cast<void*>(&RenderDevice::GetNameForGeneration), &info) == 0 ||
        info.dli_fname == nullptr)
        return false;
    std::string path = info.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + kGLBackEnd + ".so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    using SetLost = bool (*)(RenderDevice*, bool);
    auto set = reinterpret_cast<SetLost>(dlsym(module, "SetGLRenderDeviceLost"));
    const bool result = set != nullptr && set(device, lost);
    dlclose(module); // the engine's own reference keeps it loaded
    return result;
}

ScreenshotDifference CompareScreenshots(const std::vector<Pixel>& a, const std::vector<Pixel>& b,
                                        int channelTolerance)
{
    ScreenshotDifference difference;
    if (a.size() != b.size()) {
        difference.differing = static_cast<int>(std::max(a.size(), b.size()));
        difference.largest = 255;
        return difference;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        difference.largest = std::max(difference.largest, worst);
        if (worst > channelTolerance)
            ++difference.differing;
    }
    return difference;
}

} // namespace GAME::TestSupport
