#include "SoftRasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace GAME {

namespace {

unsigned int Channel(Pixel pixel, int shift)
{
    return (pixel >> shift) & 0xFFu;
}

// The factor (0 to 255) for one channel; `shift` picks the channel, alpha being 24.
unsigned int Factor(RenderBlendFactor factor, Pixel source, Pixel destination, int shift)
{
    switch (factor) {
    case RENDER_BLEND_ONE:
        return 255;
    case RENDER_BLEND_ZERO:
        return 0;
    case RENDER_BLEND_SOURCE_COLOR:
        return Channel(source, shift);
    case RENDER_BLEND_INVERSE_SOURCE_COLOR:
        return 255 - Channel(source, shift);
    case RENDER_BLEND_DESTINATION_ALPHA:
        return Channel(destination, 24);
    case RENDER_BLEND_INVERSE_DESTINATION_ALPHA:
        return 255 - Channel(destination, 24);
    case RENDER_BLEND_SOURCE_ALPHA:
        return Channel(source, 24);
    case RENDER_BLEND_DESTINATION_COLOR:
        return Channel(destination, shift);
    case RENDER_BLEND_INVERSE_SOURCE_ALPHA:
        return 255 - Channel(source, 24);
    case RENDER_BLEND_INVERSE_DESTINATION_COLOR:
        return 255 - Channel(destination, shift);
    }
    return 255;
}

template <class T>
bool Passes(RenderTestFunction function, T value, T reference)
{
    switch (function) {
    case RENDER_TEST_NEVER:
        return false;
    case RENDER_TEST_LESS:
        return value < reference;
    case RENDER_TEST_EQUAL:
        return value == reference;
    case RENDER_TEST_LESS_EQUAL:
        return value <= reference;
    case RENDER_TEST_GREATER:
        return value > reference;
    case RENDER_TEST_NOT_EQUAL:
        return value != reference;
    case RENDER_TEST_GREATER_EQUAL:
        return value >= reference;
    case RENDER_TEST_ALWAYS:
        return true;
    }
    return true;
}

Pixel WriteMask(const SoftPixelState& state)
{
    return (state.colourWrite ? 0x00FFFFFFu : 0u) | (state.alphaWrite ? 0xFF000000u : 0u);
}

bool IsReplace(const SoftPixelState& state)
{
    return state.source == RENDER_BLEND_ONE && state.destination == RENDER_BLEND_ZERO &&
           state.alphaTest == RENDER_TEST_ALWAYS && state.colourWrite && state.alphaWrite;
}

bool IsAlphaBlend(const SoftPixelState& state)
{
    return state.source == RENDER_BLEND_SOURCE_ALPHA && state.destination == RENDER_BLEND_INVERSE_SOURCE_ALPHA &&
           state.alphaTest == RENDER_TEST_ALWAYS && state.colourWrite && state.alphaWrite;
}

// Whether the depth buffer takes part: a buffer is bound and the test or the write does
// something.
bool UsesDepth(const SoftTarget& target, const SoftPixelState& state)
{
    return target.depth != nullptr && (state.depthTest != RENDER_TEST_ALWAYS || state.depthWrite);
}

// Runs the depth test for a pixel and writes the depth when it passes.
bool DepthPasses(const SoftTarget& target, const SoftPixelState& state, std::size_t index, float depth)
{
    if (!Passes(state.depthTest, depth, target.depth[index]))
        return false;
    if (state.depthWrite)
        target.depth[index] = depth;
    return true;
}

// The pixel range a shape from `from` to `to` covers on one axis: centres in [from, to).
void Span(float from, float to, int clip0, int clip1, int& first, int& end)
{
    first = std::max(clip0, static_cast<int>(std::ceil(from - 0.5f)));
    end = std::min(clip1, static_cast<int>(std::ceil(to - 0.5f)));
}

Pixel Modulate(Pixel a, Pixel b)
{
    Pixel result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((Channel(a, shift) * Channel(b, shift) + 127) / 255) << shift;
    return result;
}

// Log2 of the level-0 texels that one pixel step spans, from the texture coordinates' changes
// across a pixel step in x and in y.
float Detail(const SoftSampler& sampler, float dudx, float dvdx, float dudy, float dvdy)
{
    const float width = static_cast<float>(sampler.GetWidth());
    const float height = static_cast<float>(sampler.GetHeight());
    const float across = (dudx * width) * (dudx * width) + (dvdx * height) * (dvdx * height);
    const float down = (dudy * width) * (dudy * width) + (dvdy * height) * (dvdy * height);
    // Half the log of the squared span is the log of the span.
    return 0.5f * std::log2(std::max(across, down));
}

// The pixel in the fog colour, its alpha times the amount.
Pixel Fogged(const SoftFog& fog, Pixel source, float amount)
{
    const Pixel alpha = static_cast<Pixel>(std::lround(static_cast<float>(Channel(source, 24)) * amount));
    return (SoftRasterizer::ToPixel(fog.colour) & 0x00FFFFFFu) | std::min(alpha, 255u) << 24;
}

// Triangle edges are decided in fixed point, 8 bits below the pixel, so that two triangles that
// share an edge compute exactly opposite values for every pixel centre: with the top-left rule
// each centre on the edge then belongs to exactly one of them (in floats, each triangle rounds
// its edge differently, and centres on it could fall to neither).
constexpr int kSubpixelBits = 8;
constexpr std::int64_t kSubpixels = std::int64_t(1) << kSubpixelBits;
// Corners farther out are not drawn: the edge products stay well inside 64 bits.
constexpr float kMaxCoordinate = float(1 << 20);

struct FixedPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

bool Snap(float x, float y, FixedPoint& out)
{
    if (!(std::fabs(x) < kMaxCoordinate && std::fabs(y) < kMaxCoordinate))
        return false;
    out.x = std::llround(x * static_cast<float>(kSubpixels));
    out.y = std::llround(y * static_cast<float>(kSubpixels));
    return true;
}

// Twice the signed area of a, b, c; positive when counter-clockwise on the screen (y down).
std::int64_t DoubleArea(const FixedPoint& a, const FixedPoint& b, const FixedPoint& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// An edge from one corner to the next; positive on the triangle's side.
struct FixedEdge {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    FixedPoint from;
    // Pixel centres on a top or left edge belong to this triangle, on the others to its
    // neighbour, which runs the edge the other way.
    bool topLeft = false;

    static FixedEdge Between(const FixedPoint& from, const FixedPoint& to)
    {
        FixedEdge edge;
        edge.dx = to.x - from.x;
        edge.dy = to.y - from.y;
        edge.from = from;
        edge.topLeft = (edge.dy == 0 && edge.dx > 0) || edge.dy < 0;
        return edge;
    }
    // The value at the centre of pixel (x, y), and its change for one pixel to the right.
    std::int64_t AtPixel(int x, int y) const
    {
        const std::int64_t px = std::int64_t(x) * kSubpixels + kSubpixels / 2;
        const std::int64_t py = std::int64_t(y) * kSubpixels + kSubpixels / 2;
        return dx * (py - from.y) - dy * (px - from.x);
    }
    std::int64_t StepX() const { return -dy * kSubpixels; }
    bool Covers(std::int64_t value) const { return value > 0 || (value == 0 && topLeft); }
};

// The pixel rectangle around snapped corners, within the target's clip rectangle.
void Bounds(const SoftTarget& target, std::initializer_list<FixedPoint> corners, int& x0, int& x1, int& y0, int& y1)
{
    std::int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const FixedPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Pixels whose centres can lie inside: from the first centre at or after the minimum to the
    // last at or before the maximum.
    const auto first = [](std::int64_t v) { return static_cast<int>((v - kSubpixels / 2 + kSubpixels - 1) >> kSubpixelBits); };
    const auto last = [](std::int64_t v) { return static_cast<int>((v - kSubpixels / 2) >> kSubpixelBits); };
    x0 = std::max(target.clipX0, first(minX));
    x1 = std::min(target.clipX1, last(maxX) + 1);
    y0 = std::max(target.clipY0, first(minY));
    y1 = std::min(target.clipY1, last(maxY) + 1);
}

} // namespace

float SoftLighting::Falloff(float squaredDistance) const
{
    if (!point)
        return 1.0f;
    const float squaredRadius = radius * radius;
    // Not a number, or a light of no size, reaches nothing.
    if (!(squaredDistance < squaredRadius))
        return 0.0f;
    const float left = 1.0f - squaredDistance / squaredRadius;
    return left * left;
}

float SoftFog::Amount(const float (&world)[3]) const
{
    const auto part = [](float value, const float (&params)[3]) {
        const float amount = std::clamp((value - params[0]) * params[1], 0.0f, 1.0f) * std::clamp(params[2], 0.0f, 1.0f);
        return std::isnan(amount) ? 0.0f : amount;
    };
    const float dx = world[0] - camera[0], dy = world[1] - camera[1], dz = world[2] - camera[2];
    const float depthAmount = part(std::sqrt(dx * dx + dy * dy + dz * dz), depth);
    const float heightAmount = part(world[1], height);
    return 1.0f - (1.0f - depthAmount) * (1.0f - heightAmount);
}

Pixel SoftRasterizer::ToPixel(const Color& colour)
{
    const auto byte = [](float value) {
        return static_cast<Pixel>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    };
    return byte(colour.a) << 24 | byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
}

bool SoftRasterizer::Shade(const SoftPixelState& state, Pixel source, Pixel destination, Pixel& result)
{
    if (state.alphaTest != RENDER_TEST_ALWAYS &&
        !Passes(state.alphaTest, static_cast<float>(Channel(source, 24)) / 255.0f, state.alphaReference))
        return false;
    Pixel blended = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned int value = Channel(source, shift) * Factor(state.source, source, destination, shift) +
                                   Channel(destination, shift) * Factor(state.destination, source, destination, shift);
        blended |= std::min((value + 127) / 255, 255u) << shift;
    }
    const Pixel mask = WriteMask(state);
    result = (blended & mask) | (destination & ~mask);
    return true;
}

