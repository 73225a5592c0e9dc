/*
 * Fixed-size index store whose Lock hands out its memory once until Unlock, while Bind and Draw
 * pass the buffer itself to the device.
 */
#include "SoftDynamicIndexBuffer.h"

#include "SoftRenderDevice.h"

namespace GAME {

std::uint32_t* SoftDynamicIndexBuffer::Lock(unsigned int count)
{
    // Recorded before the checks, so refused locks appear in the log too.
    device_.GetRecorder().Record("LockDynamicIndexBuffer", this, count);
    if (count > indices_.size() || locked_)
        return nullptr;
    locked_ = true;
    return indices_.data();
}

void SoftDynamicIndexBuffer::Unlock()
{
    locked_ = false;
}

void SoftDynamicIndexBuffer::Bind()
{
    device_.BindDynamicIndexBuffer(this);
}

void SoftDynamicIndexBuffer::Draw(RenderPrimitiveType type, unsigned int vertexCount, unsigned int primitiveCount)
{
    device_.DrawDynamic(this, type, vertexCount, primitiveCount);
}

} // namespace GAME
