#pragma once

#include "SoftTexture.h"

#include "graphics/device/RenderSurface.h"

#include <memory>
#include <vector>

namespace GAME {

// Something the back end draws into: the first level of a colour texture (shared with whoever
// else holds it) and an optional depth buffer of floats. Main thread.
class SoftSurface : public RenderSurface {
public:
    // `exposeTexture` false for the primary surface, whose colour texture nobody samples.
    SoftSurface(std::shared_ptr<SoftTexture> colour, bool exposeTexture, bool withDepth);

    int GetWidth() const override { return colour_->GetWidth(); }
    int GetHeight() const override { return colour_->GetHeight(); }
    RenderTexture* GetTexture() const override { return exposeTexture_ ? colour_.get() : nullptr; }
    bool ReadPixels(Pixel* pixels, int width, int height, int format) override;
    bool CopyToTexture(RenderTexture* texture, const Rect& rect) override;

    Pixel* GetColour() { return colour_->GetLevel(0).pixels.data(); }
    const std::vector<Pixel>& GetPixels() const { return colour_->GetLevel(0).pixels; }
    // Null without a depth buffer.
    float* GetDepth() { return depth_.empty() ? nullptr : depth_.data(); }
    const std::shared_ptr<SoftTexture>& GetColourTexture() const { return colour_; }
    unsigned int GetVideoMemoryUsage() const;

    // A new size for the primary surface: contents black, depth cleared.
    void Resize(int width, int height);

private:
    std::shared_ptr<SoftTexture> colour_;
    const bool exposeTexture_;
    std::vector<float> depth_;
};

} // namespace GAME
