#pragma once

#include "GLContext.h"

#include "graphics/device/RenderTexture.h"
#include "graphics/device/RenderTypes.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace GAME {

// A texture object of the device. Rows are stored from the top, so texture coordinate v = 0 is
// the first row given, as on the software back end; render targets are drawn the same way up.
// One-byte textures (RENDER_TEXTURE_FORMAT_NONE) are single-channel and read as grey; dynamic
// ones keep a copy of their first level that Lock hands out and Unlock sends.
//
// Threads: the size and memory queries any thread; Lock, Unlock and Refresh the thread that
// writes it (they make that thread's context current).
class GLTexture final : public RenderTexture {
public:
    // How the device's formats are stored: internal format, then the pixel format and type of
    // an upload, and the bytes per texel counted as video memory.
    struct Format {
        GLenum internalFormat = GL_RGBA8;
        GLenum pixelFormat = GL_BGRA;
        GLenum pixelType = GL_UNSIGNED_BYTE;
        unsigned int bytesPerTexel = 4;
    };
    static Format FormatOf(RenderTextureFormat format);

    // A texture of `levels` levels (0 the whole chain), contents undefined.
    GLTexture(GLContext& context, int width, int height, unsigned int levels, RenderTextureFormat format,
              RenderUsage usage);
    ~GLTexture() override;
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    unsigned int GetVideoMemoryUsage() const override { return memory_; }
    void* Lock(int& pitch) override;
    void Unlock() override;
    bool Refresh(const std::uint8_t* texels) override;

    // Sends one level's pixels (in the upload format of the texture's format).
    void Upload(int level, const void* pixels);
    // Sends the first level and makes the smaller ones from it.
    void UploadWithChain(const void* pixels);

    GLuint GetName() const { return name_; }
    int GetLevelCount() const { return levels_; }
    RenderTextureFormat GetFormat() const { return format_; }
    bool IsDepth() const { return IsDepthFormat(format_); }

    static int FullChainLength(int width, int height);

private:
    GLContext& context_;
    GLuint name_ = 0;
    const int width_;
    const int height_;
    int levels_ = 1;
    const RenderTextureFormat format_;
    unsigned int memory_ = 0;
    std::vector<std::uint32_t> lockCopy_; // dynamic textures only
    std::atomic<bool> locked_{false};
};

} // namespace GAME