void SoftRasterizer::Clear(const SoftTarget& target, bool colour, Pixel value, bool depth, float depthValue)
{
    for (int y = target.clipY0; y < target.clipY1; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(target.width);
        if (colour)
            std::fill(target.colour + row + target.clipX0, target.colour + row + target.clipX1, value);
        if (depth && target.depth != nullptr)
            std::fill(target.depth + row + target.clipX0, target.depth + row + target.clipX1, depthValue);
    }
}

namespace {

// Fills a block of pixels: `shade` gives each pixel's new value (false when the alpha test
// rejects it), then the depth test decides when the target has a depth buffer in use.
template <bool kDepth, class Shader>
long long FillBlock(const SoftTarget& target, const SoftPixelState& state, int x0, int x1, int y0, int y1,
                    float depth, const Shader& shade)
{
    long long written = 0;
    for (int y = y0; y < y1; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(target.width);
        Pixel* colour = target.colour + row;
        for (int x = x0; x < x1; ++x) {
            Pixel result;
            if (!shade(colour[x], result))
                continue;
            if constexpr (kDepth) {
                if (!DepthPasses(target, state, row + x, depth))
                    continue;
            }
            colour[x] = result;
            ++written;
        }
    }
    return written;
}

template <class Shader>
long long FillBlock(const SoftTarget& target, const SoftPixelState& state, int x0, int x1, int y0, int y1,
                    float depth, const Shader& shade)
{
    return UsesDepth(target, state) ? FillBlock<true>(target, state, x0, x1, y0, y1, depth, shade)
                                    : FillBlock<false>(target, state, x0, x1, y0, y1, depth, shade);
}

} // namespace

