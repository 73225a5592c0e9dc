#pragma once

#include "graphics/device/RenderTypes.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "terrain/water/WaterVertex.h"

namespace GAME {

// The first `count` water vertices of a vertex buffer, locked for as long as the object lives.
// Empty (false) when there is no buffer or it refuses the lock. The thread that fills the buffer.
class WaterVertexLock {
public:
    WaterVertexLock(RenderVertexBuffer* buffer, unsigned int count, RenderLockFlags flags)
        : buffer_(buffer),
          vertices_(buffer != nullptr && count > 0
                        ? static_cast<WaterVertex*>(buffer->Lock(0, count * unsigned(sizeof(WaterVertex)), flags))
                        : nullptr)
    {
    }
    ~WaterVertexLock()
    {
        if (vertices_ != nullptr)
            buffer_->Unlock();
    }
    WaterVertexLock(const WaterVertexLock&) = delete;
    WaterVertexLock& operator=(const WaterVertexLock&) = delete;

    explicit operator bool() const { return vertices_ != nullptr; }
    WaterVertex& operator[](unsigned int i) const { return vertices_[i]; }

private:
    RenderVertexBuffer* buffer_;
    WaterVertex* vertices_;
};

} // namespace GAME
