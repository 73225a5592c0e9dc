#pragma once

#include "GLStreamRing.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace GAME {

// The bits of the draws the device checks and orders on the drawing thread (GLFaceTurns says what
// a bit means): each draw's words are written after the last draw's into one stream ring, which a
// buffer texture is attached over once, and the draw reads them from the triangle number Write
// gives. Sending bits so costs no new storage and no new attachment per draw, either of which
// makes the driver wait for the draws before it. Only a full ring gets new storage (the attachment
// follows the buffer object to it): not each frame, as the stream ring of vertices and indices
// does, because new storage under a buffer texture costs the driver (llvmpipe) far more than the
// words written, and words are never written over what an earlier draw may still read anyway.
//
// Threads: the drawing thread (the drawing context), which alone draws the checked way.
class GLFaceTurnRing {
public:
    static constexpr std::size_t kDefaultBytes = 64u << 10;

    // `maxTexels`: the most texels a buffer texture may hold (GL_MAX_TEXTURE_BUFFER_SIZE); the
    // ring is no larger.
    explicit GLFaceTurnRing(std::size_t maxTexels);
    ~GLFaceTurnRing();
    GLFaceTurnRing(const GLFaceTurnRing&) = delete;
    GLFaceTurnRing& operator=(const GLFaceTurnRing&) = delete;

    // How many triangles' bits one write may hold: a draw with more sends them in parts.
    std::size_t GetCapacity() const { return words_ * 32; }
    // Writes the bits of at most GetCapacity() triangles; the number of the triangle whose bit is
    // the lowest of the first word, which the program adds each triangle's number in the draw to.
    unsigned int Write(std::span<const std::uint32_t> words);
    GLuint GetTexture() const { return texture_; }

private:
    const std::size_t words_;
    GLStreamRing ring_;
    GLuint texture_ = 0;
};

} // namespace GAME
