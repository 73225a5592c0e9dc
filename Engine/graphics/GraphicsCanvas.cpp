#include "graphics/GraphicsCanvas.h"

#include "graphics/RenderDevice.h"

namespace GAME {

GraphicsCanvas::GraphicsCanvas(RenderDevice* device, RenderSurface* primarySurface)
    : device_(device), primarySurface_(primarySurface)
{
}

bool GraphicsCanvas::BeginFrame()
{
    return device_->BeginFrame();
}

void GraphicsCanvas::EndFrame()
{
    device_->EndFrame();
}

void GraphicsCanvas::PresentSurface(RenderSurface* surface)
{
    device_->PresentSurface(surface);
}

int GraphicsCanvas::GetWidth() const
{
    return device_->GetWidth();
}

int GraphicsCanvas::GetHeight() const
{
    return device_->GetHeight();
}

bool GraphicsCanvas::PreDeviceReset()
{
    primarySurface_ = nullptr;
    return true;
}

} // namespace GAME
