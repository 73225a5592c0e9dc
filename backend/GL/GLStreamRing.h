#pragma once

#include <epoxy/gl.h>

#include <cstddef>

namespace GAME {

// One buffer object that every per-frame upload goes through (the dynamic buffers and the
// screen-pixel drawing operations): data is written after the last, never over what a draw of
// the frame may still read, and when the ring is full its storage is orphaned and writing
// starts again at the front. Main thread (the drawing context).
class GLStreamRing {
public:
    static constexpr std::size_t kDefaultSize = 8u << 20;

    // Each write starts at a multiple of `alignment` bytes (a power of two).
    explicit GLStreamRing(std::size_t size = kDefaultSize, std::size_t alignment = 16);
    ~GLStreamRing();
    GLStreamRing(const GLStreamRing&) = delete;
    GLStreamRing& operator=(const GLStreamRing&) = delete;

    // Copies `bytes` bytes into the ring (the buffer is left bound to GL_ARRAY_BUFFER); the offset
    // where they start. Data larger than the ring grows it.
    std::size_t Write(const void* data, std::size_t bytes);
    // Starts a frame: the next write orphans the storage, so nothing waits for the last frame.
    void NewFrame() { head_ = size_; }

    GLuint GetName() const { return name_; }

private:
    GLuint name_ = 0;
    std::size_t size_;
    const std::size_t alignment_;
    std::size_t head_ = 0;
};

} // namespace GAME
