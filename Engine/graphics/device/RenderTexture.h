#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// A texture in video memory, made and destroyed only through the render device. Its size and
// memory may be asked from any thread; Lock and Unlock belong to the thread that writes it.
class GAME_API RenderTexture {
public:
    virtual ~RenderTexture() = default;

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual unsigned int GetVideoMemoryUsage() const = 0;
    // The first level's 32-bit pixels for writing, with the bytes per row; null when the texture
    // was not made for writing (dynamic usage) or is locked already.
    virtual void* Lock(int& pitch) = 0;
    virtual void Unlock() = 0;
    // Rewrites a texture made from one byte per texel from as many bytes again (the smaller
    // levels follow); false for a texture of another kind. The thread that writes it.
    virtual bool Refresh(const std::uint8_t* texels) = 0;
};

} // namespace GAME
