#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME {

struct SoftNoiseProgram;

// The translation of a vertex program's bytes into GLSL 3.30, done once when the program is made.
// Every form the software back end draws (SoftVertexProgram: plain, lit, point-lit, fog, terrain
// layer, grass, particle quads, each of them also skinned, and anything else as the plain form
// with the matrix in registers 0 to 3) becomes a vertex and a pixel stage with the same meaning;
// registers become indices into the constant block, fixed at translation. The back end's own form is
//
//     "GLS1", then GLSL text that defines  vec4 Program(vec4 position)
//
// returning the object's clip-space position (x, y and w as usual, depth z from 0 to w) and free
// to set v_colour and v_uv (preset from the vertex); it may read the constants as c[0] to c[255].
//
// Stateless; any thread.
struct GLProgramSource {
    static constexpr std::uint32_t kLastUnit = 15;

    std::string vertex;
    std::string pixel;
    // False when the program names a matrix past the last register: it draws nothing.
    bool drawable = true;
    // The stages the pixel stage samples beside stage 0, when the form has them.
    std::optional<std::uint32_t> shadowStage;
    std::optional<std::uint32_t> opacityStage;
    bool fog = false;
    // A noise program's pixel stage reads u_noise[0..2]: the blend, level and scale registers (sum)
    // or the step and strength registers (normals), copied from the pixel constants at each draw.
    bool noise = false;

    // The texture unit where the form that culls by the given winding reads which triangles
    // the device turned round (GLFaceTurns): the last of the 16 that the stages do not sample.
    std::uint32_t TurnsUnit() const;

    // False with a reason for bytes that claim a form and break it (a truncated or lengthened
    // program of a known kind, GLSL text that is empty or not text).
    static bool Translate(const std::vector<std::uint8_t>& code, GLProgramSource& source, std::string& error);
    // The stages of the screen-pixel drawing operations.
    static GLProgramSource Screen();
    // The stages of a noise pixel program (SoftNoiseProgram, "SWN1" or "SWN2"): positions already
    // in clip space, the picture computed from the textures on stages 0 to 7 as the software back
    // end computes it.
    static GLProgramSource Noise(const SoftNoiseProgram& program);
};

} // namespace GAME
