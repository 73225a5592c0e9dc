/*
 * The base of every water piece. It holds the device, the owner's type and reflection plane, and a
 * vertex buffer that only this class creates and frees through the device.
 */
#include "terrain/water/WaterElement.h"

#include "core/Engine.h"
#include "graphics/RenderDevice.h"

namespace GAME {

// The frame stamp is the engine's frame count, or 0 when no engine exists yet.
WaterElement::WaterElement(ElementType type, RenderDevice& device, const WaterType* waterType,
                           GraphicsReflectionPlane* reflectionPlane)
    : type_(type),
      device_(device),
      waterType_(waterType),
      reflectionPlane_(reflectionPlane),
      frameStamp_(gEngine != nullptr ? gEngine->GetFrameCount() : 0)
{
}

WaterElement::~WaterElement()
{
    ReleaseVertexBuffer();
}

RenderVertexBuffer* WaterElement::CreateVertexBuffer(RenderUsage usage, unsigned int bytes)
{
    // The old buffer goes first, so at most one is ever held.
    ReleaseVertexBuffer();
    vertexBuffer_ = device_.CreateVertexBuffer(usage, bytes);
    return vertexBuffer_;
}

void WaterElement::ReleaseVertexBuffer()
{
    if (vertexBuffer_ != nullptr)
        device_.DestroyVertexBuffer(vertexBuffer_);
    vertexBuffer_ = nullptr;
}

} // namespace GAME
