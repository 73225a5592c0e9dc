#include "SoftIndexedDraw.h"

#include "SoftParticleQuad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace GAME {

namespace {

// A vertex in clip space with the attributes that are interpolated: position x, y, z, w, then
// texture coordinates u, v, then colour r, g, b, a, then the point in shadow-map clip space, then
// the point in world space.
constexpr int kU = 4;
constexpr int kV = 5;
constexpr int kColour = 6;
constexpr int kShadow = 10;
constexpr int kWorld = 14;
constexpr int kAttributes = 17;

struct ClipVertex {
    float values[kAttributes] = {};
};
// The view volume's six planes and w > 0, then the user planes.
constexpr int kVolumePlanes = 7;
constexpr int kAllPlanes = kVolumePlanes + SoftTriangleState::kMaxClipPlanes;
// Each plane can add one corner to a triangle.
constexpr int kMaxPolygon = 3 + kAllPlanes;
constexpr float kMinW = 1e-6f;

// Where the elements the rasterizer uses sit in a vertex, when they are there.
struct Layout {
    std::optional<unsigned int> position, uv, colour;
    bool floatColour = false;              // the colour as four floats rather than four bytes
    std::optional<unsigned int> axis, transform; // the particle form's, four floats each
    std::optional<unsigned int> displacement; // in stream 1
};

Layout FindLayout(std::span<const VertexElement> elements)
{
    Layout layout;
    unsigned int offsets[2] = {0, 0};
    for (const VertexElement& element : elements) {
        if (element.stream > 1)
            continue;
        unsigned int& offset = offsets[element.stream];
        if (element.stream == 0) {
            if (element.kind == 0 && (element.dataType == 2 || element.dataType == 3) && !layout.position)
                layout.position = offset;
            else if (element.kind == 4 && element.dataType == 1 && !layout.uv)
                layout.uv = offset;
            else if (element.kind == 14 && (element.dataType == 4 || element.dataType == 3) && !layout.colour) {
                layout.colour = offset;
                layout.floatColour = element.dataType == 3;
            } else if (element.kind == 7 && element.dataType == 3 && !layout.axis)
                layout.axis = offset;
            else if (element.kind == 8 && element.dataType == 3 && !layout.transform)
                layout.transform = offset;
        } else if (element.kind == 7 && element.dataType == 1 && !layout.displacement) {
            layout.displacement = offset;
        }
        switch (element.dataType) {
        case 1: offset += 8; break;
        case 2: offset += 12; break;
        case 3: offset += 16; break;
        case 4: offset += 4; break;
        default: break;
        }
    }
    return layout;
}

// The second stream's displacement of a vertex; zero when it is not there.
void ReadDisplacement(const SoftVertexStream& stream, const Layout& layout, long long index, float (&out)[2])
{
    out[0] = out[1] = 0.0f;
    const SoftVertexStream::Buffer& second = stream.second;
    if (!layout.displacement || second.stride == 0 || *layout.displacement + 8 > second.stride)
        return;
    const std::uint64_t start = second.offset + std::uint64_t(index) * second.stride + *layout.displacement;
    if (start + 8 > second.bytes.size())
        return;
    std::memcpy(out, second.bytes.data() + start, 8);
}

float ReadFloat(const std::uint8_t* bytes)
{
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Reads and transforms one vertex; false when it lies outside the buffer or is not finite.
bool FetchVertex(const SoftVertexStream& stream, const Layout& layout, const SoftTriangleState& state, long long index,
                 ClipVertex& out)
{
    if (index < 0 || stream.stride == 0)
        return false;
    const std::uint64_t start = stream.offset + std::uint64_t(index) * stream.stride;
    if (start + stream.stride > stream.bytes.size())
        return false;
    const std::uint8_t* vertex = stream.bytes.data() + start;
    const auto fits = [&](unsigned int offset, unsigned int bytes) { return offset + bytes <= stream.stride; };
    if (!fits(*layout.position, 12))
        return false;
    float p[4] = {ReadFloat(vertex + *layout.position), ReadFloat(vertex + *layout.position + 4),
                  ReadFloat(vertex + *layout.position + 8), 1.0f};
    float particleUV[2] = {0.0f, 0.0f};
    if (state.particle) {
        // Without its corner, axis or sizes a vertex is no quad's corner.
        if (!layout.uv || !layout.axis || !layout.transform || !fits(*layout.uv, 8) || !fits(*layout.axis, 16) ||
            !fits(*layout.transform, 16))
            return false;
        float centre[3], corner[2], axis[4], transform[4];
        std::memcpy(centre, p, sizeof(centre));
        std::memcpy(corner, vertex + *layout.uv, sizeof(corner));
        std::memcpy(axis, vertex + *layout.axis, sizeof(axis));
        std::memcpy(transform, vertex + *layout.transform, sizeof(transform));
        float corned[3];
        SoftParticleQuad::Corner(state.objectToClip, centre, corner, axis, transform, corned, particleUV);
        std::memcpy(p, corned, sizeof(corned));
    }
    if (state.displaced) {
        float displacement[2];
        ReadDisplacement(stream, layout, index, displacement);
        p[0] += displacement[0];
        p[2] += displacement[1];
    }
    for (int row = 0; row < 4; ++row) {
        const float* m = state.objectToClip + row * 4;
        out.values[row] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3] * p[3];
        if (!std::isfinite(out.values[row]))
            return false;
    }
    if (state.shading.lighting.shadowMap != nullptr) {
        for (int row = 0; row < 4; ++row) {
            const float* m = state.objectToShadow + row * 4;
            out.values[kShadow + row] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3] * p[3];
        }
    }
    if (state.shading.NeedsWorld()) {
        for (int row = 0; row < 3; ++row) {
            const float* m = state.objectToWorld + row * 4;
            out.values[kWorld + row] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3] * p[3];
        }
    }
    out.values[kU] = out.values[kV] = 0.0f;
    if (state.terrainLayer) {
        out.values[kU] = p[0] * 0.1f + state.textureOffset[0];
        out.values[kV] = p[2] * 0.1f + state.textureOffset[1];
    } else if (state.particle) {
        out.values[kU] = particleUV[0];
        out.values[kV] = particleUV[1];
    } else if (layout.uv && fits(*layout.uv, 8)) {
        out.values[kU] = ReadFloat(vertex + *layout.uv);
        out.values[kV] = ReadFloat(vertex + *layout.uv + 4);
    }
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (layout.colour && layout.floatColour && fits(*layout.colour, 16)) {
        for (int k = 0; k < 4; ++k) {
            const float value = ReadFloat(vertex + *layout.colour + 4 * k);
            colour[k] = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        }
    } else if (layout.colour && !layout.floatColour && fits(*layout.colour, 4)) {
        const std::uint8_t* bytes = vertex + *layout.colour; // blue, green, red, alpha
        colour[0] = bytes[2] / 255.0f;
        colour[1] = bytes[1] / 255.0f;
        colour[2] = bytes[0] / 255.0f;
        colour[3] = bytes[3] / 255.0f;
    }
    out.values[kColour] = colour[0] * state.colour.r;
    out.values[kColour + 1] = colour[1] * state.colour.g;
    out.values[kColour + 2] = colour[2] * state.colour.b;
    out.values[kColour + 3] = colour[3] * state.colour.a;
    return true;
}

