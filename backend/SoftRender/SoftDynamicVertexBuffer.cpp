/*
 * Byte store for vertices: Lock logs every request, then yields the memory only when the request
 * fits and no lock is held, and Bind hands the buffer to the device.
 */
#include "SoftDynamicVertexBuffer.h"

#include "SoftRenderDevice.h"

namespace GAME {

void* SoftDynamicVertexBuffer::Lock(unsigned int bytes)
{
    device_.GetRecorder().Record("LockDynamicVertexBuffer", this, bytes);
    if (bytes > bytes_.size() || locked_)
        return nullptr;
    locked_ = true;
    return bytes_.data();
}

void SoftDynamicVertexBuffer::Unlock()
{
    locked_ = false;
}

void SoftDynamicVertexBuffer::Bind(int stream, unsigned int stride)
{
    device_.BindDynamicVertexBuffer(this, stream, stride);
}

} // namespace GAME
