/*
 * Draws triangle lists with the back end's noise programs. FromCode parses a program's bytes into
 * a SoftNoiseProgram. Draw then finds the position and texture-coordinate offsets in the vertex
 * declaration, reads each triangle's three corners straight into viewport pixels, and fills the
 * triangle with FillTriangle. NoiseShader turns each pixel's interpolated texture coordinates into
 * a colour from the inputs' constants and stages. Every pixel then goes through
 * SoftRasterizer::Shade for the alpha test, blend and write mask, and no depth buffer is read or
 * written.
 */
#include "SoftNoiseDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// Reads four bytes at `at` as a little-endian 32-bit word, the byte at `at` lowest; the caller has
// checked that all four lie inside `code`.
std::uint32_t Word(const std::vector<std::uint8_t>& code, std::size_t at)
{
    return std::uint32_t(code[at]) | std::uint32_t(code[at + 1]) << 8 | std::uint32_t(code[at + 2]) << 16 |
           std::uint32_t(code[at + 3]) << 24;
}

// The strength word meaning no strength register, so the strength is 1.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Corner {
    float x = 0.0f; // pixels
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// Where the position (two floats or more) and the texture coordinates (two floats) sit.
struct NoiseLayout {
    std::optional<unsigned int> position;
    std::optional<unsigned int> uv;
};

// Offsets are summed over stream 0's elements in declaration order by data type size; the first
// matching position and the first two-float texture coordinate win, and later duplicates only add
// to the offset.
NoiseLayout FindNoiseLayout(std::span<const VertexElement> elements)
{
    NoiseLayout layout;
    unsigned int offset = 0;
    for (const VertexElement& element : elements) {
        if (element.stream != 0)
            continue;
        if (element.kind == 0 && element.dataType >= 1 && element.dataType <= 3 && !layout.position)
            layout.position = offset;
        else if (element.kind == 4 && element.dataType == 1 && !layout.uv)
            layout.uv = offset;
        // Bytes per data type: type 1 takes 8, type 2 takes 12, type 3 takes 16 and type 4 takes
        // 4, while type 0 and any type past 4 add nothing to the offset.
        static constexpr unsigned int kSizes[] = {0, 8, 12, 16, 4};
        offset += element.dataType < 5 ? kSizes[element.dataType] : 0;
    }
    return layout;
}

bool ReadCorner(const SoftVertexStream& stream, const NoiseLayout& layout, const Viewport& viewport, long long index,
                Corner& corner)
{
    // Both reads are 8 bytes, so each must fit within one vertex; a negative index (base vertex
    // pulling it below zero) or a zero stride rejects the corner, and with it the triangle.
    if (index < 0 || stream.stride == 0 || *layout.position + 8 > stream.stride || *layout.uv + 8 > stream.stride)
        return false;
    // Computed in 64 bits so that a large index times the stride cannot wrap before the bounds
    // check.
    const std::uint64_t start = stream.offset + std::uint64_t(index) * stream.stride;
    if (start + stream.stride > stream.bytes.size())
        return false;
    float position[2];
    float uv[2];
    std::memcpy(position, stream.bytes.data() + start + *layout.position, 8);
    std::memcpy(uv, stream.bytes.data() + start + *layout.uv, 8);
    if (!std::isfinite(position[0]) || !std::isfinite(position[1]))
        return false;
    // Clip x from -1 to 1 runs left to right across the viewport, and y from 1 to -1 runs top to
    // bottom: with the viewport at 0 and width 200, x 0 lands at 100; with height 100, y 0.5 lands
    // at 25.
    corner.x = static_cast<float>(viewport.x) + (position[0] + 1.0f) * 0.5f * static_cast<float>(viewport.width);
    corner.y = static_cast<float>(viewport.y) + (1.0f - position[1]) * 0.5f * static_cast<float>(viewport.height);
    corner.u = uv[0];
    corner.v = uv[1];
    return true;
}

float Red(const SoftSampler& sampler, float u, float v)
{
    if (!sampler.HasTexture())
        return 0.0f;
    // Bits 16 to 23, the red channel of 0xAARRGGBB, scaled to 0..1; without a texture the height
    // or noise reads 0.
    return static_cast<float>((sampler.Sample(u, v) >> 16) & 0xFFu) / 255.0f;
}

