// Triangles that share edges cover every pixel exactly once on each back end: a ground grid and a
// fan around one corner, seen straight down (where the grid's diagonals and the fan's edges run
// through pixel centres) and from tilted cameras (where the near plane cuts the triangles under
// the camera). Every triangle is drawn with additive blending, so a pixel's value counts the
// triangles that covered it.
#include "support/BackEndDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BackEndDevice;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// One coverage adds this much to each colour channel.
constexpr Pixel kOnce = 0xFF010101u;

struct Vertex {
    float x, y, z;
    float u, v;
    std::uint32_t colour;
};
const VertexElement kElements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};

struct Vec {
    float x, y, z;
};
Vec Minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Unit(Vec a)
{
    const float length = std::sqrt(Dot(a, a));
    return {a.x / length, a.y / length, a.z / length};
}

struct View {
    const char* name;
    Vec eye;
    Vec target;
    Vec up;
};

// World to clip space (row-major, column vectors): a camera at `eye` looking at `target`, a
// view 90 degrees wide with square pixels, depth from 1 to 100.
std::vector<float> WorldToClip(const View& view)
{
    const Vec forward = Unit(Minus(view.target, view.eye));
    const Vec right = Unit(Cross(view.up, forward));
    const Vec up = Cross(forward, right);
    const float sx = 1.0f;
    const float sy = static_cast<float>(kWidth) / static_cast<float>(kHeight);
    const float q = 100.0f / 99.0f;
    return {sx * right.x,   sx * right.y,   sx * right.z,   -sx * Dot(right, view.eye),
            sy * up.x,      sy * up.y,      sy * up.z,      -sy * Dot(up, view.eye),
            q * forward.x,  q * forward.y,  q * forward.z,  -q * Dot(forward, view.eye) - q,
            forward.x,      forward.y,      forward.z,      -Dot(forward, view.eye)};
}

// Straight down from 10 units up, one world unit is 8 pixels both ways and the world's whole
// coordinates fall on pixel corners; the tilted views look down at 60 degrees or more, so that
// the ground fills the screen.
const View kViews[] = {
    {"StraightDown", {0, 10, 0}, {0, 0, 0}, {0, 0, 1}},
    {"TiltedNorth", {1.3f, 8, -3.1f}, {0.2f, 0, 0.9f}, {0, 1, 0}},
    {"TiltedAndRolled", {-2.7f, 9, 1.9f}, {0.4f, 0, -1.3f}, {0.3f, 0.2f, 1}},
};

// A square grid of unit quads on the ground (y = 0), two triangles each.
void Grid(int half, std::vector<Vertex>& vertices, std::vector<std::uint16_t>& indices)
{
    const int side = 2 * half + 1;
    for (int z = -half; z <= half; ++z)
        for (int x = -half; x <= half; ++x)
            vertices.push_back({float(x), 0, float(z), 0, 0, kOnce});
    for (int row = 0; row + 1 < side; ++row) {
        for (int column = 0; column + 1 < side; ++column) {
            const auto corner = [&](int r, int c) { return static_cast<std::uint16_t>(r * side + c); };
            for (const std::uint16_t index : {corner(row, column), corner(row, column + 1), corner(row + 1, column + 1),
                                              corner(row, column), corner(row + 1, column + 1), corner(row + 1, column)})
                indices.push_back(index);
        }
    }
}

// Triangles around the world's origin out to a ring far past the screen, their edges every
// 22.5 degrees (so along the axes and the diagonals too).
void Fan(std::vector<Vertex>& vertices, std::vector<std::uint16_t>& indices)
{
    constexpr int kSpokes = 16;
    vertices.push_back({0, 0, 0, 0, 0, kOnce});
    for (int k = 0; k < kSpokes; ++k) {
        const float angle = static_cast<float>(k) * 6.2831853f / kSpokes;
        vertices.push_back({40.0f * std::cos(angle), 0, 40.0f * std::sin(angle), 0, 0, kOnce});
    }
    for (int k = 0; k < kSpokes; ++k)
        for (const int index : {0, 1 + k, 1 + (k + 1) % kSpokes})
            indices.push_back(static_cast<std::uint16_t>(index));
}

