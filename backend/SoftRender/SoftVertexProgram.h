#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace GAME {

// What the back end makes of a vertex program's bytes. Its own program form is exactly
//
//     "SWP1", u32 register of the object-to-screen matrix (four registers, one row each),
//     u32 register of a colour (0xFFFFFFFF for either means none)
//
// The colour multiplies the red, green and blue of what is drawn. Triangles take their matrix
// from the program's register, or from registers 0 to 3 when it names none or is not of this
// form.
struct SoftVertexProgram {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::optional<std::uint32_t> objectToScreenRegister;
    std::optional<std::uint32_t> colourRegister;

    static SoftVertexProgram FromCode(const std::vector<std::uint8_t>& code);
};

} // namespace GAME
