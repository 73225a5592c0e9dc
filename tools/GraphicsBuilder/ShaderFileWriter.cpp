/*
 * Serialises shader file data into byte strings for tests and sample data. Write emits a four-byte
 * header (three letters and a version byte). For each generation it then writes a length-prefixed
 * name and a length-prefixed block. WriteBlock builds that block as three chunks (parameters,
 * values, styles), each tagged with its type and byte length. Every integer goes out as four
 * little-endian bytes through Put32, and floats go out as their bit patterns. The program helpers
 * are separate from Write: each returns a four-letter tag followed by register words or text.
 */
#include "GraphicsBuilder/ShaderFileWriter.h"

#include <cstring>

namespace GAME::Tools {

namespace {

// Writes the lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01 whatever the host's
// byte order.
void Put32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutFloat(std::string& bytes, float value)
{
    std::uint32_t word = 0;
    // Copies the float's bits unchanged rather than converting its value, so 1.0f is written as
    // the word 0x3F800000.
    std::memcpy(&word, &value, sizeof word);
    Put32(bytes, word);
}

// Writes a 32-bit length and then the raw bytes with no terminator; an empty string writes only
// four zero bytes.
void PutString(std::string& bytes, const std::string& text)
{
    Put32(bytes, static_cast<std::uint32_t>(text.size()));
    bytes += text;
}

// Writes the type word, the length word, then the content; the length lets a reader skip a chunk
// it does not handle.
void PutChunk(std::string& bytes, std::uint32_t type, const std::string& content)
{
    Put32(bytes, type);
    Put32(bytes, static_cast<std::uint32_t>(content.size()));
    bytes += content;
}

// Gives the number of floats a value of this type carries in the values chunk; for any other type
// it returns 0, so nothing follows that value's type word.
int FloatCount(ShaderDataType type)
{
    switch (static_cast<std::uint32_t>(type)) {
    case SHADER_FLOAT2:
        return 2;
    case SHADER_FLOAT3:
    case 12: // an old name of float3
        return 3;
    case SHADER_FLOAT:
        return 1;
    case SHADER_FLOAT4:
    case 13: // an old name of float4
        return 4;
    default:
        return 0;
    }
}

} // namespace

// Built once on first call; WriteForAllGenerations writes one block per name, in this order.
const std::vector<std::string>& ShaderFileWriter::AllGenerations()
{
    static const std::vector<std::string> names = {"Unknown",  "GeForce3",   "GeForce4", "GeForce5",
                                                   "GeForce6", "Radeon9000", "R200"};
    return names;
}

// Each section is built in its own string first so that its final size is known when PutChunk
// writes the length word.
std::string ShaderFileWriter::WriteBlock(const ShaderFileBlock& block)
{
    std::string parameters;
    // Writes the parameter count, then for each parameter its name, type, array length, a
    // has-default flag and the default value.
    Put32(parameters, static_cast<std::uint32_t>(block.parameters.size()));
    for (const ShaderFileParameter& parameter : block.parameters) {
        PutString(parameters, parameter.name);
        Put32(parameters, parameter.type);
        Put32(parameters, parameter.arrayLength);
        // A negative defaultValue means none: -1 is written as flag 0 and value 0, while 5 is
        // written as flag 1 and value 5.
        Put32(parameters, parameter.defaultValue >= 0 ? 1 : 0);
        Put32(parameters, parameter.defaultValue >= 0 ? static_cast<std::uint32_t>(parameter.defaultValue) : 0);
    }

    std::string values;
    Put32(values, static_cast<std::uint32_t>(block.values.size()));
    for (const ShaderFileValue& value : block.values) {
        Put32(values, value.type);
        // What follows the type word depends on the type; types not listed here fall to the float
        // case.
        switch (value.type) {
        case SHADER_INT:
        case SHADER_BOOL:
            Put32(values, static_cast<std::uint32_t>(value.integer));
            break;
        case SHADER_STRING:
        case SHADER_TEXTURE:
        case SHADER_RENDER_TEXTURE:
            PutString(values, value.textureName);
            break;
        case SHADER_VERTEX_SHADER:
        case SHADER_PIXEL_SHADER:
            // Writes the binding count and four words per binding, then the code's byte length and
            // the code bytes.
            Put32(values, static_cast<std::uint32_t>(value.bindings.size()));
            for (const ShaderFileBinding& binding : value.bindings) {
                Put32(values, binding.firstRegister);
                Put32(values, binding.maxRegisters);
                Put32(values, binding.constant ? 1 : 0);
                Put32(values, binding.source);
            }
            Put32(values, static_cast<std::uint32_t>(value.code.size()));
            values.append(value.code.begin(), value.code.end());
            break;
        default:
            // A float3 writes three bit-pattern words after its type word, 16 bytes in all; a type
            // with a FloatCount of 0 writes only its type word.
            for (int i = 0; i < FloatCount(value.type); ++i)
                PutFloat(values, value.floats[i]);
            break;
        }
    }

    std::string styles;
    Put32(styles, static_cast<std::uint32_t>(block.styles.size()));
    for (const ShaderFileStyle& style : block.styles) {
        PutString(styles, style.name);
        // The conversion to unsigned is modular, so a sort order of -1 is stored as 0xFFFFFFFF.
        Put32(styles, static_cast<std::uint32_t>(style.sortOrder));
        // Writes a fixed word of 1 between the sort order and the entry count for every style.
        Put32(styles, 1);
        Put32(styles, static_cast<std::uint32_t>(style.entries.size()));
        for (const ShaderFileStateEntry& entry : style.entries) {
            Put32(styles, entry.state);
            Put32(styles, entry.stage);
            Put32(styles, entry.constant ? 1 : 0);
            Put32(styles, entry.source);
        }
    }

    std::string chunks;
    // Chunks are written in the fixed order parameters, values, styles, each with its own type and
    // length.
    PutChunk(chunks, ShaderFile::CHUNK_PARAMETERS, parameters);
    PutChunk(chunks, ShaderFile::CHUNK_VALUES, values);
    PutChunk(chunks, ShaderFile::CHUNK_STYLES, styles);
    return chunks;
}

std::string ShaderFileWriter::Write(const std::vector<std::pair<std::string, ShaderFileBlock>>& blocks,
                                    std::uint8_t version)
{
    // The three letters plus the version byte make a four-byte header ahead of the first
    // generation.
    std::string bytes = "SSH";
    bytes.push_back(static_cast<char>(version));
    for (const auto& [generation, block] : blocks) {
        PutString(bytes, generation);
        // The block is nested as a length-prefixed string, so a reader can step over a whole
        // generation by its length.
        PutString(bytes, WriteBlock(block));
    }
    return bytes;
}

// Copies the same block under every name from AllGenerations and writes the file with the default
// version.
std::string ShaderFileWriter::WriteForAllGenerations(const ShaderFileBlock& block)
{
    std::vector<std::pair<std::string, ShaderFileBlock>> blocks;
    for (const std::string& generation : AllGenerations())
        blocks.emplace_back(generation, block);
    return Write(blocks);
}

std::vector<std::uint8_t> ShaderFileWriter::SoftProgram(std::uint32_t objectToScreenRegister,
                                                        std::uint32_t colourRegister)
{
    // The tag plus two words, 12 bytes in all.
    std::string bytes = "SWP1";
    Put32(bytes, objectToScreenRegister);
    Put32(bytes, colourRegister);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::LitSoftProgram(const LitRegisters& registers)
{
    std::string bytes = "SWP2";
    for (const std::uint32_t word : {registers.objectToScreen, registers.lightColour, registers.ambientColour,
                                     registers.objectToWorld, registers.worldToShadow, registers.shadowStage})
        Put32(bytes, word);
    // The position and radius words are added only if either one is set, so a form without a point
    // light is 28 bytes (tag plus six words) and one with a point light is 36.
    if (registers.lightPosition != kNoRegister || registers.lightRadius != kNoRegister) {
        Put32(bytes, registers.lightPosition);
        Put32(bytes, registers.lightRadius);
    }
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::FogSoftProgram(const FogRegisters& registers)
{
    std::string bytes = "SWF1";
    for (const std::uint32_t word : {registers.objectToScreen, registers.objectToWorld, registers.cameraPosition,
                                     registers.fogColour, registers.depthFog, registers.heightFog})
        Put32(bytes, word);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::TerrainSoftProgram(const TerrainRegisters& registers)
{
    std::string bytes = "SWT1";
    for (const std::uint32_t word :
         {registers.objectToScreen, registers.textureOffset, registers.textureScale, registers.opacityStage})
        Put32(bytes, word);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::GrassSoftProgram(std::uint32_t objectToScreenRegister)
{
    std::string bytes = "SWG1";
    Put32(bytes, objectToScreenRegister);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::ParticleSoftProgram(std::uint32_t objectToScreenRegister)
{
    std::string bytes = "SWQ1";
    Put32(bytes, objectToScreenRegister);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::SkinnedSoftProgram(std::uint32_t paletteRegister, std::uint32_t bones,
                                                               const std::vector<std::uint8_t>& program)
{
    std::string bytes = "SWS1";
    Put32(bytes, paletteRegister);
    Put32(bytes, bones);
    // The inner program follows the two words unchanged, its own tag included.
    bytes.append(program.begin(), program.end());
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::GlslProgram(const std::string& text)
{
    // The text follows the tag with no length or terminator, so it runs to the end of the bytes.
    const std::string bytes = "GLS1" + text;
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::NoiseSumSoftProgram(std::uint32_t blendRegister, std::uint32_t levelRegister,
                                                                std::uint32_t scaleRegister,
                                                                const std::vector<NoisePair>& pairs)
{
    std::string bytes = "SWN1";
    // The pair count follows the three registers, then three component words per pair; two pairs
    // give 4 + 16 + 24 = 44 bytes.
    for (const std::uint32_t word : {blendRegister, levelRegister, scaleRegister, std::uint32_t(pairs.size())})
        Put32(bytes, word);
    for (const NoisePair& pair : pairs)
        for (const std::uint32_t word : {pair.blendComponent, pair.levelComponent, pair.scaleComponent})
            Put32(bytes, word);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> ShaderFileWriter::NoiseNormalSoftProgram(std::uint32_t stepRegister,
                                                                   std::uint32_t strengthRegister)
{
    std::string bytes = "SWN2";
    Put32(bytes, stepRegister);
    Put32(bytes, strengthRegister);
    return {bytes.begin(), bytes.end()};
}

} // namespace GAME::Tools
