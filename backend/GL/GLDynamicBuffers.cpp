/*
 * Each bind or draw is handed to the device that made the buffer, along with the buffer itself, so
 * the device reads what the buffer's last lock wrote.
 */
#include "GLDynamicBuffers.h"

#include "GLRenderDevice.h"

namespace GAME {

void GLDynamicVertexBuffer::Bind(int stream, unsigned int stride)
{
    device_.BindDynamicVertexBuffer(this, stream, stride);
}

void GLDynamicIndexBuffer::Bind()
{
    device_.BindDynamicIndexBuffer(this);
}

void GLDynamicIndexBuffer::Draw(RenderPrimitiveType type, unsigned int vertexCount, unsigned int primitiveCount)
{
    device_.DrawDynamic(this, type, vertexCount, primitiveCount);
}

} // namespace GAME