long long SoftRasterizer::FillRect(const SoftTarget& target, const SoftPixelState& state, const Rect& rect,
                                   Pixel colour, float depth)
{
    int x0, x1, y0, y1;
    Span(rect.x, rect.Right(), target.clipX0, target.clipX1, x0, x1);
    Span(rect.y, rect.Bottom(), target.clipY0, target.clipY1, y0, y1);
    if (x0 >= x1 || y0 >= y1)
        return 0;

    // The common cases get loops of their own: a plain fill, and blending by source alpha.
    if (IsReplace(state)) {
        if (!UsesDepth(target, state)) {
            for (int y = y0; y < y1; ++y) {
                Pixel* row = target.colour + std::size_t(y) * std::size_t(target.width);
                std::fill(row + x0, row + x1, colour);
            }
            return static_cast<long long>(x1 - x0) * (y1 - y0);
        }
        return FillBlock<true>(target, state, x0, x1, y0, y1, depth, [colour](Pixel, Pixel& result) {
            result = colour;
            return true;
        });
    }
    if (IsAlphaBlend(state)) {
        const unsigned int alpha = Channel(colour, 24);
        const unsigned int inverse = 255 - alpha;
        const unsigned int a = alpha * alpha, r = Channel(colour, 16) * alpha, g = Channel(colour, 8) * alpha,
                           b = Channel(colour, 0) * alpha;
        return FillBlock(target, state, x0, x1, y0, y1, depth, [=](Pixel d, Pixel& result) {
            result = ((a + Channel(d, 24) * inverse + 127) / 255) << 24 |
                     ((r + Channel(d, 16) * inverse + 127) / 255) << 16 |
                     ((g + Channel(d, 8) * inverse + 127) / 255) << 8 | ((b + Channel(d, 0) * inverse + 127) / 255);
            return true;
        });
    }
    return FillBlock(target, state, x0, x1, y0, y1, depth,
                     [&](Pixel d, Pixel& result) { return Shade(state, colour, d, result); });
}

