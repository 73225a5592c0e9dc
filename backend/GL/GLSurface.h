#pragma once

#include "GLTexture.h"

#include "graphics/device/RenderSurface.h"

#include <epoxy/gl.h>

#include <memory>

namespace GAME {

// A framebuffer object: a colour texture and, when asked for, a depth texture that programs may
// sample (shadow maps). The primary surface is one too: headless, or read back and shown through
// the window layer. Rows are drawn from the top (see GLTexture). Main thread.
class GLSurface final : public RenderSurface {
public:
    // `primary` surfaces report no texture of their own.
    GLSurface(std::shared_ptr<GLTexture> colour, std::shared_ptr<GLTexture> depth, bool primary);
    ~GLSurface() override;
    GLSurface(const GLSurface&) = delete;
    GLSurface& operator=(const GLSurface&) = delete;

    int GetWidth() const override { return colour_->GetWidth(); }
    int GetHeight() const override { return colour_->GetHeight(); }
    RenderTexture* GetTexture() const override { return primary_ ? nullptr : colour_.get(); }
    RenderTexture* GetDepthTexture() const override { return depth_.get(); }
    bool ReadPixels(Pixel* pixels, int width, int height, int format) override;
    bool CopyToTexture(RenderTexture* texture, const Rect& rect) override;

    // New textures in place of the old ones, the framebuffer and the surface's address kept (the
    // primary surface on a reset to another size); false when the result is not complete.
    bool Replace(std::shared_ptr<GLTexture> colour, std::shared_ptr<GLTexture> depth);

    // Draws into `depth` (this surface's own depth texture, another surface's of the same size,
    // or none) from now on; the framebuffer must be bound. Sent only when it changes: the
    // surface keeps the attached texture alive, so that its name cannot be reused meanwhile.
    void AttachDepth(const std::shared_ptr<GLTexture>& depth);

    GLuint GetFramebuffer() const { return framebuffer_; }
    bool IsComplete() const { return complete_; }
    const std::shared_ptr<GLTexture>& GetColour() const { return colour_; }
    const std::shared_ptr<GLTexture>& GetDepth() const { return depth_; }
    unsigned int GetVideoMemoryUsage() const;

private:
    std::shared_ptr<GLTexture> colour_;
    std::shared_ptr<GLTexture> depth_;
    std::shared_ptr<GLTexture> attachedDepth_;
    const bool primary_;
    GLuint framebuffer_ = 0;
    bool complete_ = false;
};

} // namespace GAME