Pixel ToPixel(float r, float g, float b)
{
    const auto channel = [](float c) {
        return static_cast<Pixel>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
    };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

class NoiseShader {
public:
    explicit NoiseShader(const SoftNoiseInputs& inputs) : inputs_(inputs) {}

    // For flat heights dx and dy are 0 and length is 1, so the pixel is (0.5, 0.5, 1), which
    // rounds to 128, 128, 255. A program of kind None takes the sum branch with no pairs and gives
    // opaque black.
    Pixel Shade(float u, float v) const
    {
        const SoftNoiseProgram& program = *inputs_.program;
        if (program.kind == SoftNoiseProgram::Kind::Normal) {
            const float step = Constant(program.stepRegister, 0);
            const float strength = program.strengthRegister ? Constant(*program.strengthRegister, 0) : 1.0f;
            const SoftSampler& heights = Stage(0);
            const float dx = strength * (Red(heights, u - step, v) - Red(heights, u + step, v));
            const float dy = strength * (Red(heights, u, v - step) - Red(heights, u, v + step));
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            return ToPixel((dx / length + 1.0f) * 0.5f, (dy / length + 1.0f) * 0.5f, (1.0f / length + 1.0f) * 0.5f);
        }
        float sum = 0.0f;
        for (std::size_t i = 0; i < program.pairs.size(); ++i) {
            const SoftNoiseProgram::Pair& pair = program.pairs[i];
            const float blend = Constant(program.blendRegister, pair.blendComponent);
            const float level = Constant(program.levelRegister, pair.levelComponent);
            const float scale = Constant(program.scaleRegister, pair.scaleComponent);
            const float from = Red(Stage(2 * i), u * scale, v * scale);
            const float to = Red(Stage(2 * i + 1), u * scale, v * scale);
            // Each pair mixes its two textures linearly by blend (from 0.2, to 0.6 and blend 0.5
            // give 0.4) and scales the result by level; the sum is clamped only when it is packed
            // into the pixel.
            sum += level * (from + (to - from) * blend);
        }
        return ToPixel(sum, sum, sum);
    }

private:
    float Constant(std::uint32_t reg, std::uint32_t component) const
    {
        // A register is four floats, so register 3 component 1 is entry 13; a component above 3 or
        // an entry past the span reads 0.
        const std::size_t at = std::size_t(reg) * 4 + component;
        return component < 4 && at < inputs_.constants.size() ? inputs_.constants[at] : 0.0f;
    }
    const SoftSampler& Stage(std::size_t stage) const
    {
        static const SoftSampler none;
        // Stages past the span fall back to one default-constructed sampler that all calls share.
        return stage < inputs_.stages.size() ? inputs_.stages[stage] : none;
    }

    // Holds only a reference, so the shader must not outlive the inputs it was built from.
    const SoftNoiseInputs& inputs_;
};

float Edge(const Corner& a, const Corner& b, float x, float y)
{
    // Twice the signed area of a, b and the point; FillTriangle uses it both for the triangle's
    // area and as each corner's unnormalised barycentric weight.
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Whether a pixel centre exactly on edge a-b belongs to this triangle: the top and left edges of
// a triangle wound as Edge counts positive own theirs.
bool OwnsEdge(const Corner& a, const Corner& b)
{
    return (a.y == b.y && b.x < a.x) || b.y > a.y;
}

long long FillTriangle(const SoftTarget& target, const SoftPixelState& pixelState, const NoiseShader& shader,
                       Corner a, Corner b, Corner c)
{
    float area = Edge(a, b, c.x, c.y);
    if (area == 0.0f)
        return 0;
    // Swapping b and c makes the area and all three weights positive inside, so one test serves
    // either winding and nothing is culled.
    if (area < 0.0f) {
        std::swap(b, c);
        area = -area;
    }
    // Pixels whose centres can lie in the triangle, clipped to the target; x1 and y1 are
    // exclusive.
    const int x0 = std::max(target.clipX0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(target.clipX1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(target.clipY0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(target.clipY1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    const bool ownsBc = OwnsEdge(b, c);
    const bool ownsCa = OwnsEdge(c, a);
    const bool ownsAb = OwnsEdge(a, b);
    long long written = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float py = static_cast<float>(y) + 0.5f;
            const float wa = Edge(b, c, px, py);
            const float wb = Edge(c, a, px, py);
            const float wc = Edge(a, b, px, py);
            // A negative weight lies outside; a zero weight lies on that edge and counts only when
            // this triangle owns the edge.
            if (wa < 0.0f || wb < 0.0f || wc < 0.0f || (wa == 0.0f && !ownsBc) || (wb == 0.0f && !ownsCa) ||
                (wc == 0.0f && !ownsAb))
                continue;
            // The weights divided by the area sum to 1, so u and v are affine on the screen, with
            // no perspective correction.
            const float u = (wa * a.u + wb * b.u + wc * c.u) / area;
            const float v = (wa * a.v + wb * b.v + wc * c.v) / area;
            Pixel& destination = target.colour[std::size_t(y) * std::size_t(target.width) + std::size_t(x)];
            Pixel result;
            // Alpha test, blend and write mask; a rejected pixel is neither written nor counted.
            if (!SoftRasterizer::Shade(pixelState, shader.Shade(u, v), destination, result))
                continue;
            destination = result;
            ++written;
        }
    }
    return written;
}

} // namespace

SoftNoiseProgram SoftNoiseProgram::FromCode(const std::vector<std::uint8_t>& code)
{
    SoftNoiseProgram program;
    if (code.size() < 4)
        return program;
    // "SWN2" must be exactly 12 bytes: the magic, the step register and the strength register.
    if (code.size() == 12 && std::memcmp(code.data(), "SWN2", 4) == 0) {
        program.kind = Kind::Normal;
        program.stepRegister = Word(code, 4);
        if (Word(code, 8) != kNone)
            program.strengthRegister = Word(code, 8);
        return program;
    }
    if (code.size() < 20 || std::memcmp(code.data(), "SWN1", 4) != 0)
        return program;
    const std::uint32_t count = Word(code, 16);
    // n pairs make the code exactly 20 + 12 n bytes (44 for two); any other size, count or magic
    // leaves the program of kind None.
    if (count < 1 || count > 4 || code.size() != 20 + std::size_t(count) * 12)
        return program;
    program.kind = Kind::Sum;
    program.blendRegister = Word(code, 4);
    program.levelRegister = Word(code, 8);
    program.scaleRegister = Word(code, 12);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 20 + std::size_t(i) * 12;
        program.pairs.push_back({Word(code, at), Word(code, at + 4), Word(code, at + 8)});
    }
    return program;
}

long long SoftNoiseDraw::Draw(const SoftTarget& target, const SoftPixelState& pixelState, const Viewport& viewport,
                              const SoftNoiseInputs& inputs, const SoftVertexStream& vertices,
                              std::span<const std::uint16_t> indices, RenderPrimitiveType type,
                              unsigned int primitiveCount, int baseVertex)
{
    // Only triangle lists are drawn; strips and every other type draw nothing.
    if (target.colour == nullptr || inputs.program == nullptr || type != RENDER_PRIMITIVE_TRIANGLE_LIST)
        return 0;
    const NoiseLayout layout = FindNoiseLayout(vertices.elements);
    if (!layout.position || !layout.uv)
        return 0;
    const NoiseShader shader(inputs);
    long long written = 0;
    // A count larger than indices / 3 is cut down, so no index past the span is read.
    const std::size_t triangles = std::min<std::size_t>(primitiveCount, indices.size() / 3);
    for (std::size_t t = 0; t < triangles; ++t) {
        Corner corners[3];
        bool valid = true;
        // Stops at the first corner that fails, and the whole triangle is skipped.
        for (int k = 0; k < 3 && valid; ++k)
            valid = ReadCorner(vertices, layout, viewport, static_cast<long long>(indices[t * 3 + k]) + baseVertex,
                               corners[k]);
        if (valid)
            written += FillTriangle(target, pixelState, shader, corners[0], corners[1], corners[2]);
    }
    return written;
}

} // namespace GAME