// The signed distance of a clip-space point from each plane of the view volume, then from each
// user plane; inside >= 0.
float PlaneDistance(const SoftTriangleState& state, int plane, const float* p)
{
    if (plane >= kVolumePlanes) {
        const std::array<float, 4>& q = state.clipPlanes[plane - kVolumePlanes];
        return q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] * p[3];
    }
    switch (plane) {
    case 0: return p[2];         // z >= 0
    case 1: return p[3] - p[2];  // z <= w
    case 2: return p[3] + p[0];  // x >= -w
    case 3: return p[3] - p[0];  // x <= w
    case 4: return p[3] + p[1];  // y >= -w
    case 5: return p[3] - p[1];  // y <= w
    default: return p[3] - kMinW; // w > 0
    }
}

int PlaneCount(const SoftTriangleState& state)
{
    return kVolumePlanes + std::clamp(state.clipPlaneCount, 0, SoftTriangleState::kMaxClipPlanes);
}

// Sutherland-Hodgman against every plane; the corner count left (0 when nothing is).
int ClipPolygon(const SoftTriangleState& state, ClipVertex (&polygon)[kMaxPolygon], int count)
{
    ClipVertex scratch[kMaxPolygon];
    const int planes = PlaneCount(state);
    for (int plane = 0; plane < planes && count >= 3; ++plane) {
        int out = 0;
        // A convex polygon gains at most one corner per plane, but a sliver lying in the plane
        // can see its corners' signs alternate through rounding: never write past the array.
        for (int i = 0; i < count && out + 2 <= kMaxPolygon; ++i) {
            ClipVertex& from = polygon[i];
            ClipVertex& to = polygon[(i + 1) % count];
            const float d0 = PlaneDistance(state, plane, from.values);
            const float d1 = PlaneDistance(state, plane, to.values);
            if (d0 >= 0.0f)
                scratch[out++] = from;
            if ((d0 >= 0.0f) != (d1 >= 0.0f)) {
                // Cut from the corner inside towards the one outside: two triangles that share
                // the edge then get the very same point, and no crack opens between them.
                const bool fromInside = d0 >= 0.0f;
                const ClipVertex& inside = fromInside ? from : to;
                const ClipVertex& outside = fromInside ? to : from;
                const float dIn = fromInside ? d0 : d1;
                const float dOut = fromInside ? d1 : d0;
                const float t = dIn / (dIn - dOut);
                ClipVertex& cut = scratch[out++];
                for (int k = 0; k < kAttributes; ++k)
                    cut.values[k] = inside.values[k] + (outside.values[k] - inside.values[k]) * t;
            }
        }
        count = out;
        std::copy(scratch, scratch + count, polygon);
    }
    return count >= 3 ? count : 0;
}

