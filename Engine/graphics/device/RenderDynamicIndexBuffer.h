#pragma once

#include "core/EngineApi.h"
#include "graphics/device/RenderTypes.h"

#include <cstdint>

namespace GAME {

// 32-bit index memory that is filled anew for every batch of immediate drawing. Main thread.
class GAME_API RenderDynamicIndexBuffer {
public:
    virtual ~RenderDynamicIndexBuffer() = default;

    // Room for `count` indices from the start; null when larger than the buffer or locked.
    virtual std::uint32_t* Lock(unsigned int count) = 0;
    virtual void Unlock() = 0;
    // Makes the buffer the device's index source.
    virtual void Bind() = 0;
    // Draws primitives of the bound vertex stream through the indices written last.
    virtual void Draw(RenderPrimitiveType type, unsigned int vertexCount, unsigned int primitiveCount) = 0;
    // Capacity in indices.
    virtual unsigned int GetCount() const = 0;
};

} // namespace GAME