long long SoftRasterizer::FillTexturedRect(const SoftTarget& target, const SoftPixelState& state, const Rect& screen,
                                           const Rect& textureRect, const SoftSampler& sampler, Pixel colour,
                                           float depth)
{
    if (!sampler.HasTexture())
        return FillRect(target, state, screen, colour, depth);
    if (screen.width <= 0.0f || screen.height <= 0.0f)
        return 0;
    int x0, x1, y0, y1;
    Span(screen.x, screen.Right(), target.clipX0, target.clipX1, x0, x1);
    Span(screen.y, screen.Bottom(), target.clipY0, target.clipY1, y0, y1);
    if (x0 >= x1 || y0 >= y1)
        return 0;
    const bool depthUsed = UsesDepth(target, state);
    const float uStep = textureRect.width / screen.width;
    const float vStep = textureRect.height / screen.height;
    // The same span of texels for every pixel of a rectangle.
    const float detail = sampler.NeedsDetail() ? Detail(sampler, uStep, 0.0f, 0.0f, vStep) : 0.0f;

    long long written = 0;
    for (int y = y0; y < y1; ++y) {
        const float v = textureRect.y + (static_cast<float>(y) + 0.5f - screen.y) * vStep;
        const std::size_t row = std::size_t(y) * std::size_t(target.width);
        for (int x = x0; x < x1; ++x) {
            const float u = textureRect.x + (static_cast<float>(x) + 0.5f - screen.x) * uStep;
            const Pixel source = Modulate(sampler.Sample(u, v, detail), colour);
            Pixel result;
            if (!Shade(state, source, target.colour[row + x], result))
                continue;
            if (depthUsed && !DepthPasses(target, state, row + x, depth))
                continue;
            target.colour[row + x] = result;
            ++written;
        }
    }
    return written;
}

