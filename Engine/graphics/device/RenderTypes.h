#pragma once

#include "core/EngineApi.h"

#include <cstdint>

// The plain values that pass between the engine and a render back end. The numbers are the ones
// that shader files and records store, so they never change; what a back end does with a value
// the engine only passes through is the back end's business.
namespace GAME {

// Hardware generations; their names key the per-generation blocks of shader files.
enum RenderGenerationId : int {
    RENDER_GENERATION_UNKNOWN = 0,
    RENDER_GENERATION_GEFORCE3 = 1,
    RENDER_GENERATION_GEFORCE4 = 2,
    RENDER_GENERATION_GEFORCE5 = 3,
    RENDER_GENERATION_GEFORCE6 = 4,
    RENDER_GENERATION_RADEON9000 = 5,
    RENDER_GENERATION_R200 = 6,
};

enum RenderTextureFormat : int {
    RENDER_TEXTURE_FORMAT_NONE = 0,
    RENDER_TEXTURE_FORMAT_RGB = 1,
    RENDER_TEXTURE_FORMAT_RGBA = 2,
    RENDER_TEXTURE_FORMAT_RGBA_ALTERNATE = 3, // a second 32-bit colour format; the back end picks its layout
    RENDER_TEXTURE_FORMAT_DSDT = 4,           // two signed offsets (bump maps)
    RENDER_TEXTURE_FORMAT_R16F = 5,
    RENDER_TEXTURE_FORMAT_R32F = 6,
    RENDER_TEXTURE_FORMAT_D16 = 7,
    RENDER_TEXTURE_FORMAT_D24 = 8,
    RENDER_TEXTURE_FORMAT_D32 = 9,
    RENDER_TEXTURE_FORMAT_RGB16 = 10, // 16-bit colour
};

inline bool IsDepthFormat(RenderTextureFormat format)
{
    return format >= RENDER_TEXTURE_FORMAT_D16 && format <= RENDER_TEXTURE_FORMAT_D32;
}

enum RenderWriteMode : int {
    RENDER_WRITE_DISABLED = 0,
    RENDER_WRITE_ENABLED = 1,
};

// A test passes when the incoming value compares so against the stored one (depth) or the
// reference (alpha).
enum RenderTestFunction : int {
    RENDER_TEST_NEVER = 0,
    RENDER_TEST_LESS = 1,
    RENDER_TEST_EQUAL = 2,
    RENDER_TEST_LESS_EQUAL = 3, // the depth test's default
    RENDER_TEST_GREATER = 4,
    RENDER_TEST_NOT_EQUAL = 5,
    RENDER_TEST_GREATER_EQUAL = 6,
    RENDER_TEST_ALWAYS = 7, // the alpha test's default: no test
};

// Result = source colour x source factor + target colour x destination factor. The defaults,
// ONE and ZERO, replace the target.
enum RenderBlendFactor : int {
    RENDER_BLEND_ONE = 0,
    RENDER_BLEND_ZERO = 1,
    RENDER_BLEND_SOURCE_COLOR = 2,
    RENDER_BLEND_INVERSE_SOURCE_COLOR = 3,
    RENDER_BLEND_DESTINATION_ALPHA = 4,
    RENDER_BLEND_INVERSE_DESTINATION_ALPHA = 5,
    RENDER_BLEND_SOURCE_ALPHA = 6,
    RENDER_BLEND_DESTINATION_COLOR = 7,
    RENDER_BLEND_INVERSE_SOURCE_ALPHA = 8,
    RENDER_BLEND_INVERSE_DESTINATION_COLOR = 9,
};

// Kinds of sampler state. Address modes take RenderTextureAddress values; the filters are
// passed through from shader files.
enum RenderSamplerState : int {
    RENDER_SAMPLER_ADDRESS_U = 0,
    RENDER_SAMPLER_ADDRESS_V = 1,
    RENDER_SAMPLER_BORDER_COLOR = 2,
    RENDER_SAMPLER_MAG_FILTER = 3,
    RENDER_SAMPLER_MIN_FILTER = 4,
    RENDER_SAMPLER_MIP_FILTER = 5,
    RENDER_SAMPLER_STATE_COUNT = 6,
};

enum RenderTextureAddress : unsigned int {
    RENDER_ADDRESS_WRAP = 0,
    RENDER_ADDRESS_CLAMP = 1,
};

enum RenderPrimitiveType : int {
    RENDER_PRIMITIVE_TRIANGLE_LIST = 0,
    RENDER_PRIMITIVE_TRIANGLE_STRIP = 1,
    RENDER_PRIMITIVE_LINE_LIST = 3,
};

// How a buffer or texture is written: once after creation, or again and again by the CPU.
enum RenderUsage : unsigned int {
    RENDER_USAGE_STATIC = 0,
    RENDER_USAGE_DYNAMIC = 1,
};

// Flags of RenderDevice::Clear.
enum RenderClearFlags : unsigned int {
    RENDER_CLEAR_COLOR = 0x1,
    RENDER_CLEAR_DEPTH = 0x20,
};

// Flags of a locked vertex buffer: discard gives fresh memory instead of the old contents.
enum RenderLockFlags : unsigned int {
    RENDER_LOCK_NONE = 0,
    RENDER_LOCK_DISCARD = 1,
};

// One 32-bit pixel of a surface or texture: 0xAARRGGBB, so bytes blue, green, red, alpha in
// memory.
using Pixel = std::uint32_t;

// One element of a vertex declaration. The data types are the back end's: 1 two floats, 2 three
// floats, 3 four floats, 4 four bytes. Kinds are the mesh file's vertex element kinds.
struct GAME_API VertexElement {
    std::uint32_t stream = 0;
    std::uint32_t kind = 0;
    std::uint32_t dataType = 0;

    bool operator==(const VertexElement&) const = default;
};

// What the device is told when its primary surface is made and when it is reset.
struct GAME_API RenderDeviceSettings {
    enum Flags {
        FULL_SCREEN = 1,
        SYNC_TO_REFRESH = 2,
    };

    bool operator==(const RenderDeviceSettings&) const = default;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bufferCount = 2;
    std::int32_t depthBits = 8;
    std::int32_t flags = 0;
    std::int32_t antiAliasing = 0;
};

// One display mode the device supports.
struct GAME_API RenderDisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
};

} // namespace GAME