struct Shape {
    const char* name;
    void (*make)(std::vector<Vertex>&, std::vector<std::uint16_t>&);
};
const Shape kShapes[] = {
    {"Grid", [](std::vector<Vertex>& v, std::vector<std::uint16_t>& i) { Grid(40, v, i); }},
    {"Fan", &Fan},
};

// How often each pixel was covered.
std::vector<int> Coverage(const std::vector<Pixel>& frame)
{
    std::vector<int> counts;
    for (const Pixel pixel : frame)
        counts.push_back(static_cast<int>(pixel & 0xFFu));
    return counts;
}

class TriangleCoverageTest : public testing::TestWithParam<const char*> {};

TEST_P(TriangleCoverageTest, TrianglesSharingEdgesCoverEveryPixelOnce)
{
    BackEndDevice backEnd(GetParam(), kWidth, kHeight);
    ASSERT_TRUE(backEnd.IsReady());
    RenderDevice& device = *backEnd.Device();
    for (const Shape& shape : kShapes) {
        std::vector<Vertex> vertices;
        std::vector<std::uint16_t> indices;
        shape.make(vertices, indices);
        const auto bytes = static_cast<unsigned int>(vertices.size() * sizeof(Vertex));
        RenderVertexBuffer* vertexBuffer = device.CreateVertexBuffer(RENDER_USAGE_STATIC, bytes);
        RenderIndexBuffer* indexBuffer = device.CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
        RenderVertexDeclaration* declaration = device.CreateVertexDeclaration(kElements, 3);
        ASSERT_NE(vertexBuffer, nullptr);
        ASSERT_NE(indexBuffer, nullptr);
        std::memcpy(vertexBuffer->Lock(0, bytes, RENDER_LOCK_DISCARD), vertices.data(), bytes);
        vertexBuffer->Unlock();
        std::memcpy(indexBuffer->Lock(), indices.data(), indices.size() * 2);
        indexBuffer->Unlock();
        for (const View& view : kViews) {
            SCOPED_TRACE(std::string(shape.name) + " " + view.name);
            device.BeginFrame();
            device.SetClearColor(Color(0, 0, 0, 1));
            device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
            device.SetDepthTestFunction(RENDER_TEST_ALWAYS);
            device.SetDepthWriteMode(RENDER_WRITE_DISABLED);
            device.SetSourceBlendFactor(RENDER_BLEND_ONE);
            device.SetDestinationBlendFactor(RENDER_BLEND_ONE);
            const std::vector<float> matrix = WorldToClip(view);
            device.SetVertexShaderConstants(0, matrix.data(), 4);
            device.SetVertexDeclaration(declaration);
            device.SetVertexBuffer(0, vertexBuffer, 0, sizeof(Vertex));
            device.SetIndexBuffer(indexBuffer);
            device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, static_cast<unsigned int>(vertices.size()),
                                        static_cast<unsigned int>(indices.size() / 3), 0);
            const auto counts = Coverage(backEnd.Screenshot());
            ASSERT_EQ(counts.size(), std::size_t(kWidth * kHeight));
            int missed = 0, twice = 0;
            for (int i = 0; i < kWidth * kHeight; ++i) {
                missed += counts[std::size_t(i)] == 0;
                twice += counts[std::size_t(i)] > 1;
            }
            EXPECT_EQ(missed, 0) << "pixels no triangle covered";
            EXPECT_EQ(twice, 0) << "pixels covered more than once";
        }
        device.DestroyVertexBuffer(vertexBuffer);
        device.DestroyIndexBuffer(indexBuffer);
        device.DestroyVertexDeclaration(declaration);
    }
}

INSTANTIATE_TEST_SUITE_P(SoftRender, TriangleCoverageTest, testing::Values(TestSupport::kSoftBackEnd));
INSTANTIATE_TEST_SUITE_P(GLRender, TriangleCoverageTest, testing::Values(TestSupport::kGLBackEnd));

} // namespace
} // namespace GAME
