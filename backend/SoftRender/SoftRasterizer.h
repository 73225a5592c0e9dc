#pragma once

#include "SoftSampler.h"
#include "SoftTexture.h"

#include "Common/PixelState.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "core/math/Vec2.h"
#include "graphics/device/RenderTypes.h"

#include <span>

namespace GAME {

using SoftPixelState = BackEnd::PixelState;

// Where pixels go: a colour buffer with an optional depth buffer, and the pixel rectangle
// (x0, y0 inclusive, x1, y1 exclusive) that drawing may touch.
struct SoftTarget {
    Pixel* colour = nullptr;
    float* depth = nullptr;
    int width = 0;
    int height = 0;
    int clipX0 = 0;
    int clipY0 = 0;
    int clipX1 = 0;
    int clipY1 = 0;
};

// What a lit program does to a pixel (SoftVertexProgram): its colour is multiplied by
// (ambient + light x lit x falloff), lit being 0 when the pixel's shadow-map point (interpolated
// with the other attributes, then divided by its w) lies behind the depth the shadow map holds
// there, and 1 elsewhere. A point outside the map (beside it, or outside its depth range 0 to 1),
// or no map, is lit; the depth biases of the pass that drew the map keep a lit face out of its own
// shadow. A point light's falloff is (1 - d^2 / r^2)^2 at the distance d of the pixel's world
// point from the light, 0 from its radius r on; other lights have none (1).
struct SoftLighting {
    bool enabled = false;
    Color ambient{0.0f, 0.0f, 0.0f, 0.0f};
    Color light{1.0f, 1.0f, 1.0f, 1.0f};
    const SoftTexture* shadowMap = nullptr; // a depth texture, or null
    bool point = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;

    // The falloff at a squared distance from the light.
    float Falloff(float squaredDistance) const;
};

// What the fog program form does to a pixel while the fog mode is on: the pixel takes the fog
// colour, and its alpha is multiplied by the fog's amount there, so that a fog pass blended by
// source alpha lays the fog over what was drawn. Depth fog and height fog each give
// clamp((v - start) x inverse range, 0, 1) x maximum of the pixel's distance from the camera and
// of its world height; together they give 1 - (1 - depth amount) x (1 - height amount).
struct SoftFog {
    bool enabled = false;
    Color colour{0.0f, 0.0f, 0.0f, 1.0f};
    float camera[3] = {0.0f, 0.0f, 0.0f};
    float depth[3] = {0.0f, 0.0f, 0.0f};  // start, inverse range, maximum
    float height[3] = {0.0f, 0.0f, 0.0f}; // the same

    // The amount of fog at a world point.
    float Amount(const float (&world)[3]) const;
};

// What a triangle does to its pixels beyond the pixel states: its light and fog, and the depth
// bias that moves its depth away from the viewer before the depth test (the constant, plus the
// slope scale times the triangle's greatest depth change from one pixel to the next; the result
// kept within 0 to 1).
struct SoftShading {
    SoftLighting lighting;
    SoftFog fog;
    // A terrain layer's opacity: when it has a texture, its texel at the pixel's texture
    // coordinates x scale + offset multiplies the pixel's alpha: the grey of a one-byte texture,
    // the alpha of a 32-bit one (whose red may carry something else).
    SoftSampler opacity;
    bool opacityInAlpha = false;
    float opacityScale[2] = {1.0f, 1.0f};
    float opacityOffset[2] = {0.0f, 0.0f};
    float depthBias = 0.0f;
    float slopeScaleDepthBias = 0.0f;

    // Whether the pixels need their world point.
    bool NeedsWorld() const { return (lighting.enabled && lighting.point) || fog.enabled; }
};

// A corner of a triangle on the target: pixel position and depth, and the attributes that
// are interpolated in perspective, each divided by the corner's clip-space w (invW = 1 / w).
struct SoftScreenVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float invW = 1.0f;
    float uOverW = 0.0f;
    float vOverW = 0.0f;
    float colourOverW[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // r, g, b, a in 0..1
    float shadowOverW[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // the point in shadow-map clip space
    float worldOverW[3] = {0.0f, 0.0f, 0.0f};         // the point in world space
};

// Draws flat and textured rectangles, triangle fans, shaded triangles and lines in pixel coordinates. A pixel is covered
// when its centre lies inside the shape (left and top edges inclusive). Stateless; any thread
// may draw into a target it owns.
class SoftRasterizer {
public:
    // A colour in 0..1 floats as a pixel, each channel rounded.
    static Pixel ToPixel(const Color& colour);

    static void Clear(const SoftTarget& target, bool colour, Pixel value, bool depth, float depthValue);
    // Returns the number of pixels written.
    static long long FillRect(const SoftTarget& target, const SoftPixelState& state, const Rect& rect, Pixel colour,
                              float depth);
    static long long FillTexturedRect(const SoftTarget& target, const SoftPixelState& state, const Rect& screen,
                                      const Rect& textureRect, const SoftSampler& sampler, Pixel colour, float depth);
    static long long FillTriangleFan(const SoftTarget& target, const SoftPixelState& state,
                                     std::span<const Vec2> points, Pixel colour);
    // One triangle of either winding with interpolated depth, colour and texture coordinates
    // (perspective-correct); the colour is multiplied by the sampler's texel when it has a
    // texture, picked with the level of detail that the texture coordinates' change from pixel to
    // pixel gives.
    static long long FillTriangle(const SoftTarget& target, const SoftPixelState& state,
                                  const SoftScreenVertex (&corners)[3], const SoftSampler& sampler,
                                  const SoftShading& shading = SoftShading());
    // Whether a point in shadow-map clip space (x, y, z, w) lies behind the map's stored depth.
    static bool InShadow(const SoftLighting& lighting, const float (&point)[4]);
    // A one-pixel line with interpolated depth and colour (perspective-correct), both ends
    // included. A pixel is lit when the line passes through it: pixel (x, y) covers [x, x + 1) by
    // [y, y + 1), so a line between whole coordinates lights the pixels at both ends.
    static long long DrawLine(const SoftTarget& target, const SoftPixelState& state,
                              const SoftScreenVertex (&ends)[2]);
    // A triangle's edge in wireframe, from its first corner to its second, traced as graphics
    // cards trace polygon edges: one pixel for each pixel centre passed along the longer axis,
    // the one whose centre lies within half a pixel of the line across it (the lower one where
    // the line runs exactly between two, so an edge along x = 160 lights column 159); the pixel
    // whose diamond (the points less than half a pixel from its centre, x and y distance
    // together) holds the first corner is drawn, the one whose diamond holds the second is not.
    // Corners are snapped to 1/256 of a pixel first, as the filled triangles' are.
    static long long DrawEdge(const SoftTarget& target, const SoftPixelState& state,
                              const SoftScreenVertex (&ends)[2]);

    // One pixel through the alpha test, blending and the write masks (depth aside): the new
    // target value, or false when the alpha test rejects it.
    static bool Shade(const SoftPixelState& state, Pixel source, Pixel destination, Pixel& result);
};

} // namespace GAME
