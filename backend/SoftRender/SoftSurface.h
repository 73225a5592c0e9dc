#pragma once

#include "SoftTexture.h"

#include "graphics/device/RenderSurface.h"

#include <memory>
#include <vector>

namespace GAME {

// Something the back end draws into: the first level of a colour texture (shared with whoever
// else holds it) and an optional depth buffer, itself a depth texture that programs may sample
// (GetDepthTexture). Main thread.
class SoftSurface : public RenderSurface {
public:
    // `exposeTexture` false for the primary surface, whose textures nobody samples. Without a
    // depth format there is no depth buffer.
    SoftSurface(std::shared_ptr<SoftTexture> colour, bool exposeTexture, RenderTextureFormat depthFormat);

    int GetWidth() const override { return colour_->GetWidth(); }
    int GetHeight() const override { return colour_->GetHeight(); }
    RenderTexture* GetTexture() const override { return exposeTexture_ ? colour_.get() : nullptr; }
    RenderTexture* GetDepthTexture() const override { return exposeTexture_ ? depth_.get() : nullptr; }
    bool ReadPixels(Pixel* pixels, int width, int height, int format) override;
    bool CopyToTexture(RenderTexture* texture, const Rect& rect) override;

    Pixel* GetColour() { return colour_->GetLevel(0).pixels.data(); }
    const std::vector<Pixel>& GetPixels() const { return colour_->GetLevel(0).pixels; }
    // Null without a depth buffer.
    float* GetDepth() { return depth_ != nullptr ? depth_->GetDepthTexels().data() : nullptr; }
    const std::shared_ptr<SoftTexture>& GetColourTexture() const { return colour_; }
    // Null without a depth buffer.
    const std::shared_ptr<SoftTexture>& GetDepthBuffer() const { return depth_; }
    unsigned int GetVideoMemoryUsage() const;

    // A new size for the primary surface: contents black, depth cleared.
    void Resize(int width, int height);

private:
    std::shared_ptr<SoftTexture> colour_;
    const bool exposeTexture_;
    std::shared_ptr<SoftTexture> depth_;
};

} // namespace GAME
