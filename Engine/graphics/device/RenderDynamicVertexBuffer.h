#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Vertex memory that is filled anew for every batch of immediate drawing. Main thread.
class GAME_API RenderDynamicVertexBuffer {
public:
    virtual ~RenderDynamicVertexBuffer() = default;

    // Room for `bytes` bytes of vertices from the start; null when larger than the buffer or
    // locked already.
    virtual void* Lock(unsigned int bytes) = 0;
    virtual void Unlock() = 0;
    // Makes the buffer the device's vertex stream with that many bytes per vertex.
    virtual void Bind(int stream, unsigned int stride) = 0;
    virtual unsigned int GetSize() const = 0;
};

} // namespace GAME
