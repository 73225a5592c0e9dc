#include "SoftRenderDevice.h"

#include <algorithm>

namespace GAME {

bool SoftRenderDevice::Initialize()
{
    return true;
}

void SoftRenderDevice::GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes)
{
    for (const auto& size : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{1280, 1024}, std::pair{1920, 1080}})
        modes.push_back({size.first, size.second, 60});
}

RenderSurface* SoftRenderDevice::CreatePrimarySurface(void*, const RenderDeviceSettings& settings)
{
    if (settings.width <= 0 || settings.height <= 0 || settings.width > 16384 || settings.height > 16384)
        return nullptr;
    settings_ = settings;
    surfaces_.push_back(std::make_unique<SoftSurface>(settings.width, settings.height));
    primary_ = surfaces_.back().get();
    return primary_;
}

void SoftRenderDevice::DestroySurface(RenderSurface*& surface)
{
    const auto found = std::find_if(surfaces_.begin(), surfaces_.end(),
                                    [&](const std::unique_ptr<SoftSurface>& owned) { return owned.get() == surface; });
    if (found != surfaces_.end()) {
        if (found->get() == primary_)
            primary_ = nullptr;
        surfaces_.erase(found);
    }
    surface = nullptr;
}

const char* SoftRenderDevice::GetDescription()
{
    return "Software renderer";
}

int SoftRenderDevice::GetWidth()
{
    return primary_ != nullptr ? primary_->GetWidth() : 0;
}

int SoftRenderDevice::GetHeight()
{
    return primary_ != nullptr ? primary_->GetHeight() : 0;
}

bool SoftRenderDevice::BeginFrame()
{
    inFrame_ = true;
    facesRendered_ = 0;
    drawCalls_ = 0;
    return true;
}

void SoftRenderDevice::EndFrame()
{
    inFrame_ = false;
}

void SoftRenderDevice::PresentSurface(RenderSurface*)
{
    ++framesPresented_;
}

void SoftRenderDevice::Clear(unsigned int)
{
    if (primary_ != nullptr)
        primary_->Fill(0xFF000000u);
}

void SoftRenderDevice::EnableVerticalSync(bool enabled)
{
    verticalSync_ = enabled;
}

void SoftRenderDevice::EnableWireframe(bool enabled)
{
    wireframe_ = enabled;
}

int SoftRenderDevice::GetNumFacesRendered()
{
    return facesRendered_;
}

int SoftRenderDevice::GetNumDrawCalls()
{
    return drawCalls_;
}

unsigned int SoftRenderDevice::GetFreeVideoMemory()
{
    size_t used = 0;
    for (const auto& surface : surfaces_)
        used += surface->GetPixels().size() * sizeof(Pixel);
    return used >= kVideoMemory ? 0 : kVideoMemory - static_cast<unsigned int>(used);
}

unsigned int SoftRenderDevice::GetTotalVideoMemory()
{
    return kVideoMemory;
}

RenderGenerationId SoftRenderDevice::GetGenerationId()
{
    return RENDER_GENERATION_GEFORCE6;
}

bool SoftRenderDevice::ResetDevice(const RenderDeviceSettings& settings)
{
    if (primary_ == nullptr || settings.width <= 0 || settings.height <= 0 || settings.width > 16384 ||
        settings.height > 16384)
        return false;
    settings_ = settings;
    primary_->Resize(settings.width, settings.height);
    return true;
}

bool SoftRenderDevice::ReadFrameBuffer(Pixel* pixels, int width, int height)
{
    return primary_ != nullptr && primary_->ReadPixels(pixels, width, height, 2);
}

} // namespace GAME

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice()
{
    return new GAME::SoftRenderDevice;
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice* device)
{
    delete device;
}
