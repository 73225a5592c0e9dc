#pragma once

#include "SoftIndexedDraw.h"
#include "SoftRasterizer.h"
#include "SoftSampler.h"

#include "graphics/Viewport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace GAME {

// The back end's noise programs, pixel programs that compute each pixel from textures:
//
//     "SWN1", u32 blend register, u32 level register, u32 scale register, u32 pair count n (1 to
//     4), then n x {u32 blend component, u32 level component, u32 scale component}
//
// sums, over the pairs, level x the mix (by blend) of the textures on stages 2i and 2i + 1, both
// sampled at the texture coordinates times scale (their red channel; the components pick x, y, z
// or w of the registers). The picture is that sum as grey, with alpha 1. And
//
//     "SWN2", u32 texel-step register, u32 strength register
//
// turns the heights on stage 0 (red) into normals: with a step s (x of its register) and a
// strength k (x of its register, 1 without one), the normal is the unit vector of
// (k (h(u - s) - h(u + s)), k (h(v - s) - h(v + s)), 1), drawn as (n + 1) / 2 in red, green and
// blue with alpha 1. The constants are the pixel program's.
struct SoftNoiseProgram {
    enum class Kind { None, Sum, Normal };
    struct Pair {
        std::uint32_t blendComponent = 0;
        std::uint32_t levelComponent = 0;
        std::uint32_t scaleComponent = 0;
    };

    Kind kind = Kind::None;
    std::uint32_t blendRegister = 0;
    std::uint32_t levelRegister = 0;
    std::uint32_t scaleRegister = 0;
    std::vector<Pair> pairs;
    std::uint32_t stepRegister = 0;
    std::optional<std::uint32_t> strengthRegister;

    static SoftNoiseProgram FromCode(const std::vector<std::uint8_t>& code);
};

// What a noise draw reads: the program, the pixel program's constant registers (four floats
// each) and the texture stages.
struct SoftNoiseInputs {
    const SoftNoiseProgram* program = nullptr;
    std::span<const float> constants;
    std::span<const SoftSampler> stages;
};

// Draws triangle lists with a noise program. The vertices' positions (their x and y, already in
// clip space: the draw has no matrix) map to the viewport; their texture coordinates are
// interpolated to each pixel centre. Pixels on an edge shared by two triangles are drawn once.
// Stateless; the caller's thread.
class SoftNoiseDraw {
public:
    // Returns the number of pixels written.
    static long long Draw(const SoftTarget& target, const SoftPixelState& pixelState, const Viewport& viewport,
                          const SoftNoiseInputs& inputs, const SoftVertexStream& vertices,
                          std::span<const std::uint16_t> indices, RenderPrimitiveType type,
                          unsigned int primitiveCount, int baseVertex);
};

} // namespace GAME