long long SoftRasterizer::FillTriangleFan(const SoftTarget& target, const SoftPixelState& state,
                                          std::span<const Vec2> points, Pixel colour)
{
    long long written = 0;
    for (std::size_t i = 2; i < points.size(); ++i) {
        FixedPoint a, b, c;
        if (!Snap(points[0].x, points[0].y, a) || !Snap(points[i - 1].x, points[i - 1].y, b) ||
            !Snap(points[i].x, points[i].y, c))
            continue;
        // Counter-clockwise on screen (y down) either way round.
        const std::int64_t area = DoubleArea(a, b, c);
        if (area == 0)
            continue;
        if (area < 0)
            std::swap(b, c);

        int x0, x1, y0, y1;
        Bounds(target, {a, b, c}, x0, x1, y0, y1);
        const FixedEdge edges[3] = {FixedEdge::Between(a, b), FixedEdge::Between(b, c), FixedEdge::Between(c, a)};
        for (int y = y0; y < y1; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(target.width);
            std::int64_t values[3];
            for (int k = 0; k < 3; ++k)
                values[k] = edges[k].AtPixel(x0, y);
            for (int x = x0; x < x1; ++x) {
                const bool inside = edges[0].Covers(values[0]) && edges[1].Covers(values[1]) && edges[2].Covers(values[2]);
                for (int k = 0; k < 3; ++k)
                    values[k] += edges[k].StepX();
                if (!inside)
                    continue;
                Pixel result;
                if (!Shade(state, colour, target.colour[row + x], result))
                    continue;
                if (UsesDepth(target, state) && !DepthPasses(target, state, row + x, 0.0f))
                    continue;
                target.colour[row + x] = result;
                ++written;
            }
        }
    }
    return written;
}

bool SoftRasterizer::InShadow(const SoftLighting& lighting, const float (&point)[4])
{
    if (lighting.shadowMap == nullptr || !(point[3] > 0.0f))
        return false;
    const std::vector<float>& depth = lighting.shadowMap->GetDepthTexels();
    const int width = lighting.shadowMap->GetWidth();
    const int height = lighting.shadowMap->GetHeight();
    const float u = point[0] / point[3];
    const float v = point[1] / point[3];
    const float z = point[2] / point[3];
    // Nothing in the map lies beyond its depth range: a point outside it is lit, as one beside
    // the map is (the matrix of a light without a map is no projection at all).
    if (depth.empty() || !(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f && z >= 0.0f && z <= 1.0f))
        return false;
    const int column = std::min(static_cast<int>(u * static_cast<float>(width)), width - 1);
    const int row = std::min(static_cast<int>(v * static_cast<float>(height)), height - 1);
    return z > depth[std::size_t(row) * std::size_t(width) + std::size_t(column)];
}

