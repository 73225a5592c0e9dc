#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// 16-bit vertex indices in video memory. Locking is for the thread that fills it.
class GAME_API RenderIndexBuffer {
public:
    virtual ~RenderIndexBuffer() = default;

    // Every index for writing; null when locked already.
    virtual std::uint16_t* Lock() = 0;
    virtual void Unlock() = 0;
    virtual unsigned int GetCount() const = 0;
};

} // namespace GAME
