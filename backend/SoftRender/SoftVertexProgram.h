#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace GAME {

// What the back end makes of a vertex program's bytes. Its own program forms are
//
//     "SWP1", u32 register of the object-to-screen matrix (four registers, one row each),
//     u32 register of a colour
//
// whose colour multiplies the red, green and blue of what is drawn, and the lit form
//
//     "SWP2", u32 object-to-screen register, u32 light colour register, u32 ambient colour
//     register, u32 object-to-world register, u32 world-to-shadow register, u32 shadow stage
//
// which multiplies what is drawn by (ambient + light colour x lit): lit is 0 where the pixel's
// point, taken by the world-to-shadow matrix times the object-to-world matrix into the depth
// texture bound at the shadow stage, lies behind the depth stored there, and 1 elsewhere (outside
// the map, or without a shadow stage or a depth texture on it). 0xFFFFFFFF means none for any
// register or stage: no ambient adds nothing, no light colour is white.
//
// Triangles take their matrix from the program's register, or from registers 0 to 3 when it
// names none or is not of these forms.
struct SoftVertexProgram {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::optional<std::uint32_t> objectToScreenRegister;
    std::optional<std::uint32_t> colourRegister;
    // The lit form only.
    bool lit = false;
    std::optional<std::uint32_t> ambientRegister;
    std::optional<std::uint32_t> objectToWorldRegister;
    std::optional<std::uint32_t> worldToShadowRegister;
    std::optional<std::uint32_t> shadowStage;

    static SoftVertexProgram FromCode(const std::vector<std::uint8_t>& code);
};

} // namespace GAME