SoftScreenVertex ToScreen(const ClipVertex& vertex, const Viewport& viewport)
{
    SoftScreenVertex screen;
    const float* p = vertex.values;
    const float invW = 1.0f / p[3];
    screen.x = static_cast<float>(viewport.x) + (p[0] * invW + 1.0f) * 0.5f * static_cast<float>(viewport.width);
    screen.y = static_cast<float>(viewport.y) + (1.0f - p[1] * invW) * 0.5f * static_cast<float>(viewport.height);
    screen.z = p[2] * invW;
    screen.invW = invW;
    screen.uOverW = p[kU] * invW;
    screen.vOverW = p[kV] * invW;
    for (int k = 0; k < 4; ++k) {
        screen.colourOverW[k] = p[kColour + k] * invW;
        screen.shadowOverW[k] = p[kShadow + k] * invW;
    }
    for (int k = 0; k < 3; ++k)
        screen.worldOverW[k] = p[kWorld + k] * invW;
    return screen;
}

bool Culled(unsigned int cullMode, const SoftScreenVertex* polygon, int count)
{
    // Twice the signed area; positive is clockwise as seen on the screen, whose y runs down.
    float area = 0.0f;
    for (int i = 0; i < count; ++i) {
        const SoftScreenVertex& a = polygon[i];
        const SoftScreenVertex& b = polygon[(i + 1) % count];
        area += a.x * b.y - b.x * a.y;
    }
    return (cullMode == 2 && area > 0.0f) || (cullMode == 3 && area < 0.0f);
}

// A segment clipped by every plane; false when nothing of it is left.
bool ClipSegment(const SoftTriangleState& state, ClipVertex& from, ClipVertex& to)
{
    const int planes = PlaneCount(state);
    for (int plane = 0; plane < planes; ++plane) {
        const float d0 = PlaneDistance(state, plane, from.values);
        const float d1 = PlaneDistance(state, plane, to.values);
        if (d0 < 0.0f && d1 < 0.0f)
            return false;
        if (d0 >= 0.0f && d1 >= 0.0f)
            continue;
        const float t = d0 / (d0 - d1);
        ClipVertex cut;
        for (int k = 0; k < kAttributes; ++k)
            cut.values[k] = from.values[k] + (to.values[k] - from.values[k]) * t;
        (d0 < 0.0f ? from : to) = cut;
    }
    return true;
}

// A segment clipped, mapped to the viewport and drawn: as a line of a line list, or as a
// triangle's edge in wireframe.
long long DrawSegment(const SoftTarget& target, const SoftPixelState& pixelState, const SoftTriangleState& state,
                      ClipVertex from, ClipVertex to, bool edge = false)
{
    if (!ClipSegment(state, from, to))
        return 0;
    const SoftScreenVertex ends[2] = {ToScreen(from, state.viewport), ToScreen(to, state.viewport)};
    return edge ? SoftRasterizer::DrawEdge(target, pixelState, ends) : SoftRasterizer::DrawLine(target, pixelState, ends);
}

// A triangle's three edges: those of the triangle itself, not of what clipping leaves of it, so
// that the view volume's borders draw no lines.
long long TraceTriangle(const SoftTarget& target, const SoftPixelState& pixelState, const SoftTriangleState& state,
                        const ClipVertex (&corners)[3])
{
    long long written = 0;
    for (int i = 0; i < 3; ++i)
        written += DrawSegment(target, pixelState, state, corners[i], corners[(i + 1) % 3], true);
    return written;
}

