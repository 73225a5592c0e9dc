#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace GAME {

// What the back end makes of a vertex program's bytes. Its own program forms are
//
//     "SWP1", u32 register of the object-to-screen matrix (four registers, one row each),
//     u32 register of a colour
//
// whose colour multiplies the red, green and blue of what is drawn; the lit form
//
//     "SWP2", u32 object-to-screen register, u32 light colour register, u32 ambient colour
//     register, u32 object-to-world register, u32 world-to-shadow register, u32 shadow stage
//     [, u32 light position register, u32 light radius register]
//
// which multiplies what is drawn by (ambient + light colour x lit x falloff): lit is 0 where the
// pixel's point, taken by the world-to-shadow matrix times the object-to-world matrix into the
// depth texture bound at the shadow stage, lies behind the depth stored there, and 1 elsewhere
// (outside the map or its depth range 0 to 1, or without a shadow stage or a depth texture on
// it). With the last two words
// the light is a point light at the position (x, y, z of its register, in the space the
// object-to-world matrix leads to) whose light falls off with the distance of each pixel's point
// to nothing at the radius (x of its register); without them it has no falloff. And the fog form
//
//     "SWF1", u32 object-to-screen register, u32 object-to-world register, u32 camera position
//     register, u32 fog colour register, u32 depth fog register, u32 height fog register
//
// which draws the vertex colour, and while the fog mode is on the fog instead: the fog colour with
// the vertex alpha times the fog's amount at each pixel's world point (SoftFog: depth fog from
// the distance to the camera, height fog from the height y; each register holds start, inverse
// range and maximum). 0xFFFFFFFF means none for any register or stage: no ambient adds nothing,
// no light colour is white, a point light without its object-to-world register lights nothing,
// and fog without its object-to-world register is none.
//
// The terrain layer form
//
//     "SWT1", u32 object-to-screen register, u32 texture offset register, u32 texture scale
//     register, u32 opacity stage
//
// draws a terrain layer over the ground's vertices (position and normal only): the texture on
// stage 0 is the ground, at (x, z) x 0.1 + offset (x and y of the offset register), so that it
// repeats every ten units; the texture on the opacity stage holds one texel per cell, at (x, z)
// x scale, and its red channel is the alpha of what is drawn. The grass form
//
//     "SWG1", u32 object-to-screen register
//
// moves each vertex by its second-stream displacement (x and z) before the matrix. The particle
// form
//
//     "SWQ1", u32 object-to-screen register
//
// draws each vertex as a corner of a camera-facing quad (SoftParticleQuad): the vertex holds the
// particle's centre (kind 0), its corner (kind 4), axis and stretch (kind 7, four floats),
// rotation, size and speed (kind 8, four floats) and its colour as four floats (kind 14), which
// multiplies the texture.
//
// Any of these forms may come skinned:
//
//     "SWS1", u32 first register of the bone palette, u32 number of bones in the palette, then the
//     whole program of one of the forms above
//
// draws as the form it holds, each vertex first moved by its bones: p' = the sum over the
// vertex's four bones of weight x (bone matrix x [p, 1]), where the matrix of palette position k
// fills the three registers from first + 3k, one row (x, y, z) each. A vertex names its bones by
// its kind 5 element (four float weights) and its kind 6 element (four byte indices, palette
// positions); a bone past the palette, or past the last register, or of weight 0 adds nothing,
// and vertices without both elements are drawn as they are.
//
// Triangles take their matrix from the program's register, or from registers 0 to 3 when it
// names none or is not of these forms.
struct SoftVertexProgram {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // The constant registers both back ends have.
    static constexpr std::uint32_t kRegisters = 256;

    // Whether the bytes are one of the forms above.
    bool known = false;

    std::optional<std::uint32_t> objectToScreenRegister;
    std::optional<std::uint32_t> colourRegister;
    // The lit form only.
    bool lit = false;
    std::optional<std::uint32_t> ambientRegister;
    std::optional<std::uint32_t> objectToWorldRegister; // also the fog form's
    std::optional<std::uint32_t> worldToShadowRegister;
    std::optional<std::uint32_t> shadowStage;
    bool pointLight = false;
    std::optional<std::uint32_t> lightPositionRegister;
    std::optional<std::uint32_t> lightRadiusRegister;
    // The fog form only.
    bool fog = false;
    std::optional<std::uint32_t> cameraRegister;
    std::optional<std::uint32_t> fogColourRegister;
    std::optional<std::uint32_t> depthFogRegister;
    std::optional<std::uint32_t> heightFogRegister;
    // The terrain layer form only.
    bool terrainLayer = false;
    std::optional<std::uint32_t> textureOffsetRegister;
    std::optional<std::uint32_t> textureScaleRegister;
    std::optional<std::uint32_t> opacityStage;
    // The grass form.
    bool displaced = false;
    // The particle form.
    bool particle = false;
    // The skinned form: the palette's first register and the bones it holds whose three
    // registers all lie within the 256.
    bool skinned = false;
    std::uint32_t paletteRegister = 0;
    std::uint32_t paletteBones = 0;

    static SoftVertexProgram FromCode(std::span<const std::uint8_t> code);
};

} // namespace GAME
