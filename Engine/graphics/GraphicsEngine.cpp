#include "graphics/GraphicsEngine.h"

#include "core/Engine.h"
#include "core/Log.h"
#include "core/SystemFunctions.h"
#include "data/LocalizationManager.h"
#include "graphics/Display.h"

#include <chrono>
#include <thread>

namespace GAME {

GraphicsEngine::GraphicsEngine() = default;

GraphicsEngine::~GraphicsEngine()
{
    if (device_ != nullptr && primarySurface_ != nullptr)
        device_->DestroySurface(primarySurface_);
    RenderDevice::Destroy(device_);
}

bool GraphicsEngine::CreateDevice(void* window, const GraphicsEngineSettings& settings)
{
    device_ = RenderDevice::Create(settings.libraryName.c_str());
    if (device_ == nullptr)
        return false;
    if (!device_->Initialize()) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Couldn't initialize the rendering device");
        return false;
    }

    window_ = window;
    settings_.width = settings.width;
    settings_.height = settings.height;
    settings_.bufferCount = 2;
    settings_.depthBits = 8;
    settings_.flags = (settings.fullScreen ? RenderDeviceSettings::FULL_SCREEN : 0) |
                      (settings.syncToRefresh ? RenderDeviceSettings::SYNC_TO_REFRESH : 0);

    for (int attempt = 0; attempt < kSurfaceAttempts && primarySurface_ == nullptr; ++attempt) {
        primarySurface_ = device_->CreatePrimarySurface(window, settings_);
        if (primarySurface_ != nullptr)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        device_->Initialize();
    }
    if (primarySurface_ == nullptr) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Couldn't create the primary rendering surface");
        return false;
    }

    generation_ = device_->GetGenerationId();
    if (generation_ == RENDER_GENERATION_UNKNOWN || device_->GetTotalVideoMemory() < kMinimumVideoMemory)
        ShowFatalErrorAndExit(LocalizationManager::Instance()->GetText("tagInstallerText35"));
    return true;
}

bool GraphicsEngine::Initialize(void* window, const GraphicsEngineSettings&, ResourceLoader*)
{
    if (device_ == nullptr)
        return false;
    window_ = window;
    device_->Clear(1);
    LogCategoryMessage(LOG_INFO, gLogGraphics, "%s", device_->GetDescription());
    LogCategoryMessage(LOG_INFO, gLogGraphics, "Graphics engine initialized successfully");
    return true;
}

void GraphicsEngine::Update(bool render)
{
    if (device_ == nullptr || !device_->BeginFrame())
        return;
    device_->EnableWireframe(false);
    device_->EndFrame();
}

void GraphicsEngine::PresentSurface()
{
    if (device_ != nullptr && !device_->DeviceLost() && primarySurface_ != nullptr)
        device_->PresentSurface(primarySurface_);
}

void GraphicsEngine::UnloadUnreferencedResources() {}

void GraphicsEngine::PreDeviceReset()
{
    if (device_ != nullptr && primarySurface_ != nullptr)
        device_->DestroySurface(primarySurface_);
}

void GraphicsEngine::PostDeviceReset()
{
    if (device_ != nullptr && primarySurface_ == nullptr)
        primarySurface_ = device_->CreatePrimarySurface(window_, settings_);
}

bool GraphicsEngine::SaveScreenShot(const char*)
{
    return false;
}

void GraphicsEngine::WriteResourceLog(FILE* file)
{
    if (file == nullptr)
        return;
    for (const char* section : {"Fonts", "Meshes", "Shaders", "Textures", "Animations"})
        std::fprintf(file, "%s\n-------------------\n", section);
}

} // namespace GAME