long long SoftRasterizer::FillTriangle(const SoftTarget& target, const SoftPixelState& state,
                                       const SoftScreenVertex (&corners)[3], const SoftSampler& sampler,
                                       const SoftShading& shading)
{
    const SoftScreenVertex* a = &corners[0];
    const SoftScreenVertex* b = &corners[1];
    const SoftScreenVertex* c = &corners[2];
    FixedPoint pa, pb, pc;
    if (!Snap(a->x, a->y, pa) || !Snap(b->x, b->y, pb) || !Snap(c->x, c->y, pc))
        return 0;
    std::int64_t fixedArea = DoubleArea(pa, pb, pc);
    // Counter-clockwise on screen (y down), as the fan is.
    if (fixedArea < 0) {
        std::swap(b, c);
        std::swap(pb, pc);
        fixedArea = -fixedArea;
    }
    if (fixedArea == 0)
        return 0;

    int x0, x1, y0, y1;
    Bounds(target, {pa, pb, pc}, x0, x1, y0, y1);
    if (x0 >= x1 || y0 >= y1)
        return 0;

    // Edge i is opposite corner i; its function is that corner's barycentric weight times area.
    const FixedEdge edges[3] = {FixedEdge::Between(pb, pc), FixedEdge::Between(pc, pa), FixedEdge::Between(pa, pb)};
    const SoftScreenVertex* weighted[3] = {a, b, c};
    const double inverseArea = 1.0 / static_cast<double>(fixedArea);
    // How a value that is affine on the screen changes from one pixel to the next, in x and in y.
    const auto gradient = [&](float SoftScreenVertex::*value, float& perX, float& perY) {
        const double perPixel = static_cast<double>(kSubpixels) * inverseArea;
        double sumX = 0.0, sumY = 0.0;
        for (int i = 0; i < 3; ++i) {
            sumX -= static_cast<double>(weighted[i]->*value) * static_cast<double>(edges[i].dy) * perPixel;
            sumY += static_cast<double>(weighted[i]->*value) * static_cast<double>(edges[i].dx) * perPixel;
        }
        perX = static_cast<float>(sumX);
        perY = static_cast<float>(sumY);
    };
    const bool depthUsed = UsesDepth(target, state);
    const bool textured = sampler.HasTexture();
    const bool detailed = textured && sampler.NeedsDetail();
    const bool world = shading.NeedsWorld();
    const SoftLighting& lighting = shading.lighting;

    float depthBias = shading.depthBias;
    if (shading.slopeScaleDepthBias != 0.0f) {
        float perX, perY;
        gradient(&SoftScreenVertex::z, perX, perY);
        depthBias += shading.slopeScaleDepthBias * std::max(std::fabs(perX), std::fabs(perY));
    }
    // The changes of u / w, v / w and 1 / w, for the level of detail.
    float uPerX = 0.0f, uPerY = 0.0f, vPerX = 0.0f, vPerY = 0.0f, wPerX = 0.0f, wPerY = 0.0f;
    if (detailed) {
        gradient(&SoftScreenVertex::uOverW, uPerX, uPerY);
        gradient(&SoftScreenVertex::vOverW, vPerX, vPerY);
        gradient(&SoftScreenVertex::invW, wPerX, wPerY);
    }

    long long written = 0;
    for (int y = y0; y < y1; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(target.width);
        std::int64_t sides[3];
        for (int i = 0; i < 3; ++i)
            sides[i] = edges[i].AtPixel(x0, y);
        for (int x = x0; x < x1; ++x) {
            const bool inside = edges[0].Covers(sides[0]) && edges[1].Covers(sides[1]) && edges[2].Covers(sides[2]);
            float weights[3];
            for (int i = 0; i < 3; ++i) {
                weights[i] = static_cast<float>(static_cast<double>(sides[i]) * inverseArea);
                sides[i] += edges[i].StepX();
            }
            if (!inside)
                continue;

            float depth = 0.0f, invW = 0.0f, u = 0.0f, v = 0.0f, colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            float shadow[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            float point[3] = {0.0f, 0.0f, 0.0f};
            for (int i = 0; i < 3; ++i) {
                const SoftScreenVertex& corner = *weighted[i];
                depth += weights[i] * corner.z;
                invW += weights[i] * corner.invW;
                u += weights[i] * corner.uOverW;
                v += weights[i] * corner.vOverW;
                for (int k = 0; k < 4; ++k)
                    colour[k] += weights[i] * corner.colourOverW[k];
                if (lighting.shadowMap != nullptr) {
                    for (int k = 0; k < 4; ++k)
                        shadow[k] += weights[i] * corner.shadowOverW[k];
                }
                if (world) {
                    for (int k = 0; k < 3; ++k)
                        point[k] += weights[i] * corner.worldOverW[k];
                }
            }
            if (depthBias != 0.0f)
                depth = std::clamp(depth + depthBias, 0.0f, 1.0f);
            const float w = 1.0f / invW;
            for (float& coordinate : point)
                coordinate *= w;
            Color shaded(colour[0] * w, colour[1] * w, colour[2] * w, colour[3] * w);
            if (lighting.enabled) {
                // The w of the shadow point cancels out of x / w and y / w, so the interpolated
                // values divided by 1 / w do as well as the true ones.
                float lit = InShadow(lighting, shadow) ? 0.0f : 1.0f;
                if (lighting.point) {
                    const float dx = point[0] - lighting.position[0];
                    const float dy = point[1] - lighting.position[1];
                    const float dz = point[2] - lighting.position[2];
                    lit *= lighting.Falloff(dx * dx + dy * dy + dz * dz);
                }
                shaded.r *= lighting.ambient.r + lighting.light.r * lit;
                shaded.g *= lighting.ambient.g + lighting.light.g * lit;
                shaded.b *= lighting.ambient.b + lighting.light.b * lit;
            }
            Pixel source = ToPixel(shaded);
            if (textured) {
                const float textureU = u * w;
                const float textureV = v * w;
                // d(u / w) / dx divided by 1 / w, less u times d(1 / w) / dx likewise: du / dx.
                const float detail = detailed ? Detail(sampler, (uPerX - textureU * wPerX) * w, (vPerX - textureV * wPerX) * w,
                                                       (uPerY - textureU * wPerY) * w, (vPerY - textureV * wPerY) * w)
                                              : 0.0f;
                source = Modulate(sampler.Sample(textureU, textureV, detail), source);
            }
            if (shading.opacity.HasTexture()) {
                const float u0 = u * w * shading.opacityScale[0] + shading.opacityOffset[0];
                const float v0 = v * w * shading.opacityScale[1] + shading.opacityOffset[1];
                const Pixel weight = shading.opacity.Sample(u0, v0);
                const Pixel opacity = shading.opacityInAlpha ? weight >> 24 : (weight >> 16) & 0xFFu;
                const Pixel alpha = ((source >> 24) * opacity + 127u) / 255u;
                source = (source & 0x00FFFFFFu) | (alpha << 24);
            }
            if (shading.fog.enabled)
                source = Fogged(shading.fog, source, shading.fog.Amount(point));
            Pixel result;
            if (!Shade(state, source, target.colour[row + x], result))
                continue;
            if (depthUsed && !DepthPasses(target, state, row + x, depth))
                continue;
            target.colour[row + x] = result;
            ++written;
        }
    }
    return written;
}

namespace {

// Writes pixel (x, y) of a line at `t` of the way from a to b (depth and colour interpolated in
// perspective) through shading and the depth test; whether it was written. The caller has
// clipped (x, y) to the target.
bool PlotLinePixel(const SoftTarget& target, const SoftPixelState& state, const SoftScreenVertex& a,
                   const SoftScreenVertex& b, std::size_t x, std::size_t y, float t, bool depthUsed)
{
    const float depth = a.z + (b.z - a.z) * t;
    const float invW = a.invW + (b.invW - a.invW) * t;
    const float w = invW != 0.0f ? 1.0f / invW : 0.0f;
    float colour[4];
    for (int k = 0; k < 4; ++k)
        colour[k] = (a.colourOverW[k] + (b.colourOverW[k] - a.colourOverW[k]) * t) * w;
    const std::size_t index = y * std::size_t(target.width) + x;
    Pixel result;
    if (!SoftRasterizer::Shade(state, SoftRasterizer::ToPixel(Color(colour[0], colour[1], colour[2], colour[3])),
                               target.colour[index], result))
        return false;
    if (depthUsed && !DepthPasses(target, state, index, depth))
        return false;
    target.colour[index] = result;
    return true;
}

} // namespace

long long SoftRasterizer::DrawLine(const SoftTarget& target, const SoftPixelState& state,
                                   const SoftScreenVertex (&ends)[2])
{
    const SoftScreenVertex& a = ends[0];
    const SoftScreenVertex& b = ends[1];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return 0;
    // One sample per pixel along the longer axis; a point on a pixel's top or left edge belongs
    // to that pixel, and the nudge keeps whole coordinates that came out a hair low there.
    constexpr float kNudge = 1e-3f;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
    const bool depthUsed = UsesDepth(target, state);
    long long written = 0;
    int lastX = -1, lastY = -1;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const int x = static_cast<int>(std::floor(a.x + dx * t + kNudge));
        const int y = static_cast<int>(std::floor(a.y + dy * t + kNudge));
        if ((x == lastX && y == lastY) || x < target.clipX0 || x >= target.clipX1 || y < target.clipY0 ||
            y >= target.clipY1)
            continue;
        lastX = x;
        lastY = y;
        written += PlotLinePixel(target, state, a, b, std::size_t(x), std::size_t(y), t, depthUsed) ? 1 : 0;
    }
    return written;
}

