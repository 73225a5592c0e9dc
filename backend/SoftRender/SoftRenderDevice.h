#pragma once

#include "SoftSurface.h"

#include "graphics/RenderDevice.h"

#include <memory>
#include <vector>

namespace GAME {

// A render device that keeps everything in memory and draws in software, with or without a
// window. It reports a modern hardware generation and a fixed amount of video memory, so that the
// engine runs with its full feature set in headless runs and tests.
class SoftRenderDevice : public RenderDevice {
public:
    static constexpr unsigned int kVideoMemory = 256u << 20;

    bool Initialize() override;
    void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes) override;
    RenderSurface* CreatePrimarySurface(void* window, const RenderDeviceSettings& settings) override;
    void DestroySurface(RenderSurface*& surface) override;
    const char* GetDescription() override;
    int GetWidth() override;
    int GetHeight() override;
    bool BeginFrame() override;
    void EndFrame() override;
    void PresentSurface(RenderSurface* surface) override;
    void Clear(unsigned int flags) override;
    void EnableVerticalSync(bool enabled) override;
    void EnableWireframe(bool enabled) override;
    int GetNumFacesRendered() override;
    int GetNumDrawCalls() override;
    unsigned int GetFreeVideoMemory() override;
    unsigned int GetTotalVideoMemory() override;
    RenderGenerationId GetGenerationId() override;
    bool ResetDevice(const RenderDeviceSettings& settings) override;
    bool ReadFrameBuffer(Pixel* pixels, int width, int height) override;

private:
    std::vector<std::unique_ptr<SoftSurface>> surfaces_;
    SoftSurface* primary_ = nullptr;
    RenderDeviceSettings settings_;
    bool inFrame_ = false;
    bool verticalSync_ = false;
    bool wireframe_ = false;
    int facesRendered_ = 0;
    int drawCalls_ = 0;
    int framesPresented_ = 0;
};

} // namespace GAME
