#pragma once

#include "core/EngineApi.h"
#include "graphics/device/RenderTypes.h"

namespace GAME {

// Vertex data in video memory. Locking is for the thread that fills it (often the loader's).
class GAME_API RenderVertexBuffer {
public:
    virtual ~RenderVertexBuffer() = default;

    // A writable range of `bytes` bytes from `offset`; null when it passes the end or the buffer
    // is locked already. RENDER_LOCK_DISCARD gives zeroed memory.
    virtual void* Lock(unsigned int offset, unsigned int bytes, unsigned int flags) = 0;
    virtual void Unlock() = 0;
    virtual unsigned int GetSize() const = 0;
};

} // namespace GAME
