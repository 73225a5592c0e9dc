#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// The types of shader parameters and values. The numbers are the ones shader files store.
enum ShaderDataType : std::uint32_t {
    SHADER_INT = 0,
    SHADER_BOOL = 1,
    SHADER_STRING = 2, // read and dropped
    SHADER_FLOAT4X3 = 3,
    SHADER_FLOAT4X4 = 4,
    SHADER_VERTEX_SHADER = 5,
    SHADER_PIXEL_SHADER = 6,
    SHADER_RENDER_TEXTURE = 7, // a device texture set by code
    SHADER_FLOAT2 = 8,
    SHADER_FLOAT3 = 9,
    SHADER_FLOAT = 10,
    SHADER_FLOAT4 = 11,
    SHADER_TEXTURE = 15, // a texture resource loaded by name
};

// The 16-byte registers one element of a type fills when uploaded: 1 for float to float4, 3 for
// float4x3, 4 for float4x4, 0 for what cannot be uploaded.
GAME_API unsigned int GetShaderRegistersPerElement(ShaderDataType type);
// The render-state ids a style entry may name: what applying them sends is up to the shader.
constexpr std::uint32_t kShaderStateCount = 24;
// Texture stages and samplers a style entry may name.
constexpr std::uint32_t kShaderStages = 16;

struct ShaderFileParameter {
    std::string name;
    ShaderDataType type = SHADER_INT;
    std::uint32_t arrayLength = 0;
    std::int32_t defaultValue = -1; // index into the values, -1 for none
};

// Where a compiled program finds one run of its constant registers.
struct ShaderFileBinding {
    std::uint32_t firstRegister = 0;
    std::uint32_t maxRegisters = 0;
    bool constant = false;  // source indexes the values, else the parameters
    std::uint32_t source = 0;
};

struct ShaderFileValue {
    ShaderDataType type = SHADER_INT;
    std::int32_t integer = 0;                 // int, and bool as 0 or 1
    float floats[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // float to float4; zero for the matrices
    std::string textureName;                  // SHADER_TEXTURE
    std::vector<ShaderFileBinding> bindings;  // programs
    std::vector<std::uint8_t> code;           // programs, opaque to the engine
};

struct ShaderFileStateEntry {
    std::uint32_t state = 0;
    std::uint32_t stage = 0;
    bool constant = false; // source indexes the values, else the parameters
    std::uint32_t source = 0;
};

struct ShaderFileStyle {
    std::string name;
    std::int32_t sortOrder = 0;
    std::vector<ShaderFileStateEntry> entries;
};

// One hardware generation's part of a shader file.
struct ShaderFileBlock {
    std::vector<ShaderFileParameter> parameters;
    std::vector<ShaderFileValue> values;
    std::vector<ShaderFileStyle> styles;
};

// The shader file format (little-endian), made by outside tools and only read by the engine:
//
//     "SSH", version byte 4, then generation blocks to the end: u32 name length, the generation's
//     name, u32 block length, the block's chunks.
//     chunk: u32 type (0 parameters, 1 values, 2 styles, others skipped), u32 length, content.
//
// Chunks of the three known types are read by their content. Every count, length and index is
// checked against the bytes present and against what it points into, so a block that passes can
// be applied without further checks. Plain functions; any thread.
class GAME_API ShaderFile {
public:
    static constexpr std::uint8_t kVersion = 4;
    static constexpr std::uint32_t kMaxCount = 1000;
    static constexpr std::uint32_t kMaxNameLength = 0x100000;
    // What the parameters of one shader may hold together, in bytes.
    static constexpr std::size_t kMaxParameterStorage = 1u << 20;

    enum ChunkType : std::uint32_t {
        CHUNK_PARAMETERS = 0,
        CHUNK_VALUES = 1,
        CHUNK_STYLES = 2,
    };

    // Reads the block of the named generation (exact, case-sensitive) into `block`. False, with
    // the reason in `error`, for a bad header, a damaged block, or no block of that generation.
    static bool Read(const void* data, std::size_t size, const std::string& generation, ShaderFileBlock& block,
                     std::string& error);
    // The bytes one element of a parameter of the type takes.
    static std::size_t GetElementSize(ShaderDataType type);
};

} // namespace GAME
