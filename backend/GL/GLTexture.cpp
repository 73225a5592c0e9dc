/*
 * Creates a 2D texture with a chosen number of levels allocated empty, counting their bytes as
 * video memory. Pixels are sent later through Upload, or through UploadWithChain, which builds the
 * smaller levels with glGenerateMipmap. Every bind here saves and restores the active unit's
 * binding through TextureBinding. Dynamic RGBA8 textures keep a CPU copy of level 0: Lock hands it
 * to one holder at a time, and Unlock sends it and rebuilds the chain. Refresh does the same for
 * one-byte textures from the caller's texels. Writes made off the drawing thread end with
 * glFinish.
 */
#include "GLTexture.h"

#include <algorithm>

namespace GAME {

namespace {

// Puts back the texture bound on the active unit, so that the drawing context's cache of
// bindings stays true.
class TextureBinding {
public:
    TextureBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &name_); }
    ~TextureBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name_)); }
    TextureBinding(const TextureBinding&) = delete;
    TextureBinding& operator=(const TextureBinding&) = delete;

private:
    GLint name_ = 0;
};

} // namespace

GLTexture::Format GLTexture::FormatOf(RenderTextureFormat format)
{
    switch (format) {
    case RENDER_TEXTURE_FORMAT_NONE: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    case RENDER_TEXTURE_FORMAT_DSDT: return {GL_RG8_SNORM, GL_RG, GL_BYTE, 2};
    case RENDER_TEXTURE_FORMAT_R16F: return {GL_R16F, GL_RED, GL_FLOAT, 2};
    case RENDER_TEXTURE_FORMAT_R32F: return {GL_R32F, GL_RED, GL_FLOAT, 4};
    case RENDER_TEXTURE_FORMAT_D16: return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_FLOAT, 2};
    case RENDER_TEXTURE_FORMAT_D24: return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, 4};
    case RENDER_TEXTURE_FORMAT_D32: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4};
    case RENDER_TEXTURE_FORMAT_RGB16: return {GL_RGB565, GL_BGRA, GL_UNSIGNED_BYTE, 2};
    // Any other format is stored as RGBA8, uploaded from BGRA bytes.
    default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    }
}

// Counts levels until both sides reach 1. For example, 256x64 steps through 128x32, 64x16, 32x8,
// 16x4, 8x2, 4x1, 2x1 and 1x1, giving 9.
int GLTexture::FullChainLength(int width, int height)
{
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        ++levels;
    }
    return levels;
}

GLTexture::GLTexture(GLContext& context, int width, int height, unsigned int levels, RenderTextureFormat format,
                     RenderUsage usage)
    : context_(context), width_(width), height_(height), format_(format)
{
    const int chain = FullChainLength(width, height);
    // A request for more levels than the chain holds is cut to the chain. 0 asks for all of it.
    levels_ = levels == 0 ? chain : std::min(static_cast<int>(levels), chain);
    const Format stored = FormatOf(format);
    glGenTextures(1, &name_);
    const TextureBinding keep;
    glBindTexture(GL_TEXTURE_2D, name_);
    int w = width;
    int h = height;
    for (int level = 0; level < levels_; ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(stored.internalFormat), w, h, 0, stored.pixelFormat,
                     stored.pixelType, nullptr);
        // Sums every level, e.g. 4x4 RGBA8 with 3 levels is 64 + 16 + 4 = 84 bytes.
        memory_ += static_cast<unsigned int>(w) * static_cast<unsigned int>(h) * stored.bytesPerTexel;
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // MAX_LEVEL names the last allocated level, so a texture with fewer levels than the full chain
    // is still complete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels_ - 1);
    if (format == RENDER_TEXTURE_FORMAT_NONE) {
        // One-byte textures are stored as red only. The swizzle reads red into R, G and B with
        // alpha 1, which gives grey.
        const GLint grey[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, grey);
    }
    if (usage == RENDER_USAGE_DYNAMIC && stored.internalFormat == GL_RGBA8)
        lockCopy_.assign(std::size_t(width) * std::size_t(height), 0xFF000000u);
}

GLTexture::~GLTexture()
{
    if (context_.MakeCurrent())
        glDeleteTextures(1, &name_);
}

void GLTexture::Upload(int level, const void* pixels)
{
    // Returns quietly for a level outside the texture, or when the context cannot be made current.
    if (level < 0 || level >= levels_ || !context_.MakeCurrent())
        return;
    const Format stored = FormatOf(format_);
    const TextureBinding keep;
    glBindTexture(GL_TEXTURE_2D, name_);
    // Alignment 1 reads rows packed, whatever their width in bytes. Level sizes halve with a floor
    // of 1, as in the constructor.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, std::max(width_ >> level, 1), std::max(height_ >> level, 1),
                    stored.pixelFormat, stored.pixelType, pixels);
}

void GLTexture::UploadWithChain(const void* pixels)
{
    Upload(0, pixels);
    if (levels_ <= 1)
        return;
    const TextureBinding keep;
    glBindTexture(GL_TEXTURE_2D, name_);
    glGenerateMipmap(GL_TEXTURE_2D);
}

void* GLTexture::Lock(int& pitch)
{
    pitch = 0;
    // The exchange lets only one holder lock at a time. A second Lock while locked gets null and
    // pitch 0.
    if (lockCopy_.empty() || locked_.exchange(true))
        return nullptr;
    // One row of 32-bit texels, e.g. 128 wide gives 512 bytes.
    pitch = width_ * static_cast<int>(sizeof(std::uint32_t));
    return lockCopy_.data();
}

void GLTexture::Unlock()
{
    // An Unlock without a matching Lock does nothing.
    if (!locked_.exchange(false))
        return;
    UploadWithChain(lockCopy_.data());
    // A texture written on another thread must be complete before the drawing thread samples it.
    if (!context_.OnDrawingThread())
        glFinish();
}

bool GLTexture::Refresh(const std::uint8_t* texels)
{
    // Only one-byte textures accept this. The texels fill level 0, and the smaller levels are
    // regenerated from it.
    if (texels == nullptr || format_ != RENDER_TEXTURE_FORMAT_NONE || !context_.MakeCurrent())
        return false;
    UploadWithChain(texels);
    if (!context_.OnDrawingThread())
        glFinish();
    return true;
}

} // namespace GAME
