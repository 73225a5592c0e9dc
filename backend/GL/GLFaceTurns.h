#pragma once

#include "GLContext.h"
#include "GLSharedStorage.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace GAME {

// The device hands every filled triangle to the driver with its corners in ascending order, the
// one order that gives a triangle the same depths in every pass however its corners were given
// (GLRenderDevice). That order turns some triangles the other way round, so a draw that culls
// cannot leave it to the driver: it reads, per triangle, whether the order turned it, from one bit
// in a buffer texture (GL_R32UI, 32 triangles a texel), and culls in the pixel stage by the way
// round the triangle was given (GLProgramSource). These are the bits kept beside an index buffer,
// sent when it is filled; the bits of the draws the device checks go through a ring instead
// (GLFaceTurnRing).
//
// Threads: made, sent and destroyed on any thread with the device's context made current (what a
// thread other than the drawing one sends is finished before Send returns); bound by the device
// on the drawing thread.
class GLFaceTurns {
public:
    // Room for `words` words of bits, all clear.
    GLFaceTurns(GLContext& context, const GLFrameFences& fences, std::size_t words);
    ~GLFaceTurns();
    GLFaceTurns(const GLFaceTurns&) = delete;
    GLFaceTurns& operator=(const GLFaceTurns&) = delete;

    // Puts a triangle's three corners in ascending order; true when that turned it the other way
    // round (an odd number of swaps). A triangle that names a corner twice has no area and no way
    // round.
    template <class Index>
    static bool Order(Index* corner)
    {
        const bool turned = ((corner[0] > corner[1]) + (corner[0] > corner[2]) + (corner[1] > corner[2])) % 2 != 0;
        std::sort(corner, corner + 3);
        return turned;
    }
    // Sets the bit of triangle `triangle` in `words`.
    static void Mark(std::vector<std::uint32_t>& words, std::size_t triangle)
    {
        words[triangle / 32] |= 1u << (triangle % 32);
    }
    // How many words hold the bits of `triangles` triangles.
    static std::size_t Words(std::size_t triangles) { return std::max<std::size_t>((triangles + 31) / 32, 1); }

    // Sends the bits, as many words as the constructor made room for (GLSharedStorage says
    // where they go).
    void Send(std::span<const std::uint32_t> words);
    // Drawing thread, before a draw that reads the bits: which storage the texture reads.
    GLStorageRef ReadByDraw() { return storage_.ReadByDraw(); }
    GLuint GetTexture() const { return texture_; }

private:
    GLContext& context_;
    GLSharedStorage storage_;
    GLuint texture_ = 0;
};

} // namespace GAME
