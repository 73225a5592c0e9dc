#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"
#include "graphics/device/RenderTypes.h"

namespace GAME {

class RenderTexture;

// Something the device draws into: the primary surface (the back buffer) or a render target
// whose colour lands in a texture. Made and destroyed through the render device; main thread.
class GAME_API RenderSurface {
public:
    virtual ~RenderSurface() = default;

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // The texture a render-target surface draws into; null for the primary surface.
    virtual RenderTexture* GetTexture() const = 0;
    // The depth buffer of a render-target surface as a texture that programs may sample (shadow
    // maps); null without a depth buffer, for the primary surface, or where the back end cannot.
    virtual RenderTexture* GetDepthTexture() const { return nullptr; }
    // Copies the surface's pixels into room for width times height pixels; format 2 is 32-bit
    // pixels. False for another size or format.
    virtual bool ReadPixels(Pixel* pixels, int width, int height, int format) = 0;
    // Copies a rectangle of the surface (in pixels) to the top-left of a texture, clipped to both.
    virtual bool CopyToTexture(RenderTexture* texture, const Rect& rect) = 0;
};

} // namespace GAME
