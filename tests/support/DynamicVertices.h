#pragma once

#include "graphics/GraphicsCanvas.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"

#include <cstring>
#include <vector>

namespace GAME::TestSupport {

// The first `count` vertices the last draw left in the canvas's dynamic vertex buffer (zeroes when
// the buffer cannot be read).
template <typename Vertex>
std::vector<Vertex> ReadDynamicVertices(GraphicsCanvas& canvas, unsigned int count)
{
    RenderDynamicVertexBuffer* buffer = canvas.GetDynamicVertexBuffer();
    std::vector<Vertex> vertices(count);
    const void* bytes = buffer->Lock(count * sizeof(Vertex));
    if (bytes != nullptr)
        std::memcpy(vertices.data(), bytes, count * sizeof(Vertex));
    buffer->Unlock();
    return vertices;
}

} // namespace GAME::TestSupport