template <class Index>
long long DrawTriangleList(const SoftTarget& target, const SoftPixelState& pixelState, const SoftSampler& sampler,
                           const SoftTriangleState& state, const SoftVertexStream& vertices,
                           std::span<const Index> indices, RenderPrimitiveType type, unsigned int primitiveCount,
                           int baseVertex)
{
    if (type != RENDER_PRIMITIVE_TRIANGLE_LIST && type != RENDER_PRIMITIVE_TRIANGLE_STRIP)
        return 0;
    const Layout layout = FindLayout(vertices.elements);
    if (!layout.position || target.colour == nullptr)
        return 0;

    long long written = 0;
    for (std::uint64_t primitive = 0; primitive < primitiveCount; ++primitive) {
        std::uint64_t corner[3];
        if (type == RENDER_PRIMITIVE_TRIANGLE_LIST) {
            corner[0] = primitive * 3;
            corner[1] = corner[0] + 1;
            corner[2] = corner[0] + 2;
        } else {
            // Every other triangle of a strip turns the other way; keep them all one way round.
            corner[0] = primitive;
            corner[1] = primitive + ((primitive & 1) ? 2 : 1);
            corner[2] = primitive + ((primitive & 1) ? 1 : 2);
        }
        if (corner[0] >= indices.size() || corner[1] >= indices.size() || corner[2] >= indices.size())
            break;

        ClipVertex polygon[kMaxPolygon];
        bool valid = true;
        for (int i = 0; i < 3 && valid; ++i)
            valid = FetchVertex(vertices, layout, state, static_cast<long long>(indices[corner[i]]) + baseVertex,
                                polygon[i]);
        if (!valid)
            continue;
        const ClipVertex triangle[3] = {polygon[0], polygon[1], polygon[2]};
        const int count = ClipPolygon(state, polygon, 3);
        if (count == 0)
            continue;

        SoftScreenVertex fan[kMaxPolygon];
        for (int i = 0; i < count; ++i)
            fan[i] = ToScreen(polygon[i], state.viewport);
        if (Culled(state.cullMode, fan, count))
            continue;
        if (state.wireframe) {
            written += TraceTriangle(target, pixelState, state, triangle);
            continue;
        }
        for (int i = 2; i < count; ++i) {
            const SoftScreenVertex part[3] = {fan[0], fan[i - 1], fan[i]};
            written += SoftRasterizer::FillTriangle(target, pixelState, part, sampler, state.shading);
        }
    }
    return written;
}

} // namespace

long long SoftIndexedDraw::DrawTriangles(const SoftTarget& target, const SoftPixelState& pixelState,
                                         const SoftSampler& sampler, const SoftTriangleState& state,
                                         const SoftVertexStream& vertices, std::span<const std::uint16_t> indices,
                                         RenderPrimitiveType type, unsigned int primitiveCount, int baseVertex)
{
    return DrawTriangleList(target, pixelState, sampler, state, vertices, indices, type, primitiveCount, baseVertex);
}

long long SoftIndexedDraw::DrawTriangles(const SoftTarget& target, const SoftPixelState& pixelState,
                                         const SoftSampler& sampler, const SoftTriangleState& state,
                                         const SoftVertexStream& vertices, std::span<const std::uint32_t> indices,
                                         RenderPrimitiveType type, unsigned int primitiveCount, int baseVertex)
{
    return DrawTriangleList(target, pixelState, sampler, state, vertices, indices, type, primitiveCount, baseVertex);
}

long long SoftIndexedDraw::DrawLines(const SoftTarget& target, const SoftPixelState& pixelState,
                                     const SoftTriangleState& state, const SoftVertexStream& vertices,
                                     std::span<const std::uint32_t> indices, unsigned int primitiveCount,
                                     int baseVertex)
{
    const Layout layout = FindLayout(vertices.elements);
    if (!layout.position || target.colour == nullptr)
        return 0;
    long long written = 0;
    for (std::uint64_t primitive = 0; primitive < primitiveCount; ++primitive) {
        const std::uint64_t first = primitive * 2;
        if (first + 1 >= indices.size())
            break;
        ClipVertex ends[2];
        if (!FetchVertex(vertices, layout, state, static_cast<long long>(indices[first]) + baseVertex, ends[0]) ||
            !FetchVertex(vertices, layout, state, static_cast<long long>(indices[first + 1]) + baseVertex, ends[1]))
            continue;
        written += DrawSegment(target, pixelState, state, ends[0], ends[1]);
    }
    return written;
}

} // namespace GAME
