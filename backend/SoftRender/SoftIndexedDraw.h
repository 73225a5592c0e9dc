#pragma once

#include "SoftRasterizer.h"
#include "SoftSkinPalette.h"

#include "core/math/Color.h"
#include "graphics/Viewport.h"
#include "graphics/device/RenderTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace GAME {

// The vertices an indexed draw reads: the whole bound buffer, where its first vertex starts, the
// bytes from one vertex to the next, and the declaration's elements (kind 0 the position as three
// floats, kind 4 the texture coordinates as two, kind 14 the colour as four bytes 0xAARRGGBB or
// four floats red, green, blue, alpha; for the particle form kind 7 and kind 8 as four floats;
// for the skinned form kind 5 the bone weights as four floats and kind 6 the bone indices as four
// bytes; and in stream 1, kind 7 a displacement as two floats). Each stream's elements follow one
// another in its own vertices.
struct SoftVertexStream {
    struct Buffer {
        std::span<const std::uint8_t> bytes;
        unsigned int offset = 0;
        unsigned int stride = 0;
    };

    std::span<const std::uint8_t> bytes;
    unsigned int offset = 0;
    unsigned int stride = 0;
    std::span<const VertexElement> elements;
    // Stream 1, when bound.
    Buffer second;
};

// How the vertices become pixels.
struct SoftTriangleState {
    float objectToClip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // row-major, column vectors
    Color colour{1.0f, 1.0f, 1.0f, 1.0f}; // multiplied into every vertex colour
    // The numbers shader files pass: 2 drops triangles clockwise on the screen, 3 those
    // counter-clockwise, anything else none.
    unsigned int cullMode = 0;
    Viewport viewport;
    // A lit program's light and a fog program's fog, and the depth biases. With a shadow map, the
    // matrix into its clip space, whose x and y come out as map coordinates 0..1 and z as its
    // depth; where the pixels need their world point, the matrix into the world.
    SoftShading shading;
    float objectToShadow[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float objectToWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The skinned form: positions of vertices with bone weights and indices are first moved by
    // their bones.
    std::optional<SoftSkinPalette> skin;
    // The grass form: positions move by the second stream's displacement (x, z).
    bool displaced = false;
    // The particle form: each vertex a corner of a camera-facing quad (SoftParticleQuad).
    bool particle = false;
    // The terrain layer form: texture coordinates come from the position, (x, z) x 0.1 + offset.
    bool terrainLayer = false;
    float textureOffset[2] = {0.0f, 0.0f};
    // Triangles as their three edges, one pixel wide, in the vertices' colours (untextured and
    // unlit).
    bool wireframe = false;
    // The active user clip planes in clip space (a, b, c, d): a point is kept where
    // a x + b y + c z + d w >= 0. The first clipPlaneCount entries count.
    static constexpr int kMaxClipPlanes = 6;
    std::array<std::array<float, 4>, kMaxClipPlanes> clipPlanes{};
    int clipPlaneCount = 0;
};

// Draws indexed triangle lists and strips and line lists: reads and transforms the vertices,
// clips each primitive to the view volume (0 <= z <= w, -w <= x, y <= w) and to the user clip
// planes, maps it to the viewport with depth z / w and fills or traces it (a triangle in
// wireframe is culled as a filled one would be, then traced). A primitive naming a vertex outside the buffer, or with
// a position that is not finite, is dropped. Stateless; the caller's thread.
class SoftIndexedDraw {
public:
    // `indices` starts at the draw's first index. Returns the number of pixels written.
    static long long DrawTriangles(const SoftTarget& target, const SoftPixelState& pixelState,
                                   const SoftSampler& sampler, const SoftTriangleState& state,
                                   const SoftVertexStream& vertices, std::span<const std::uint16_t> indices,
                                   RenderPrimitiveType type, unsigned int primitiveCount, int baseVertex);
    // The same through 32-bit indices (the dynamic buffers of immediate drawing).
    static long long DrawTriangles(const SoftTarget& target, const SoftPixelState& pixelState,
                                   const SoftSampler& sampler, const SoftTriangleState& state,
                                   const SoftVertexStream& vertices, std::span<const std::uint32_t> indices,
                                   RenderPrimitiveType type, unsigned int primitiveCount, int baseVertex);
    // Line lists: every two indices one segment, one pixel wide, untextured.
    static long long DrawLines(const SoftTarget& target, const SoftPixelState& pixelState,
                               const SoftTriangleState& state, const SoftVertexStream& vertices,
                               std::span<const std::uint32_t> indices, unsigned int primitiveCount, int baseVertex);
};

} // namespace GAME
