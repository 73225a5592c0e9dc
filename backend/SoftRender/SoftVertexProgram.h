#pragma once

#include <cstdint>
#include <vector>

namespace GAME {

// What the back end makes of a vertex program's bytes. Its own program form is
//
//     "SWP1", u32 first of the four constant registers holding the object-to-screen matrix (one
//     row a register), u32 register of a colour to multiply in (0xFFFFFFFF for none), u32 flags
//     (1: the vertex colour, 2: the texture of stage 0)
//
// and fields cut off at the end keep their defaults. Any other program, and no program, draws
// with the matrix in registers 0 to 3 and vertex colour times texture.
struct SoftVertexProgram {
    static constexpr std::uint32_t kNoRegister = 0xFFFFFFFFu;
    enum Flags : std::uint32_t {
        VERTEX_COLOUR = 1,
        TEXTURE = 2,
    };

    std::uint32_t matrixRegister = 0;
    std::uint32_t colourRegister = kNoRegister;
    std::uint32_t flags = VERTEX_COLOUR | TEXTURE;

    static SoftVertexProgram FromCode(const std::vector<std::uint8_t>& code);
};

} // namespace GAME
