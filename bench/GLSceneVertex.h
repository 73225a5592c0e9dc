#pragma once

#include "graphics/device/RenderTypes.h"

#include <cstdint>

namespace GAME::Bench {

// A vertex of the render benchmarks' scenes: position, texture coordinates and colour
// (0xAARRGGBB), with its declaration for the device.
struct SceneVertex {
    float x, y, z;
    float u, v;
    std::uint32_t colour;
};
inline const VertexElement kSceneVertexElements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};
inline constexpr int kSceneVertexElementCount = 3;

// The identity for the first four vertex-program registers: positions are given in clip space.
inline constexpr float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace GAME::Bench
