/*
 * Wraps one framebuffer object. Replace sets its colour and depth attachments, both at
 * construction and when the textures change. AttachDepth later swaps only the depth attachment, on
 * a framebuffer the caller has bound. ReadPixels and CopyToTexture read through the read binding
 * and set it back to 0 afterwards. The surface shares ownership of its textures and of whatever
 * depth texture is attached.
 */
#include "GLSurface.h"

#include <algorithm>
#include <cmath>

namespace GAME {

GLSurface::GLSurface(std::shared_ptr<GLTexture> colour, std::shared_ptr<GLTexture> depth, bool primary)
    : primary_(primary)
{
    glGenFramebuffers(1, &framebuffer_);
    Replace(std::move(colour), std::move(depth));
}

bool GLSurface::Replace(std::shared_ptr<GLTexture> colour, std::shared_ptr<GLTexture> depth)
{
    colour_ = std::move(colour);
    depth_ = std::move(depth);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // colour must not be null. depth may be null, which detaches any depth texture left from
    // before.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_->GetName(), 0);
    if (depth_ != nullptr)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_->GetName(), 0);
    else
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    // Recorded so that AttachDepth can skip a call naming the texture already attached.
    attachedDepth_ = depth_;
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete_;
}

void GLSurface::AttachDepth(const std::shared_ptr<GLTexture>& depth)
{
    if (attachedDepth_ == depth)
        return;
    attachedDepth_ = depth;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth != nullptr ? depth->GetName() : 0,
                           0);
}

GLSurface::~GLSurface()
{
    glDeleteFramebuffers(1, &framebuffer_);
}

unsigned int GLSurface::GetVideoMemoryUsage() const
{
    return colour_->GetVideoMemoryUsage() + (depth_ != nullptr ? depth_->GetVideoMemoryUsage() : 0u);
}

bool GLSurface::ReadPixels(Pixel* pixels, int width, int height, int format)
{
    // Only a read of the whole surface is accepted. The pixels come back as BGRA bytes, four per
    // pixel.
    if (pixels == nullptr || width != GetWidth() || height != GetHeight() || format != RENDER_TEXTURE_FORMAT_RGBA)
        return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // Alignment 4 with four-byte pixels means rows are packed with no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

bool GLSurface::CopyToTexture(RenderTexture* texture, const Rect& rect)
{
    auto* target = dynamic_cast<GLTexture*>(texture);
    if (target == nullptr || target->IsDepth())
        return false;
    // The rectangle is rounded to whole pixels and clamped inside the surface, with the far edge
    // never before the near one. For example, x from 10.4 to 300.6 on a 256-wide surface gives
    // columns 10 to 256, a width of 246, which is then cut to the target's width.
    const int x0 = std::clamp(static_cast<int>(std::lround(rect.x)), 0, GetWidth());
    const int y0 = std::clamp(static_cast<int>(std::lround(rect.y)), 0, GetHeight());
    const int x1 = std::clamp(static_cast<int>(std::lround(rect.Right())), x0, GetWidth());
    const int y1 = std::clamp(static_cast<int>(std::lround(rect.Bottom())), y0, GetHeight());
    const int width = std::min(x1 - x0, target->GetWidth());
    const int height = std::min(y1 - y0, target->GetHeight());
    if (width <= 0 || height <= 0)
        return false;
    // The active unit's 2D binding is saved and put back, so the device's record of texture
    // bindings stays true.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindTexture(GL_TEXTURE_2D, target->GetName());
    // Copies into level 0 of the target, starting at its corner (0, 0).
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, width, height);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

} // namespace GAME