long long SoftRasterizer::DrawEdge(const SoftTarget& target, const SoftPixelState& state,
                                   const SoftScreenVertex (&ends)[2])
{
    const SoftScreenVertex& a = ends[0];
    const SoftScreenVertex& b = ends[1];
    FixedPoint from, to;
    if (!Snap(a.x, a.y, from) || !Snap(b.x, b.y, to))
        return 0;
    const std::int64_t dx = to.x - from.x;
    const std::int64_t dy = to.y - from.y;
    if (dx == 0 && dy == 0)
        return 0;
    // One pixel for each pixel centre along the longer axis from the first end on, up to but not
    // at the last; across it, the pixel whose centre lies within half a pixel of the line, the
    // lower one where the line runs exactly between two.
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const std::int64_t major0 = alongX ? from.x : from.y;
    const std::int64_t majorDelta = alongX ? dx : dy;
    const std::int64_t minor0 = alongX ? from.y : from.x;
    const std::int64_t minorDelta = alongX ? dy : dx;
    const auto floorDiv = [](std::int64_t n, std::int64_t d) {
        const std::int64_t q = n / d;
        return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
    };
    // Centres c = i + 1/2 (in fixed point i * kSubpixels + kSubpixels / 2) with major0 <= c <
    // major0 + majorDelta, or the mirror of that when the line runs backwards along the axis.
    std::int64_t first, last;
    if (majorDelta > 0) {
        first = floorDiv(major0 - kSubpixels / 2 + kSubpixels - 1, kSubpixels);
        last = floorDiv(major0 + majorDelta - kSubpixels / 2 - 1, kSubpixels);
    } else {
        first = floorDiv(major0 + majorDelta - kSubpixels / 2, kSubpixels) + 1;
        last = floorDiv(major0 - kSubpixels / 2, kSubpixels);
    }
    const int clip0 = alongX ? target.clipX0 : target.clipY0;
    const int clip1 = alongX ? target.clipX1 : target.clipY1;
    first = std::max<std::int64_t>(first, clip0);
    last = std::min<std::int64_t>(last, clip1 - 1);

    // The diamond of a pixel: the points less than half a pixel from its centre, counting x and y
    // distance together. A line draws the pixel whose diamond it starts in, and not the one whose
    // diamond it ends in.
    struct Cell {
        std::int64_t x, y;
        bool inDiamond;
    };
    const auto cellOf = [&](const FixedPoint& p) {
        const std::int64_t x = floorDiv(p.x, kSubpixels);
        const std::int64_t y = floorDiv(p.y, kSubpixels);
        const std::int64_t distance =
            std::abs(p.x - (x * kSubpixels + kSubpixels / 2)) + std::abs(p.y - (y * kSubpixels + kSubpixels / 2));
        return Cell{x, y, distance < kSubpixels / 2};
    };
    const Cell startCell = cellOf(from);
    const Cell endCell = cellOf(to);

    const bool depthUsed = UsesDepth(target, state);
    long long written = 0;
    const auto plot = [&](std::int64_t px, std::int64_t py, float t) {
        if (px < target.clipX0 || px >= target.clipX1 || py < target.clipY0 || py >= target.clipY1)
            return;
        written += PlotLinePixel(target, state, a, b, std::size_t(px), std::size_t(py), t, depthUsed) ? 1 : 0;
    };
    const std::int64_t startMajor = alongX ? startCell.x : startCell.y;
    if (startCell.inDiamond && !(endCell.inDiamond && endCell.x == startCell.x && endCell.y == startCell.y))
        plot(startCell.x, startCell.y, 0.0f);
    for (std::int64_t i = first; i <= last; ++i) {
        if (startCell.inDiamond && i == startMajor)
            continue;
        const std::int64_t centre = i * kSubpixels + kSubpixels / 2;
        // The line across at this centre, exactly: minor0 + minorDelta (centre - major0) /
        // majorDelta, in pixels; the pixel is ceil(that) - 1.
        std::int64_t numerator = minor0 * majorDelta + minorDelta * (centre - major0);
        std::int64_t denominator = majorDelta * kSubpixels;
        if (denominator < 0) {
            numerator = -numerator;
            denominator = -denominator;
        }
        const std::int64_t across = -floorDiv(-numerator, denominator) - 1;
        const std::int64_t px = alongX ? i : across;
        const std::int64_t py = alongX ? across : i;
        if (endCell.inDiamond && px == endCell.x && py == endCell.y)
            continue;
        plot(px, py, static_cast<float>(static_cast<double>(centre - major0) / static_cast<double>(majorDelta)));
    }
    return written;
}

} // namespace GAME
