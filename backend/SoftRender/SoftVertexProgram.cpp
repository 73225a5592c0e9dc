/*
 * Turns vertex program bytes into a SoftVertexProgram. FromCode strips an optional skinned header,
 * and FromForm recognises each plain form by its four magic bytes and exact length, then reads its
 * register words. Unrecognised bytes give known false with every register unset.
 */
#include "SoftVertexProgram.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Little-endian whatever the host's byte order; the caller keeps at + 3 inside the span.
std::uint32_t Word(std::span<const std::uint8_t> code, std::size_t at)
{
    return std::uint32_t(code[at]) | std::uint32_t(code[at + 1]) << 8 | std::uint32_t(code[at + 2]) << 16 |
           std::uint32_t(code[at + 3]) << 24;
}

// One of the forms without skinning.
SoftVertexProgram FromForm(std::span<const std::uint8_t> code)
{
    SoftVertexProgram program;
    const auto is = [&](const char* magic, std::size_t length) {
        return code.size() == length && std::memcmp(code.data(), magic, 4) == 0;
    };
    // The length tells the SWP2 forms apart: 28 bytes is the lit form, and 36 adds the point
    // light's two words.
    const bool plain = is("SWP1", 12);
    const bool pointLight = is("SWP2", 36);
    const bool lit = is("SWP2", 28) || pointLight;
    const bool fog = is("SWF1", 28);
    const bool terrainLayer = is("SWT1", 20);
    const bool grass = is("SWG1", 8);
    const bool particle = is("SWQ1", 8);
    if (!plain && !lit && !fog && !terrainLayer && !grass && !particle)
        return program;
    program.known = true;
    // The none value becomes an empty optional, so a set field always holds a register number.
    const auto word = [&](std::size_t at) -> std::optional<std::uint32_t> {
        const std::uint32_t value = Word(code, at);
        if (value == SoftVertexProgram::kNone)
            return std::nullopt;
        return value;
    };
    program.objectToScreenRegister = word(4);
    // Terrain, grass and particle forms return early; grass and particle read only the
    // object-to-screen word.
    if (terrainLayer) {
        program.terrainLayer = true;
        program.textureOffsetRegister = word(8);
        program.textureScaleRegister = word(12);
        program.opacityStage = word(16);
        return program;
    }
    if (grass) {
        program.displaced = true;
        return program;
    }
    if (particle) {
        program.particle = true;
        return program;
    }
    if (fog) {
        program.fog = true;
        program.objectToWorldRegister = word(8);
        program.cameraRegister = word(12);
        program.fogColourRegister = word(16);
        program.depthFogRegister = word(20);
        program.heightFogRegister = word(24);
        return program;
    }
    // SWP1 and both SWP2 forms share the colour word at 8.
    program.colourRegister = word(8);
    if (lit) {
        program.lit = true;
        program.ambientRegister = word(12);
        program.objectToWorldRegister = word(16);
        program.worldToShadowRegister = word(20);
        program.shadowStage = word(24);
    }
    if (pointLight) {
        program.pointLight = true;
        program.lightPositionRegister = word(28);
        program.lightRadiusRegister = word(32);
    }
    return program;
}

} // namespace

SoftVertexProgram SoftVertexProgram::FromCode(std::span<const std::uint8_t> code)
{
    constexpr std::size_t kHeader = 12;
    // Bytes without the skin magic go straight to FromForm.
    if (code.size() < 4 || std::memcmp(code.data(), "SWS1", 4) != 0)
        return FromForm(code);
    // A skin header shorter than its 12 bytes is not a known program.
    if (code.size() < kHeader)
        return SoftVertexProgram();
    // Only a form of its own is skinned: another skinned header inside is no form.
    SoftVertexProgram program = FromForm(code.subspan(kHeader));
    if (!program.known)
        return SoftVertexProgram();
    program.skinned = true;
    program.paletteRegister = Word(code, 4);
    // A palette starting past the last register holds no bones. Otherwise the count is cut to the
    // whole bones that fit: first register 250 leaves 6 registers, 2 bones.
    const std::uint32_t room = program.paletteRegister < kRegisters ? (kRegisters - program.paletteRegister) / 3 : 0;
    program.paletteBones = std::min(Word(code, 8), room);
    return program;
}

} // namespace GAME
