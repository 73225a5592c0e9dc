// The OpenGL back end against the software one: every scene below is drawn on both through the
// device interface alone, and the screenshots must agree within the tolerance the two
// rasterisers allow (kChannelTolerance, kMaxDifferingPixels); and the GL back end's own
// behaviour: loading by name, reset and loss, its texture formats, program translation and
// resources made on another thread.
#include "support/BackEndDevice.h"

#include "GraphicsBuilder/ShaderFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BackEndDevice;
using Tools::ShaderFileWriter;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
// Two rasterisers may round a channel differently (blending, interpolated colour) and decide
// pixels on a shared edge or a depth tie either way: a pixel counts as differing when a channel
// is more than 12 of 255 apart, and at most 1.5 % of the pixels (184 of 12,288) may differ.
constexpr int kChannelTolerance = 12;
constexpr int kMaxDifferingPixels = kWidth * kHeight * 15 / 1000;

// One vertex of the scenes: position, texture coordinates, colour 0xAARRGGBB.
struct Vertex {
    float x, y, z;
    float u, v;
    std::uint32_t colour;
};
const VertexElement kElements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::vector<Pixel> Checker(int size, Pixel a, Pixel b)
{
    std::vector<Pixel> pixels(std::size_t(size) * std::size_t(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            pixels[std::size_t(y) * std::size_t(size) + std::size_t(x)] = ((x + y) & 1) != 0 ? a : b;
    }
    return pixels;
}

// Static buffers and a declaration for a list of vertices and indices, destroyed with the object.
class Mesh {
public:
    Mesh(RenderDevice& device, const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices)
        : device_(device)
    {
        const auto bytes = static_cast<unsigned int>(vertices.size() * sizeof(Vertex));
        vertices_ = device.CreateVertexBuffer(RENDER_USAGE_STATIC, bytes);
        indices_ = device.CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
        declaration_ = device.CreateVertexDeclaration(kElements, 3);
        if (vertices_ == nullptr || indices_ == nullptr || declaration_ == nullptr)
            return;
        std::memcpy(vertices_->Lock(0, bytes, RENDER_LOCK_DISCARD), vertices.data(), bytes);
        vertices_->Unlock();
        std::memcpy(indices_->Lock(), indices.data(), indices.size() * 2);
        indices_->Unlock();
    }
    ~Mesh()
    {
        device_.DestroyVertexBuffer(vertices_);
        device_.DestroyIndexBuffer(indices_);
        device_.DestroyVertexDeclaration(declaration_);
    }
    RenderIndexBuffer* Indices() const { return indices_; }
    void Draw(RenderPrimitiveType type, unsigned int primitives, unsigned int first = 0)
    {
        device_.SetVertexDeclaration(declaration_);
        device_.SetVertexBuffer(0, vertices_, 0, sizeof(Vertex));
        device_.SetIndexBuffer(indices_);
        device_.DrawIndexedPrimitive(type, first, 0, primitives, 0);
    }

private:
    RenderDevice& device_;
    RenderVertexBuffer* vertices_ = nullptr;
    RenderIndexBuffer* indices_ = nullptr;
    RenderVertexDeclaration* declaration_ = nullptr;
};

std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, std::uint32_t colour)
{
    return {{x0, y0, z, 0, 1, colour}, {x1, y0, z, 1, 1, colour}, {x0, y1, z, 0, 0, colour}, {x1, y1, z, 1, 0, colour}};
}

// The row-major product a * b of two 4x4 matrices.
std::array<float, 16> Multiply(const float (&a)[16], const float (&b)[16])
{
    std::array<float, 16> product = {};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            for (int k = 0; k < 4; ++k)
                product[row * 4 + column] += a[row * 4 + k] * b[k * 4 + column];
    return product;
}

void Begin(RenderDevice& device, const Color& clear = Color(0.1f, 0.2f, 0.4f, 1.0f))
{
    device.BeginFrame();
    device.SetClearColor(clear);
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    device.SetVertexShaderConstants(0, kIdentity, 4);
}

struct Scene {
    const char* name;
    std::function<void(RenderDevice&)> draw;
};

const Scene kScenes[] = {
    {"Rects",
     [](RenderDevice& device) {
         Begin(device);
         device.RenderRect(Rect(10, 10, 60, 40), Color(1, 0, 0, 1), 0.5f);
         device.SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
         device.SetDestinationBlendFactor(RENDER_BLEND_INVERSE_SOURCE_ALPHA);
         device.RenderRect(Rect(40, 30, 60, 50), Color(0, 1, 0, 0.5f), 0.5f);
         device.SetSourceBlendFactor(RENDER_BLEND_ONE);
         device.SetDestinationBlendFactor(RENDER_BLEND_ZERO);
         device.RenderRect(Rect(90.5f, 60.25f, 20.5f, 20.5f), Color(1, 1, 0, 1), 0.5f);
     }},
    {"TexturedRects",
     [](RenderDevice& device) {
         Begin(device);
         const auto pixels = Checker(8, 0xFFFFFFFFu, 0xFF204080u);
         RenderTexture* texture = device.CreateTexture(8, 8, pixels.data(), 1, RENDER_USAGE_STATIC);
         device.SetTexture(0, texture);
         device.RenderTexturedRect(Rect(0, 0, 1, 1), Rect(8, 8, 64, 64), Color(1, 1, 1, 1), 0.5f);
         device.RenderTexturedRect(Rect(0.25f, 0.25f, 0.5f, 0.5f), Rect(80, 8, 40, 40), Color(1, 0.5f, 0.5f, 1), 0.5f);
         device.SetTexture(0, nullptr);
         device.DestroyTexture(texture);
     }},
    {"TriFan",
     [](RenderDevice& device) {
         Begin(device);
         std::vector<Vec2> points{{64, 48}};
         for (int i = 0; i <= 6; ++i)
             points.push_back({64 + 40 * std::cos(i * 1.0471976f), 48 + 40 * std::sin(i * 1.0471976f)});
         device.RenderTriFan(points, Color(0.9f, 0.6f, 0.1f, 1));
     }},
    {"DepthTest",
     [](RenderDevice& device) {
         Begin(device);
         std::vector<Vertex> vertices = {{-0.8f, -0.8f, 0.6f, 0, 0, 0xFFFF0000u}, {0.6f, -0.6f, 0.6f, 0, 0, 0xFF00FF00u},
                                         {-0.2f, 0.8f, 0.6f, 0, 0, 0xFF0000FFu}, {-0.6f, 0.5f, 0.3f, 0, 0, 0xFFFFFF00u},
                                         {0.8f, 0.7f, 0.3f, 0, 0, 0xFFFFFF00u},  {0.3f, -0.9f, 0.3f, 0, 0, 0xFF00FFFFu}};
         Mesh mesh(device, vertices, {3, 4, 5, 0, 1, 2});
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
     }},
    {"PlainProgram",
     [](RenderDevice& device) {
         Begin(device);
         const auto code = ShaderFileWriter::SoftProgram(4, 8);
         RenderVertexShader* shader = device.CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
         const float matrix[16] = {0.8f, 0, 0, 0.1f, 0, 0.8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
         device.SetVertexShaderConstants(4, matrix, 4);
         device.SetVertexShaderConstants(8, colour, 1);
         device.SetVertexShader(shader);
         const auto pixels = Checker(4, 0xFFFFFFFFu, 0xFF808080u);
         RenderTexture* texture = device.CreateTexture(4, 4, pixels.data(), 1, RENDER_USAGE_STATIC);
         device.SetTexture(0, texture);
         Mesh mesh(device, Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 2, 1, 3});
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
         device.SetTexture(0, nullptr);
         device.SetVertexShader(nullptr);
         device.DestroyTexture(texture);
         device.DestroyVertexShader(shader);
     }},
    {"Perspective",
     [](RenderDevice& device) {
         Begin(device);
         // w = z: the far edge of the quad shrinks, its texture foreshortened.
         const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1, 0};
         device.SetVertexShaderConstants(0, matrix, 4);
         const auto pixels = Checker(8, 0xFFFF8000u, 0xFF0080FFu);
         RenderTexture* texture = device.CreateTexture(8, 8, pixels.data(), 1, RENDER_USAGE_STATIC);
         device.SetTexture(0, texture);
         std::vector<Vertex> vertices = {{-1, -1, 1, 0, 1, 0xFFFFFFFFu}, {1, -1, 1, 1, 1, 0xFFFFFFFFu},
                                         {-2, 1, 3, 0, 0, 0xFFFFFFFFu},  {2, 1, 3, 1, 0, 0xFFFFFFFFu}};
         Mesh mesh(device, vertices, {0, 1, 2, 3});
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.SetTexture(0, nullptr);
         device.DestroyTexture(texture);
     }},
    {"Culling",
     [](RenderDevice& device) {
         Begin(device);
         // Two triangles of either winding, side by side, drawn under each cull mode in turn.
         std::vector<Vertex> vertices = {{-0.9f, -0.5f, 0.5f, 0, 0, 0xFFFF0000u}, {-0.1f, -0.5f, 0.5f, 0, 0, 0xFFFF0000u},
                                         {-0.5f, 0.5f, 0.5f, 0, 0, 0xFFFF0000u},  {0.1f, -0.5f, 0.5f, 0, 0, 0xFF00FF00u},
                                         {0.5f, 0.5f, 0.5f, 0, 0, 0xFF00FF00u},   {0.9f, -0.5f, 0.5f, 0, 0, 0xFF00FF00u}};
         Mesh mesh(device, vertices, {0, 1, 2, 3, 4, 5});
         device.SetViewport(Viewport(0, 0, 64, 48));
         device.SetCullMode(2);
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
         device.SetViewport(Viewport(64, 0, 64, 48));
         device.SetCullMode(3);
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
         device.SetViewport(Viewport(0, 48, 128, 48));
         device.SetCullMode(0);
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
     }},
    {"CullingKeepsTheTrianglesInOrder",
     [](RenderDevice& device) {
         Begin(device);
         // Two half-transparent triangles that overlap, both clockwise on the screen, drawn in one
         // draw that culls the others: the first names its corners out of ascending order, the
         // second in it. The second blends over the first.
         std::vector<Vertex> vertices = {{-0.9f, -0.8f, 0.5f, 0, 0, 0x80FF0000u}, {0.9f, -0.8f, 0.5f, 0, 0, 0x80FF0000u},
                                         {-0.1f, 0.9f, 0.5f, 0, 0, 0x80FF0000u},  {-0.9f, 0.8f, 0.5f, 0, 0, 0x8000FF00u},
                                         {0.9f, 0.8f, 0.5f, 0, 0, 0x8000FF00u},   {0.1f, -0.9f, 0.5f, 0, 0, 0x8000FF00u}};
         Mesh mesh(device, vertices, {0, 2, 1, 3, 4, 5});
         device.SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
         device.SetDestinationBlendFactor(RENDER_BLEND_INVERSE_SOURCE_ALPHA);
         device.SetCullMode(3);
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
         device.SetCullMode(0);
         device.SetSourceBlendFactor(RENDER_BLEND_ONE);
         device.SetDestinationBlendFactor(RENDER_BLEND_ZERO);
     }},
    {"CullingFollowsEachDrawsIndices",
     [](RenderDevice& device) {
         Begin(device);
         // Triangles in five cells, culled by mode 3, which keeps the clockwise one (A C B, out of
         // ascending order) and drops the other (A B C): by the way round each draw names them
         // now, whatever an earlier draw or an earlier fill of the buffer named.
         const auto cell = [&](int column, int row) { device.SetViewport(Viewport(column * 32, row * 48, 32, 48)); };
         std::vector<Vertex> corners = {{-0.9f, -0.9f, 0.5f, 0, 0, 0xFFFF4040u}, {0.9f, -0.9f, 0.5f, 0, 0, 0xFFFF4040u},
                                        {0.0f, 0.9f, 0.5f, 0, 0, 0xFFFF4040u}};
         device.SetCullMode(3);
         // A static buffer filled again with the other way round between two draws.
         Mesh refilled(device, corners, {0, 2, 1});
         cell(0, 0);
         refilled.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 1);
         const std::uint16_t other[] = {0, 1, 2};
         std::memcpy(refilled.Indices()->Lock(), other, sizeof(other));
         refilled.Indices()->Unlock();
         cell(0, 1);
         refilled.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 1);
         // A first triangle that names a vertex past the buffer is left out of the draw: the two
         // after it, the red one clockwise and a green one over it the other way round, keep
         // their own way round.
         std::vector<Vertex> six = corners;
         six.insert(six.end(), corners.begin(), corners.end());
         for (std::size_t i = 3; i < 6; ++i)
             six[i].colour = 0xFF40FF40u;
         Mesh gapped(device, six, {0, 1, 9, 0, 2, 1, 3, 4, 5});
         cell(1, 0);
         gapped.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 3);
         // Dynamic buffers written again between two draws of one frame.
         RenderDynamicVertexBuffer* vertices = device.CreateDynamicVertexBuffer(3 * sizeof(Vertex));
         RenderDynamicIndexBuffer* indices = device.CreateDynamicIndexBuffer(3 * 4);
         RenderVertexDeclaration* declaration = device.CreateVertexDeclaration(kElements, 3);
         device.SetVertexDeclaration(declaration);
         for (const auto& [column, order] : {std::pair{2, std::array<std::uint32_t, 3>{0, 2, 1}},
                                             std::pair{3, std::array<std::uint32_t, 3>{0, 1, 2}}}) {
             std::memcpy(vertices->Lock(3 * sizeof(Vertex)), corners.data(), 3 * sizeof(Vertex));
             vertices->Unlock();
             std::memcpy(indices->Lock(3), order.data(), sizeof(order));
             indices->Unlock();
             vertices->Bind(0, sizeof(Vertex));
             indices->Bind();
             cell(column, 0);
             indices->Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 3, 1);
         }
         device.SetCullMode(0);
         device.SetViewport(Viewport(0, 0, kWidth, kHeight));
         device.DestroyDynamicVertexBuffer(vertices);
         device.DestroyDynamicIndexBuffer(indices);
         device.DestroyVertexDeclaration(declaration);
     }},
    {"CullingReadsTheBitsOfTheFrameDrawn",
     [](RenderDevice& device) {
         // Two frames of the same draws, a dynamic one and a strip, culled by mode 3 (which keeps
         // A C B, clockwise, and drops A B C): the first frame names the triangles A B C, the
         // second A C B. The second frame must read its own bits, not the first frame's.
         std::vector<Vertex> corners = {{-0.9f, -0.9f, 0.5f, 0, 0, 0xFFFF4040u}, {0.9f, -0.9f, 0.5f, 0, 0, 0xFFFF4040u},
                                        {0.0f, 0.9f, 0.5f, 0, 0, 0xFFFF4040u}};
         Mesh strip(device, corners, {0, 1, 2});
         RenderDynamicVertexBuffer* vertices = device.CreateDynamicVertexBuffer(3 * sizeof(Vertex));
         RenderDynamicIndexBuffer* indices = device.CreateDynamicIndexBuffer(3 * 4);
         RenderVertexDeclaration* declaration = device.CreateVertexDeclaration(kElements, 3);
         for (const auto& order : {std::array<std::uint32_t, 3>{0, 1, 2}, std::array<std::uint32_t, 3>{0, 2, 1}}) {
             Begin(device);
             device.SetCullMode(3);
             device.SetViewport(Viewport(0, 0, 64, kHeight));
             std::memcpy(vertices->Lock(3 * sizeof(Vertex)), corners.data(), 3 * sizeof(Vertex));
             vertices->Unlock();
             std::memcpy(indices->Lock(3), order.data(), sizeof(order));
             indices->Unlock();
             device.SetVertexDeclaration(declaration);
             vertices->Bind(0, sizeof(Vertex));
             indices->Bind();
             indices->Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 3, 1);
             const std::uint16_t named[] = {std::uint16_t(order[0]), std::uint16_t(order[1]), std::uint16_t(order[2])};
             std::memcpy(strip.Indices()->Lock(), named, sizeof(named));
             strip.Indices()->Unlock();
             device.SetViewport(Viewport(64, 0, 64, kHeight));
             strip.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 1);
             device.SetCullMode(0);
         }
         device.SetViewport(Viewport(0, 0, kWidth, kHeight));
         device.DestroyDynamicVertexBuffer(vertices);
         device.DestroyDynamicIndexBuffer(indices);
         device.DestroyVertexDeclaration(declaration);
     }},
    {"CullingReadsEveryPartOfALongDrawsBits",
     [](RenderDevice& device) {
         Begin(device);
         // A strip of more triangles than one write of the OpenGL device's ring of bits holds
         // (64 KB of them: 524,288 triangles), so that its bits go in two parts and the second
         // part starts the ring's storage again: 600,000 triangles of no area, then a strip over
         // 6 x 6 quads whose rows run right and left in turn, so that every other row faces the
         // other way. Mode 2 in the left half keeps one kind of row, mode 3 in the right the other.
         constexpr int kSide = 6;
         std::vector<Vertex> vertices;
         for (int y = 0; y <= kSide; ++y)
             for (int x = 0; x <= kSide; ++x)
                 vertices.push_back({-0.8f + 1.6f * float(x) / kSide, -0.8f + 1.6f * float(y) / kSide, 0.5f, 0, 0,
                                     y < 3 ? 0xFFFF8040u : 0xFF40A0FFu});
         const auto at = [](int x, int y) { return static_cast<std::uint16_t>(y * (kSide + 1) + x); };
         std::vector<std::uint16_t> indices(600000, at(0, 0));
         for (int y = 0; y < kSide; ++y) {
             if (y > 0) {
                 indices.push_back(indices.back());
                 indices.push_back(at(y % 2 == 0 ? 0 : kSide, y));
             }
             for (int k = 0; k <= kSide; ++k) {
                 const int x = y % 2 == 0 ? k : kSide - k;
                 indices.push_back(at(x, y));
                 indices.push_back(at(x, y + 1));
             }
         }
         Mesh mesh(device, vertices, indices);
         const auto triangles = static_cast<unsigned int>(indices.size() - 2);
         device.SetViewport(Viewport(0, 0, 64, kHeight));
         device.SetCullMode(2);
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, triangles);
         device.SetViewport(Viewport(64, 0, 64, kHeight));
         device.SetCullMode(3);
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, triangles);
         device.SetCullMode(0);
         device.SetViewport(Viewport(0, 0, kWidth, kHeight));
     }},
    {"CullingBuffersFilledOnAnotherThread",
     [](RenderDevice& device) {
         Begin(device);
         // A red triangle A C B (clockwise, kept by mode 3) beside a green one A B C (dropped),
         // their buffers made and filled on a loader thread, drawn culled from a whole triangle
         // (the bits kept with the buffer) and from within one (the bits made for the draw); then
         // filled again the other way round on another thread and drawn again below.
         std::vector<Vertex> vertices = {{-0.9f, -0.5f, 0.5f, 0, 0, 0xFFFF0000u}, {-0.1f, -0.5f, 0.5f, 0, 0, 0xFFFF0000u},
                                         {-0.5f, 0.5f, 0.5f, 0, 0, 0xFFFF0000u},  {0.1f, -0.5f, 0.5f, 0, 0, 0xFF00FF00u},
                                         {0.9f, -0.5f, 0.5f, 0, 0, 0xFF00FF00u},  {0.5f, 0.5f, 0.5f, 0, 0, 0xFF00FF00u}};
         const std::vector<std::uint16_t> lists[2] = {{0, 2, 1, 3, 4, 5}, {0, 1, 2, 3, 5, 4}};
         RenderVertexBuffer* vertexBuffer = nullptr;
         RenderIndexBuffer* whole = nullptr;
         RenderIndexBuffer* within = nullptr;
         const auto fill = [&](const std::vector<std::uint16_t>& list) {
             std::memcpy(whole->Lock(), list.data(), list.size() * 2);
             whole->Unlock();
             std::vector<std::uint16_t> shifted{9};
             shifted.insert(shifted.end(), list.begin(), list.end());
             std::memcpy(within->Lock(), shifted.data(), shifted.size() * 2);
             within->Unlock();
         };
         std::thread([&] {
             const auto bytes = static_cast<unsigned int>(vertices.size() * sizeof(Vertex));
             vertexBuffer = device.CreateVertexBuffer(RENDER_USAGE_STATIC, bytes);
             whole = device.CreateIndexBuffer(6, 2);
             within = device.CreateIndexBuffer(7, 2);
             std::memcpy(vertexBuffer->Lock(0, bytes, RENDER_LOCK_DISCARD), vertices.data(), bytes);
             vertexBuffer->Unlock();
             fill(lists[0]);
         }).join();
         RenderVertexDeclaration* declaration = device.CreateVertexDeclaration(kElements, 3);
         device.SetVertexDeclaration(declaration);
         device.SetVertexBuffer(0, vertexBuffer, 0, sizeof(Vertex));
         device.SetCullMode(3);
         for (int row = 0; row < 2; ++row) {
             if (row == 1)
                 std::thread([&] { fill(lists[1]); }).join();
             device.SetViewport(Viewport(0, row * 48, 64, 48));
             device.SetIndexBuffer(whole);
             device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 6, 2, 0);
             device.SetViewport(Viewport(64, row * 48, 64, 48));
             device.SetIndexBuffer(within);
             device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 1, 6, 2, 0);
         }
         device.SetCullMode(0);
         device.SetViewport(Viewport(0, 0, kWidth, kHeight));
         device.DestroyVertexDeclaration(declaration);
         device.DestroyVertexBuffer(vertexBuffer);
         device.DestroyIndexBuffer(whole);
         device.DestroyIndexBuffer(within);
     }},
    {"ViewportAndClippingRect",
     [](RenderDevice& device) {
         Begin(device);
         device.SetViewport(Viewport(16, 8, 96, 64));
         device.SetClearColor(Color(0.5f, 0.5f, 0.5f, 1));
         device.Clear(RENDER_CLEAR_COLOR);
         device.SetClippingRect(Rect(30, 20, 50, 30));
         device.RenderRect(Rect(0, 0, 128, 96), Color(0, 0, 1, 1), 0.5f);
         Mesh mesh(device, Quad(-1, -1, 1, 1, 0.5f, 0xFFFF00FFu), {0, 1, 2, 3});
         device.SetClippingRect(Rect(70, 40, 40, 40));
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
     }},
    {"AlphaTestAndWriteMasks",
     [](RenderDevice& device) {
         Begin(device);
         std::vector<Pixel> ramp(16 * 16);
         for (int i = 0; i < 16 * 16; ++i)
             ramp[std::size_t(i)] = Pixel(i % 16 * 17) << 24 | 0x00FFFFFFu;
         RenderTexture* texture = device.CreateTexture(16, 16, ramp.data(), 1, RENDER_USAGE_STATIC);
         device.SetTexture(0, texture);
         device.SetAlphaTestFunction(RENDER_TEST_GREATER);
         device.SetAlphaReference(0.5f);
         device.RenderTexturedRect(Rect(0, 0, 1, 1), Rect(4, 4, 64, 64), Color(1, 0, 0, 1), 0.5f);
         device.SetAlphaTestFunction(RENDER_TEST_ALWAYS);
         device.SetTexture(0, nullptr);
         device.SetColorWriteMode(RENDER_WRITE_DISABLED);
         device.RenderRect(Rect(70, 4, 50, 50), Color(1, 1, 1, 1), 0.0f);
         device.SetColorWriteMode(RENDER_WRITE_ENABLED);
         // The invisible rectangle still wrote depth: a farther one does not show through it.
         device.RenderRect(Rect(60, 30, 60, 50), Color(0, 1, 0, 1), 0.6f);
         device.DestroyTexture(texture);
     }},
    {"RenderTarget",
     [](RenderDevice& device) {
         Begin(device);
         RenderSurface* target = device.CreateTextureSurface(32, 32, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
         device.SetTargetSurface(0, target);
         device.SetClearColor(Color(1, 1, 0, 1));
         device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
         device.RenderRect(Rect(0, 0, 16, 8), Color(1, 0, 0, 1), 0.5f);
         Mesh mesh(device, Quad(0, 0, 1, 1, 0.5f, 0xFF0000FFu), {0, 1, 2, 3});
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.SetTargetSurface(0, nullptr);
         device.SetTexture(0, target->GetTexture());
         device.RenderTexturedRect(Rect(0, 0, 1, 1), Rect(16, 16, 64, 64), Color(1, 1, 1, 1), 0.5f);
         device.SetTexture(0, nullptr);
         device.DestroySurface(target);
     }},
    {"DynamicBuffers",
     [](RenderDevice& device) {
         Begin(device);
         RenderDynamicVertexBuffer* vertices = device.CreateDynamicVertexBuffer(64 * sizeof(Vertex));
         RenderDynamicIndexBuffer* indices = device.CreateDynamicIndexBuffer(64 * 4);
         RenderVertexDeclaration* declaration = device.CreateVertexDeclaration(kElements, 3);
         const auto quad = Quad(-0.8f, -0.8f, 0.2f, 0.2f, 0.5f, 0xFF40C040u);
         std::memcpy(vertices->Lock(4 * sizeof(Vertex)), quad.data(), 4 * sizeof(Vertex));
         vertices->Unlock();
         const std::uint32_t list[] = {0, 1, 2, 2, 1, 3};
         std::memcpy(indices->Lock(6), list, sizeof(list));
         indices->Unlock();
         device.SetVertexDeclaration(declaration);
         vertices->Bind(0, sizeof(Vertex));
         indices->Bind();
         indices->Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 4, 2);
         // The same buffers filled again: a line list.
         const Vertex line[] = {{-0.9f, 0.9f, 0.5f, 0, 0, 0xFFFFFFFFu}, {0.9f, 0.5f, 0.5f, 0, 0, 0xFFFFFFFFu}};
         std::memcpy(vertices->Lock(sizeof(line)), line, sizeof(line));
         vertices->Unlock();
         const std::uint32_t ends[] = {0, 1};
         std::memcpy(indices->Lock(2), ends, sizeof(ends));
         indices->Unlock();
         indices->Draw(RENDER_PRIMITIVE_LINE_LIST, 2, 1);
         device.DestroyDynamicVertexBuffer(vertices);
         device.DestroyDynamicIndexBuffer(indices);
         device.DestroyVertexDeclaration(declaration);
     }},
    {"PointLight",
     [](RenderDevice& device) {
         Begin(device);
         ShaderFileWriter::LitRegisters registers;
         registers.objectToScreen = 0;
         registers.lightColour = 4;
         registers.ambientColour = 5;
         registers.objectToWorld = 8;
         registers.lightPosition = 6;
         registers.lightRadius = 7;
         const auto code = ShaderFileWriter::LitSoftProgram(registers);
         RenderVertexShader* shader = device.CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
         const float values[] = {1, 0.9f, 0.6f, 1, 0.1f, 0.1f, 0.2f, 1, 0.2f, -0.1f, 0.5f, 1, 0.9f, 0, 0, 0};
         device.SetVertexShaderConstants(4, values, 4);
         device.SetVertexShaderConstants(8, kIdentity, 4);
         device.SetVertexShader(shader);
         Mesh mesh(device, Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 3});
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.SetVertexShader(nullptr);
         device.DestroyVertexShader(shader);
     }},
    {"ShadowMap",
     [](RenderDevice& device) {
         Begin(device);
         // A depth-only pass into a map, then a lit quad whose left half lies behind it.
         RenderSurface* map = device.CreateTextureSurface(32, 32, RENDER_TEXTURE_FORMAT_NONE, RENDER_TEXTURE_FORMAT_D24);
         device.SetTargetSurface(0, map);
         device.Clear(RENDER_CLEAR_DEPTH);
         Mesh blocker(device, Quad(-1, -1, 0, 1, 0.3f, 0xFFFFFFFFu), {0, 1, 2, 3});
         blocker.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.SetTargetSurface(0, nullptr);
         ShaderFileWriter::LitRegisters registers;
         registers.objectToScreen = 0;
         registers.lightColour = 4;
         registers.ambientColour = 5;
         registers.objectToWorld = 8;
         registers.worldToShadow = 12;
         registers.shadowStage = 1;
         const auto code = ShaderFileWriter::LitSoftProgram(registers);
         RenderVertexShader* shader = device.CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
         const float colours[] = {1, 1, 1, 1, 0.2f, 0.2f, 0.2f, 1};
         // World (x, y) -1..1 to map coordinates 0..1, rows from the top.
         const float toMap[16] = {0.5f, 0, 0, 0.5f, 0, -0.5f, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1};
         device.SetVertexShaderConstants(4, colours, 2);
         device.SetVertexShaderConstants(8, kIdentity, 4);
         device.SetVertexShaderConstants(12, toMap, 4);
         device.SetVertexShader(shader);
         device.SetTexture(1, map->GetDepthTexture());
         Mesh lit(device, Quad(-0.9f, -0.9f, 0.9f, 0.9f, 0.6f, 0xFFFF8040u), {0, 1, 2, 3});
         lit.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.SetTexture(1, nullptr);
         device.SetVertexShader(nullptr);
         device.DestroyVertexShader(shader);
         device.DestroySurface(map);
     }},
    {"Fog",
     [](RenderDevice& device) {
         Begin(device);
         ShaderFileWriter::FogRegisters registers;
         registers.objectToScreen = 0;
         registers.objectToWorld = 4;
         registers.cameraPosition = 8;
         registers.fogColour = 9;
         registers.depthFog = 10;
         registers.heightFog = 11;
         const auto code = ShaderFileWriter::FogSoftProgram(registers);
         RenderVertexShader* shader = device.CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
         const float values[] = {-1, 0, 0, 0, 0.8f, 0.8f, 0.9f, 1, 0.5f, 1.0f, 1.0f, 0, 0, 0.5f, 0.6f, 0};
         device.SetVertexShaderConstants(4, kIdentity, 4);
         device.SetVertexShaderConstants(8, values, 4);
         device.SetVertexShader(shader);
         device.SetFogMode(1);
         device.SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
         device.SetDestinationBlendFactor(RENDER_BLEND_INVERSE_SOURCE_ALPHA);
         Mesh mesh(device, Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 3});
         mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.SetFogMode(0);
         device.SetSourceBlendFactor(RENDER_BLEND_ONE);
         device.SetDestinationBlendFactor(RENDER_BLEND_ZERO);
         device.SetVertexShader(nullptr);
         device.DestroyVertexShader(shader);
     }},
    {"ClipPlaneAndDepthBias",
     [](RenderDevice& device) {
         Begin(device);
         Mesh back(device, Quad(-0.8f, -0.8f, 0.8f, 0.8f, 0.5f, 0xFF2040FFu), {0, 1, 2, 3});
         back.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         // The same depth again, biased away: hidden behind the first.
         device.SetDepthBias(16);
         Mesh same(device, Quad(-0.4f, -0.4f, 0.4f, 0.4f, 0.5f, 0xFFFF2020u), {0, 1, 2, 3});
         same.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.SetDepthBias(0);
         // A plane keeping x + y >= 0 of a nearer quad.
         device.SetClippingPlane(0, Plane(Vec3(1, 1, 0), 0));
         Mesh cut(device, Quad(-0.6f, -0.6f, 0.6f, 0.6f, 0.2f, 0xFF20FF20u), {0, 1, 2, 3});
         cut.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
         device.ClearClippingPlane(0);
     }},
    {"NoisePrograms",
     [](RenderDevice& device) {
         Begin(device);
         // Four gradients blended in two pairs on the left half, their sum's normals on the right.
         std::vector<Pixel> ramps[4];
         for (int k = 0; k < 4; ++k) {
             ramps[k].resize(16 * 16);
             for (int i = 0; i < 16 * 16; ++i) {
                 const int value = k % 2 == 0 ? i % 16 * 17 : i / 16 * 17;
                 ramps[k][std::size_t(i)] = 0xFF000000u | Pixel(value >> k / 2) << 16 | 0x2040u;
             }
         }
         RenderTexture* textures[4];
         for (int k = 0; k < 4; ++k) {
             textures[k] = device.CreateTexture(16, 16, ramps[k].data(), 1, RENDER_USAGE_STATIC);
             device.SetTexture(k, textures[k]);
         }
         const auto sum = ShaderFileWriter::NoiseSumSoftProgram(0, 1, 2, {{0, 0, 0}, {1, 1, 1}});
         const auto normals = ShaderFileWriter::NoiseNormalSoftProgram(3, 4);
         RenderPixelShader* sumShader = device.CreatePixelShader(sum.data(), static_cast<unsigned int>(sum.size()));
         RenderPixelShader* normalShader =
             device.CreatePixelShader(normals.data(), static_cast<unsigned int>(normals.size()));
         const float constants[] = {0.25f, 0.75f, 0, 0, 0.6f, 0.4f, 0, 0, 1, 2, 0, 0, 1.0f / 16, 0, 0, 0, 4, 0, 0, 0};
         device.SetPixelShaderConstants(0, constants, 5);
         Mesh left(device, Quad(-1, -1, 0, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 2, 1, 3});
         device.SetPixelShader(sumShader);
         left.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
         device.SetPixelShader(normalShader);
         Mesh right(device, Quad(0, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 2, 1, 3});
         right.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
         device.SetPixelShader(nullptr);
         for (int k = 0; k < 4; ++k) {
             device.SetTexture(k, nullptr);
             device.DestroyTexture(textures[k]);
         }
         device.DestroyPixelShader(sumShader);
         device.DestroyPixelShader(normalShader);
     }},
    {"ParticleQuads",
     [](RenderDevice& device) {
         Begin(device);
         // A camera turned 30 degrees about y, three units back, in perspective: the quads must
         // face it, not the axes.
         const float c = std::cos(0.5236f), s = std::sin(0.5236f);
         const float view[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 3, 0, 0, 0, 1};
         const float projection[16] = {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, 1.0101f, -0.10101f, 0, 0, 1, 0};
         device.SetVertexShaderConstants(0, Multiply(projection, view).data(), 4);
         struct ParticleVertex {
             float centre[3], corner[2], axis[4], transform[4], colour[4];
         };
         // Centre, axis and stretch, rotation, size, speed, colour.
         const struct {
             float centre[3], axis[4], rotation, size, speed, colour[4];
         } particles[] = {
             {{-0.8f, 0.4f, 0}, {0, 1, 0, 0}, 0.0f, 0.5f, 0, {1, 0.2f, 0.1f, 1}},
             {{0.6f, 0.5f, 0.3f}, {0, 1, 0, 0}, 0.7f, 0.6f, 0, {0.2f, 1, 0.3f, 0.8f}},
             {{0, -0.3f, -0.2f}, {1, 1, 0, 0.2f}, 0, 0.3f, 3, {0.3f, 0.4f, 1, 1}},
             {{-0.2f, 0, 0.5f}, {0, 0, 1, 0}, 2.0f, 0.4f, 0, {1.5f, 1, -0.5f, 0.6f}},
         };
         std::vector<ParticleVertex> vertices;
         std::vector<std::uint16_t> indices;
         const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
         for (const auto& particle : particles) {
             const auto first = static_cast<std::uint16_t>(vertices.size());
             for (const auto& corner : corners) {
                 ParticleVertex vertex{};
                 std::copy_n(particle.centre, 3, vertex.centre);
                 std::copy_n(corner, 2, vertex.corner);
                 std::copy_n(particle.axis, 4, vertex.axis);
                 vertex.transform[0] = particle.rotation;
                 vertex.transform[1] = particle.size;
                 vertex.transform[2] = particle.speed;
                 std::copy_n(particle.colour, 4, vertex.colour);
                 vertices.push_back(vertex);
             }
             for (const int i : {2, 1, 0, 0, 3, 2})
                 indices.push_back(static_cast<std::uint16_t>(first + i));
         }
         const VertexElement elements[] = {{0, 0, 2}, {0, 4, 1}, {0, 7, 3}, {0, 8, 3}, {0, 14, 3}};
         const auto bytes = static_cast<unsigned int>(vertices.size() * sizeof(ParticleVertex));
         RenderVertexBuffer* vertexBuffer = device.CreateVertexBuffer(RENDER_USAGE_STATIC, bytes);
         RenderIndexBuffer* indexBuffer = device.CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
         RenderVertexDeclaration* declaration = device.CreateVertexDeclaration(elements, 5);
         std::memcpy(vertexBuffer->Lock(0, bytes, RENDER_LOCK_DISCARD), vertices.data(), bytes);
         vertexBuffer->Unlock();
         std::memcpy(indexBuffer->Lock(), indices.data(), indices.size() * 2);
         indexBuffer->Unlock();
         const auto pixels = Checker(8, 0xFFFFFFFFu, 0x80808080u);
         RenderTexture* texture = device.CreateTexture(8, 8, pixels.data(), 1, RENDER_USAGE_STATIC);
         const auto code = ShaderFileWriter::ParticleSoftProgram(0);
         RenderVertexShader* shader = device.CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
         device.SetVertexShader(shader);
         device.SetTexture(0, texture);
         device.SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
         device.SetDestinationBlendFactor(RENDER_BLEND_ONE);
         device.SetDepthWriteMode(RENDER_WRITE_DISABLED);
         device.SetVertexDeclaration(declaration);
         device.SetVertexBuffer(0, vertexBuffer, 0, sizeof(ParticleVertex));
         device.SetIndexBuffer(indexBuffer);
         device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 0, std::size(particles) * 2, 0);
         device.SetDepthWriteMode(RENDER_WRITE_ENABLED);
         device.SetSourceBlendFactor(RENDER_BLEND_ONE);
         device.SetDestinationBlendFactor(RENDER_BLEND_ZERO);
         device.SetTexture(0, nullptr);
         device.SetVertexShader(nullptr);
         device.DestroyVertexShader(shader);
         device.DestroyTexture(texture);
         device.DestroyVertexBuffer(vertexBuffer);
         device.DestroyIndexBuffer(indexBuffer);
         device.DestroyVertexDeclaration(declaration);
     }},
    {"Text",
     [](RenderDevice& device) {
         Begin(device);
         RenderFont* font = device.CreateFont("Default", nullptr, 0);
         font->Begin();
         font->DrawA("Hello, GL", 9, Vec2(4, 10), 16, RENDER_FONT_STANDARD, RenderFont::DRAW, 0xFFFFFF00u);
         font->DrawA("bold", 4, Vec2(4, 40), 24, RENDER_FONT_BOLD, RenderFont::DRAW, 0xFF00FFFFu);
         font->End();
         device.DestroyFont(font);
     }},
};

class ScreenshotTest : public testing::TestWithParam<Scene> {};

TEST_P(ScreenshotTest, AgreesWithSoftware)
{
    BackEndDevice soft(TestSupport::kSoftBackEnd, kWidth, kHeight);
    BackEndDevice gl(TestSupport::kGLBackEnd, kWidth, kHeight);
    ASSERT_TRUE(soft.IsReady());
    ASSERT_TRUE(gl.IsReady()) << "the OpenGL back end needs an OpenGL 3.3 core context (Mesa's llvmpipe will do)";
    GetParam().draw(*soft.Device());
    GetParam().draw(*gl.Device());
    const auto expected = soft.Screenshot();
    const auto actual = gl.Screenshot();
    ASSERT_EQ(expected.size(), std::size_t(kWidth * kHeight));
    const auto difference = TestSupport::CompareScreenshots(expected, actual, kChannelTolerance);
    EXPECT_LE(difference.differing, kMaxDifferingPixels) << "largest channel difference " << difference.largest;
    // The scene drew something: not every pixel is the clear colour.
    EXPECT_NE(std::count(actual.begin(), actual.end(), actual.front()), static_cast<long>(actual.size()));
}

INSTANTIATE_TEST_SUITE_P(GLRender, ScreenshotTest, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// A floor at y = -1 from z = 2 to 15 drawn with a constant depth bias over a strip 0.01 below it,
// seen in perspective from the origin: the bias moves the floor back by bias / 65536 of the depth
// range, and the two surfaces' depths at a pixel differ by about K / z, so the strip shows
// through from z = K x 65536 / bias on. That point must be the same on both back ends: a bias
// is the same share of the depth range whatever precision the driver's depth steps have.
TEST(GLRenderDepthBias, TheStripShowsThroughTheBiasedFloorFromTheSameDistanceOnBothBackEnds)
{
    constexpr int kSide = 240;
    constexpr float kScale = 4.0f; // a narrow view, so that each row spans little depth
    constexpr float kNear = 1.0f;
    constexpr float kFar = 100.0f;
    constexpr float kDrop = 0.01f;
    constexpr std::uint32_t kFloor = 0xFF40C040u;
    constexpr std::uint32_t kStrip = 0xFFFF2020u;
    const float q = kFar / (kFar - kNear);
    // Row-major, column vectors: clip z = q (z - near), w = z, so depth = q (1 - near / z).
    const float projection[16] = {kScale, 0, 0, 0, 0, kScale, 0, 0, 0, 0, q, -q * kNear, 0, 0, 1, 0};
    // The strip under the floor's pixel at distance z lies at z (1 + drop); its depth is smaller
    // by q near (1 / z - 1 / (z (1 + drop))) = K / z.
    const float k = q * kNear * (1.0f - 1.0f / (1.0f + kDrop));
    const auto plane = [](float y, float z0, float z1, std::uint32_t colour) {
        return std::vector<Vertex>{{-1, y, z0, 0, 0, colour}, {1, y, z0, 0, 0, colour},
                                   {-1, y, z1, 0, 0, colour}, {1, y, z1, 0, 0, colour}};
    };
    const struct {
        unsigned int bias;
        float showsFrom; // the distance from which the strip shows; past the floor's end: nowhere
    } kCases[] = {{32, k * 65536.0f / 32.0f}, {96, k * 65536.0f / 96.0f}};
    for (const char* backEnd : {TestSupport::kSoftBackEnd, TestSupport::kGLBackEnd}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(backEnd) + " bias " + std::to_string(c.bias));
            BackEndDevice device(backEnd, kSide, kSide);
            ASSERT_TRUE(device.IsReady());
            RenderDevice& d = *device.Device();
            Begin(d);
            d.SetVertexShaderConstants(0, projection, 4);
            Mesh strip(d, plane(-1.0f - kDrop, 2.0f, 15.0f * (1.0f + kDrop), kStrip), {0, 1, 2, 3});
            strip.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
            d.SetDepthBias(c.bias);
            Mesh floor(d, plane(-1.0f, 2.0f, 15.0f, kFloor), {0, 1, 2, 3});
            floor.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
            d.SetDepthBias(0);
            const auto pixels = device.Screenshot();
            ASSERT_EQ(pixels.size(), std::size_t(kSide * kSide));
            // Down the middle column from the horizon: the nearest row where the strip shows.
            int floorRows = 0;
            int nearestStripRow = -1;
            for (int row = 0; row < kSide; ++row) {
                const Pixel pixel = pixels[std::size_t(row) * kSide + kSide / 2];
                floorRows += pixel == kFloor;
                if (pixel == kStrip)
                    nearestStripRow = row;
            }
            EXPECT_GT(floorRows, 40) << "the floor is drawn";
            if (c.showsFrom > 15.0f) {
                EXPECT_EQ(nearestStripRow, -1) << "the strip shows nowhere";
                continue;
            }
            ASSERT_GE(nearestStripRow, 0) << "the strip shows";
            const float ndcY = 1.0f - 2.0f * (static_cast<float>(nearestStripRow) + 0.5f) / kSide;
            const float distance = kScale / -ndcY;
            EXPECT_NEAR(distance, c.showsFrom, 0.3f);
        }
    }
}

// Wireframe lines light the same pixels on both back ends: edges on whole pixel coordinates (a
// line exactly between two columns or rows, such as the centre line of an even-sized screen) and
// edges between arbitrary points, each triangle traced with its three edges.
TEST(GLRenderWireframe, LinesLightTheSamePixelsOnBothBackEnds)
{
    constexpr int kW = 320;
    constexpr int kH = 240;
    const auto clipX = [](float x) { return x / kW * 2.0f - 1.0f; };
    const auto clipY = [](float y) { return 1.0f - y / kH * 2.0f; };
    std::vector<Vertex> vertices;
    const auto add = [&](float x, float y) { vertices.push_back({clipX(x), clipY(y), 0.5f, 0, 0, 0xFFFFFFFFu}); };
    // A fan of triangles around the screen's centre, corners on whole coordinates.
    const float ring[][2] = {{160, 20}, {300, 20}, {300, 120}, {300, 220}, {160, 220}, {20, 220}, {20, 120}, {20, 20}};
    for (int k = 0; k < 8; ++k) {
        add(160, 120);
        add(ring[k][0], ring[k][1]);
        add(ring[(k + 1) % 8][0], ring[(k + 1) % 8][1]);
    }
    // Triangles between arbitrary points.
    std::uint32_t seed = 12345;
    const auto next = [&seed](float limit) {
        seed = seed * 1664525u + 1013904223u;
        return 2.0f + static_cast<float>(seed >> 8) / static_cast<float>(1 << 24) * (limit - 4.0f);
    };
    for (int k = 0; k < 60; ++k)
        for (int corner = 0; corner < 3; ++corner)
            add(next(kW), next(kH));
    std::vector<std::uint16_t> indices(vertices.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint16_t>(i);

    std::vector<Pixel> frames[2];
    const char* backEnds[2] = {TestSupport::kSoftBackEnd, TestSupport::kGLBackEnd};
    for (int b = 0; b < 2; ++b) {
        BackEndDevice device(backEnds[b], kW, kH);
        ASSERT_TRUE(device.IsReady());
        Begin(*device.Device(), Color(0, 0, 0, 1));
        device.Device()->EnableWireframe(true);
        Mesh mesh(*device.Device(), vertices, indices);
        mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, static_cast<unsigned int>(indices.size() / 3));
        frames[b] = device.Screenshot();
        ASSERT_EQ(frames[b].size(), std::size_t(kW * kH));
    }
    int lit = 0, differing = 0;
    for (std::size_t i = 0; i < frames[0].size(); ++i) {
        const bool soft = frames[0][i] != 0xFF000000u;
        const bool gl = frames[1][i] != 0xFF000000u;
        lit += gl;
        differing += soft != gl;
    }
    EXPECT_GT(lit, 3000);
    // Two rasterisers may still part on an edge through a pixel's exact centre or corner.
    EXPECT_LE(differing, lit / 200) << "of " << lit << " pixels lit";
}

// A surface lit in passes, as the lighting draws it: a first pass through one program form writes
// the depth, a further pass through another (the sun's, with its world and shadow points) adds a
// quarter of white where the depth test (less or equal) meets that depth, writing none. Each pass
// culls as the case says, as two styles of one shader may. The surface is a wavy sheet turned in
// perspective, inside the view (the software back end cuts what crosses its edges into new
// triangles, which would not match from pass to pass): each triangle once, turned towards the eye
// or away from it, as one strip, or both ways round, as a mesh seen from both sides has it; the
// list's triangles name their corners from each corner in turn, so that some name them in
// ascending order and others not, either way round. On both back ends, every pixel the sheet covers
// gets the further pass from each face that both passes draw there, and the culling keeps the
// faces by the way round they were given: what a pass keeps covers the pixels of the whole sheet,
// or none.
enum class Sheet {
    BothWays, // each triangle twice, once each way round
    Towards,  // each triangle once, turned towards the eye (kept by cull mode 3)
    Away,     // each triangle once, turned away from the eye (kept by cull mode 2)
    Strip,    // one strip cut as the list is, turned away, its rows joined by triangles of no area
};

struct PassCase {
    const char* name;
    Sheet sheet;
    bool skinned;
    bool dynamic;         // through the dynamic buffers rather than static ones
    unsigned int lead;    // static buffers: the indices before the sheet's, where the draw starts
    int baseVertex;       // static buffers: the vertices before the sheet's
    unsigned int cull[2]; // the cull mode of the first and of the further pass
    Pixel expected;       // every covered pixel
};

void PrintTo(const PassCase& c, std::ostream* out)
{
    *out << c.name;
}

// The sheet's indices, counted from its first vertex, and how many triangles they make.
std::vector<std::uint32_t> SheetIndices(Sheet sheet, int steps, RenderPrimitiveType& type, unsigned int& triangles)
{
    const auto at = [steps](int i, int j) { return static_cast<std::uint32_t>(j * (steps + 1) + i); };
    std::vector<std::uint32_t> indices;
    if (sheet == Sheet::Strip) {
        for (int j = 0; j < steps; ++j) {
            if (j > 0) {
                indices.push_back(indices.back());
                indices.push_back(at(0, j));
            }
            for (int i = 0; i <= steps; ++i) {
                indices.push_back(at(i, j));
                indices.push_back(at(i, j + 1));
            }
        }
        type = RENDER_PRIMITIVE_TRIANGLE_STRIP;
        triangles = static_cast<unsigned int>(indices.size() - 2);
        return indices;
    }
    std::vector<std::array<std::uint32_t, 3>> faces;
    for (int j = 0; j < steps; ++j) {
        for (int i = 0; i < steps; ++i) {
            const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            if (sheet != Sheet::Away)
                faces.insert(faces.end(), {{a, b, c}, {c, b, d}});
            if (sheet != Sheet::Towards)
                faces.insert(faces.end(), {{a, c, b}, {c, d, b}});
        }
    }
    // A face and its twin start from the same corner, so that the software back end, whose depths
    // follow the first corner, draws them at one depth.
    const std::size_t turns = sheet == Sheet::BothWays ? 1 : 3;
    for (std::size_t k = 0; k < faces.size(); ++k)
        for (std::size_t corner = 0; corner < 3; ++corner)
            indices.push_back(faces[k][(corner + k % turns) % 3]);
    type = RENDER_PRIMITIVE_TRIANGLE_LIST;
    triangles = static_cast<unsigned int>(faces.size());
    return indices;
}

class PassesTest : public testing::TestWithParam<PassCase> {};

TEST_P(PassesTest, EveryPixelOfTheSurfaceGetsTheFurtherPassFromEachFaceThatDrewIt)
{
    constexpr int kW = 240;
    constexpr int kH = 180;
    constexpr int kSteps = 16;
    constexpr Pixel kClearBlue = 0xFF0000FFu;
    const PassCase& param = GetParam();
    // A vertex with its bones: the three palette slots' weights vary across the sheet.
    struct BonedVertex {
        float x, y, z;
        float weights[4];
        std::uint8_t bones[4];
        std::uint32_t colour;
    };
    const VertexElement elements[] = {{0, 0, 2}, {0, 5, 3}, {0, 6, 4}, {0, 14, 4}};
    // The static buffers hold other vertices and indices before the sheet's.
    std::vector<BonedVertex> vertices(std::size_t(param.baseVertex), {5, 5, 5, {1, 0, 0, 0}, {0, 0, 0, 0}, 0xFFFF0000u});
    for (int j = 0; j <= kSteps; ++j) {
        for (int i = 0; i <= kSteps; ++i) {
            const float x = -1.0f + 2.0f * static_cast<float>(i) / kSteps;
            const float z = -1.0f + 2.0f * static_cast<float>(j) / kSteps;
            const float w = 0.5f + 0.5f * std::sin(2.3f * x);
            vertices.push_back({x, 0.3f * std::sin(3.1f * x + 1.7f * z), z, {w, 0.7f * (1 - w), 0.3f * (1 - w), 0},
                                {0, 1, 2, 0}, 0xFFFFFFFFu});
        }
    }
    RenderPrimitiveType type = RENDER_PRIMITIVE_TRIANGLE_LIST;
    unsigned int triangles = 0;
    std::vector<std::uint32_t> indices = SheetIndices(param.sheet, kSteps, type, triangles);
    indices.insert(indices.begin(), param.lead, 0u);
    // Turned about y and tipped about x, 2.8 in front of the eye, in perspective (depth 0 at 0.5,
    // 1 at 20); the palette moves, turns and tilts the sheet's parts.
    const float c = std::cos(0.61f), s = std::sin(0.61f), ct = std::cos(0.47f), st = std::sin(0.47f);
    const float world[16] = {c, 0, s, 0.13f, st * s, ct, -st * c, -0.21f, -ct * s, st, ct * c, 2.8f, 0, 0, 0, 1};
    const float q = 20.0f / 19.5f;
    const float projection[16] = {1.3f, 0, 0, 0, 0, 1.7f, 0, 0, 0, 0, q, -q * 0.5f, 0, 0, 1, 0};
    const std::array<float, 16> toScreen = Multiply(projection, world);
    const float cb = std::cos(0.3f), sb = std::sin(0.3f);
    const float palette[36] = {1,  0,   0, 0.1f, 0,   1, 0, 0.05f, 0,   0, 1,  0,
                               cb, -sb, 0, 0,    sb,  cb, 0, 0.2f, 0,   0, 1,  0.1f,
                               cb, 0,   sb, 0,   0,   1, 0, 0,     -sb, 0, cb, -0.1f};
    // Registers: object to screen 0-3, object to world 4-7, world to shadow 8-11, the light 12,
    // the ambient 13 (black: the first pass draws black), the palette from 20.
    const float colours[8] = {0.25f, 0.25f, 0.25f, 1, 0, 0, 0, 1};
    ShaderFileWriter::LitRegisters sun;
    sun.objectToScreen = 0;
    sun.lightColour = 12;
    sun.objectToWorld = 4;
    sun.worldToShadow = 8;
    sun.shadowStage = 1;
    auto first = ShaderFileWriter::SoftProgram(0, 13);
    auto further = ShaderFileWriter::LitSoftProgram(sun);
    if (param.skinned) {
        first = ShaderFileWriter::SkinnedSoftProgram(20, 3, first);
        further = ShaderFileWriter::SkinnedSoftProgram(20, 3, further);
    }

    for (const char* backEnd : {TestSupport::kSoftBackEnd, TestSupport::kGLBackEnd}) {
        SCOPED_TRACE(backEnd);
        BackEndDevice device(backEnd, kW, kH);
        ASSERT_TRUE(device.IsReady());
        RenderDevice& d = *device.Device();
        Begin(d, Color(0, 0, 1, 1));
        d.SetVertexShaderConstants(0, toScreen.data(), 4);
        d.SetVertexShaderConstants(4, world, 4);
        d.SetVertexShaderConstants(8, kIdentity, 4);
        d.SetVertexShaderConstants(12, colours, 2);
        d.SetVertexShaderConstants(20, palette, 9);
        RenderVertexShader* passes[2] = {
            d.CreateVertexShader(first.data(), static_cast<unsigned int>(first.size())),
            d.CreateVertexShader(further.data(), static_cast<unsigned int>(further.size()))};
        RenderVertexDeclaration* declaration = d.CreateVertexDeclaration(elements, 4);
        d.SetVertexDeclaration(declaration);
        const auto bytes = static_cast<unsigned int>(vertices.size() * sizeof(BonedVertex));
        RenderVertexBuffer* staticVertices = nullptr;
        RenderIndexBuffer* staticIndices = nullptr;
        RenderDynamicVertexBuffer* dynamicVertices = nullptr;
        RenderDynamicIndexBuffer* dynamicIndices = nullptr;
        if (param.dynamic) {
            dynamicVertices = d.CreateDynamicVertexBuffer(bytes);
            dynamicIndices = d.CreateDynamicIndexBuffer(static_cast<unsigned int>(indices.size() * sizeof(std::uint32_t)));
            ASSERT_NE(dynamicVertices, nullptr);
            ASSERT_NE(dynamicIndices, nullptr);
        } else {
            staticVertices = d.CreateVertexBuffer(RENDER_USAGE_STATIC, bytes);
            staticIndices = d.CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
            std::memcpy(staticVertices->Lock(0, bytes, RENDER_LOCK_DISCARD), vertices.data(), bytes);
            staticVertices->Unlock();
            std::uint16_t* narrow = staticIndices->Lock();
            std::copy(indices.begin(), indices.end(), narrow);
            staticIndices->Unlock();
        }
        const auto draw = [&](RenderVertexShader* pass, unsigned int cull) {
            d.SetVertexShader(pass);
            d.SetCullMode(cull);
            if (dynamicVertices == nullptr) {
                d.SetVertexBuffer(0, staticVertices, 0, sizeof(BonedVertex));
                d.SetIndexBuffer(staticIndices);
                d.DrawIndexedPrimitive(type, param.lead, 0, triangles, param.baseVertex);
                return;
            }
            std::memcpy(dynamicVertices->Lock(bytes), vertices.data(), bytes);
            dynamicVertices->Unlock();
            std::memcpy(dynamicIndices->Lock(static_cast<unsigned int>(indices.size())), indices.data(),
                        indices.size() * sizeof(std::uint32_t));
            dynamicIndices->Unlock();
            dynamicVertices->Bind(0, sizeof(BonedVertex));
            dynamicIndices->Bind();
            dynamicIndices->Draw(type, static_cast<unsigned int>(vertices.size()), triangles);
        };
        // The pixels of the whole sheet: drawn once, culling nothing.
        draw(passes[0], 0);
        const std::vector<Pixel> whole = device.Screenshot();
        ASSERT_EQ(whole.size(), std::size_t(kW * kH));
        d.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);

        draw(passes[0], param.cull[0]);
        d.SetSourceBlendFactor(RENDER_BLEND_ONE);
        d.SetDestinationBlendFactor(RENDER_BLEND_ONE);
        d.SetDepthWriteMode(RENDER_WRITE_DISABLED);
        draw(passes[1], param.cull[1]);
        d.SetDepthWriteMode(RENDER_WRITE_ENABLED);
        d.SetSourceBlendFactor(RENDER_BLEND_ONE);
        d.SetDestinationBlendFactor(RENDER_BLEND_ZERO);
        d.SetCullMode(0);
        d.SetVertexShader(nullptr);
        for (RenderVertexShader*& pass : passes)
            d.DestroyVertexShader(pass);
        d.DestroyVertexDeclaration(declaration);
        if (staticVertices != nullptr) {
            d.DestroyVertexBuffer(staticVertices);
            d.DestroyIndexBuffer(staticIndices);
        } else {
            d.DestroyDynamicVertexBuffer(dynamicVertices);
            d.DestroyDynamicIndexBuffer(dynamicIndices);
        }

        const std::vector<Pixel> pixels = device.Screenshot();
        ASSERT_EQ(pixels.size(), std::size_t(kW * kH));
        const auto covered = std::count_if(pixels.begin(), pixels.end(), [&](Pixel p) { return p != kClearBlue; });
        EXPECT_GT(covered, kW * kH / 8) << "the sheet is drawn";
        int onBorder = 0;
        int coverageApart = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const std::size_t i = std::size_t(y) * kW + std::size_t(x);
                const bool border = x == 0 || y == 0 || x == kW - 1 || y == kH - 1;
                onBorder += border && pixels[i] != kClearBlue;
                coverageApart += (pixels[i] != kClearBlue) != (whole[i] != kClearBlue);
            }
        }
        ASSERT_EQ(onBorder, 0) << "the sheet stays inside the view";
        EXPECT_EQ(coverageApart, 0) << "pixels covered by the passes but not by the whole sheet, or the other way";
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), param.expected), covered)
            << std::count(pixels.begin(), pixels.end(), 0xFF808080u) << " pixels lit by two faces, "
            << std::count(pixels.begin(), pixels.end(), 0xFF404040u) << " by one, "
            << std::count(pixels.begin(), pixels.end(), 0xFF000000u) << " by none, of " << covered;
    }
}

constexpr Pixel kTwice = 0xFF808080u; // both faces of a pair took the further pass
constexpr Pixel kOnce = 0xFF404040u;  // one face took it
constexpr Pixel kNone = 0xFF000000u;  // the further pass culled every face

const PassCase kPassCases[] = {
    {"StaticList", Sheet::BothWays, false, false, 0, 0, {0, 0}, kTwice},
    {"SkinnedStaticList", Sheet::BothWays, true, false, 0, 0, {0, 0}, kTwice},
    {"DynamicList", Sheet::BothWays, false, true, 0, 0, {0, 0}, kTwice},
    {"SkinnedDynamicList", Sheet::BothWays, true, true, 0, 0, {0, 0}, kTwice},
    {"CullingOneWay", Sheet::BothWays, false, false, 0, 0, {3, 3}, kOnce},
    {"CullingTheOtherWay", Sheet::BothWays, true, true, 0, 0, {2, 2}, kOnce},
    {"BothWaysCullingFirst", Sheet::BothWays, false, false, 0, 0, {3, 0}, kTwice},
    {"BothWaysCullingFurther", Sheet::BothWays, false, true, 0, 0, {0, 2}, kOnce},
    // One side, culled in one pass or both or neither.
    {"OneSided", Sheet::Towards, false, false, 0, 0, {0, 0}, kOnce},
    {"OneSidedCulling", Sheet::Towards, false, false, 0, 0, {3, 3}, kOnce},
    {"OneSidedCullingFirst", Sheet::Towards, false, false, 0, 0, {3, 0}, kOnce},
    {"OneSidedCullingFurther", Sheet::Towards, false, false, 0, 0, {0, 3}, kOnce},
    {"SkinnedOneSidedCullingFirst", Sheet::Towards, true, false, 0, 0, {3, 0}, kOnce},
    {"DynamicOneSidedCulling", Sheet::Towards, false, true, 0, 0, {3, 3}, kOnce},
    {"DynamicOneSidedCullingFirst", Sheet::Towards, false, true, 0, 0, {3, 0}, kOnce},
    {"DynamicOneSidedCullingFurther", Sheet::Towards, false, true, 0, 0, {0, 3}, kOnce},
    {"TurnedAwayCulling", Sheet::Away, false, false, 0, 0, {2, 2}, kOnce},
    {"TurnedAwayCullingFirst", Sheet::Away, false, false, 0, 0, {2, 0}, kOnce},
    {"TurnedAwayCullingFurther", Sheet::Away, false, false, 0, 0, {0, 2}, kOnce},
    {"DynamicTurnedAwayCullingFirst", Sheet::Away, false, true, 0, 0, {2, 0}, kOnce},
    {"DynamicTurnedAwayCullingFurther", Sheet::Away, false, true, 0, 0, {0, 2}, kOnce},
    // The further pass culls the side the sheet turns to the eye.
    {"OneSidedFurtherPassCullsIt", Sheet::Towards, false, false, 0, 0, {0, 2}, kNone},
    {"DynamicTurnedAwayFurtherPassCullsIt", Sheet::Away, false, true, 0, 0, {0, 3}, kNone},
    // Drawn from within the buffers: from a whole triangle on, from within one, with a base vertex.
    {"OneSidedFromTheThirdTriangleCullingFirst", Sheet::Towards, false, false, 6, 5, {3, 0}, kOnce},
    {"OneSidedFromTheThirdTriangleCullingFurther", Sheet::Towards, false, false, 6, 5, {0, 3}, kOnce},
    {"OneSidedFromWithinATriangleCullingFirst", Sheet::Towards, false, false, 4, 0, {3, 0}, kOnce},
    {"OneSidedFromWithinATriangleCullingFurther", Sheet::Towards, false, false, 4, 3, {0, 3}, kOnce},
    // A strip, whose every other triangle names its corners the other way round.
    {"Strip", Sheet::Strip, false, false, 0, 0, {0, 0}, kOnce},
    {"StripCulling", Sheet::Strip, false, false, 0, 0, {2, 2}, kOnce},
    {"StripCullingFirst", Sheet::Strip, false, false, 0, 0, {2, 0}, kOnce},
    {"StripCullingFurther", Sheet::Strip, false, false, 0, 0, {0, 2}, kOnce},
    {"StripFromAnOddIndexCullingFirst", Sheet::Strip, false, false, 3, 7, {2, 0}, kOnce},
    {"StripFromAnOddIndexFurtherPassCullsIt", Sheet::Strip, false, false, 3, 7, {0, 3}, kNone},
    {"DynamicStripCullingFirst", Sheet::Strip, false, true, 0, 0, {2, 0}, kOnce},
    {"DynamicStripCullingFurther", Sheet::Strip, false, true, 0, 0, {0, 2}, kOnce},
};

INSTANTIATE_TEST_SUITE_P(GLRenderPasses, PassesTest, testing::ValuesIn(kPassCases),
                         [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// --- Buffers filled again between draws ---

// How a case fills its vertex buffer again: not at all, locked whole, locked whole with discard,
// or over the left quad's vertices alone with discard or without.
enum class Refill { None, Whole, Discard, LeftWithDiscard, Left };
// The thread that fills the buffers again: a loader thread, the drawing thread, or each in turn.
enum class Filler { Loader, Drawing, Alternating };
// When a frame fills them: before its draw; between a draw in the upper half and one in the lower,
// so that the first is still queued when the fill lands and must read what it was made with; or
// after the frame has ended and before it is read back, which the frame must not show.
enum class FillTime { BeforeTheDraw, BetweenTheDraws, AfterTheFrame };

struct RefillCase {
    const char* name;
    Refill vertices;
    bool indices; // the index buffer is filled again as well
    unsigned int cull;
    Filler filler;
    FillTime time;
};

void PrintTo(const RefillCase& c, std::ostream* out)
{
    *out << c.name;
}

// Two quads, left and right, whose colours tell the fills apart; the indices of fill 0 name the
// left quad, those of fill 1 the right one, each with one triangle named the other way round (a
// different one in each fill, so that a culled draw keeps another triangle and reads other bits).
std::vector<Vertex> RefillVertices(int fill)
{
    const std::uint32_t left[2] = {0xFFFF0000u, 0xFF00FF00u};
    const std::uint32_t right[2] = {0xFF0000FFu, 0xFFFFFF00u};
    std::vector<Vertex> vertices = Quad(-0.9f, -0.8f, -0.1f, 0.8f, 0.5f, left[fill]);
    const std::vector<Vertex> second = Quad(0.1f, -0.8f, 0.9f, 0.8f, 0.5f, right[fill]);
    vertices.insert(vertices.end(), second.begin(), second.end());
    return vertices;
}

std::vector<std::uint16_t> RefillIndices(int fill)
{
    return fill == 0 ? std::vector<std::uint16_t>{0, 1, 2, 2, 3, 1} : std::vector<std::uint16_t>{4, 6, 5, 6, 5, 7};
}

// The indices of a case that does not fill them again: both quads, or the left one alone where
// a discarding lock of the left quad leaves the right one undefined.
std::vector<std::uint16_t> KeptIndices(Refill vertices)
{
    if (vertices == Refill::LeftWithDiscard)
        return {0, 1, 2, 2, 1, 3};
    return {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
}

// One device's buffers of a case, filled with fill 0 on the drawing thread, and filled again as
// the case says.
class RefilledMesh {
public:
    RefilledMesh(RenderDevice& device, const RefillCase& param) : device_(device), param_(param)
    {
        const std::vector<std::uint16_t> indices = param.indices ? RefillIndices(0) : KeptIndices(param.vertices);
        vertices_ = device.CreateVertexBuffer(RENDER_USAGE_DYNAMIC, kBytes);
        indices_ = device.CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
        declaration_ = device.CreateVertexDeclaration(kElements, 3);
        if (vertices_ == nullptr || indices_ == nullptr || declaration_ == nullptr)
            return;
        std::memcpy(vertices_->Lock(0, kBytes, RENDER_LOCK_NONE), RefillVertices(0).data(), kBytes);
        vertices_->Unlock();
        std::memcpy(indices_->Lock(), indices.data(), indices.size() * 2);
        indices_->Unlock();
        primitives_ = static_cast<unsigned int>(indices.size() / 3);
    }
    ~RefilledMesh()
    {
        device_.DestroyVertexBuffer(vertices_);
        device_.DestroyIndexBuffer(indices_);
        device_.DestroyVertexDeclaration(declaration_);
    }
    bool IsReady() const { return primitives_ != 0; }

    // Fills the buffers with `fill` as the case says, on the thread it names for the `count`th fill.
    void Fill(int fill, int count)
    {
        const bool onLoader =
            param_.filler == Filler::Loader || (param_.filler == Filler::Alternating && count % 2 == 0);
        if (onLoader)
            std::thread([&] { FillHere(fill); }).join();
        else
            FillHere(fill);
    }
    void Draw()
    {
        device_.SetVertexDeclaration(declaration_);
        device_.SetVertexBuffer(0, vertices_, 0, sizeof(Vertex));
        device_.SetIndexBuffer(indices_);
        device_.SetCullMode(param_.cull);
        device_.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 8, primitives_, 0);
        device_.SetCullMode(0);
    }

private:
    static constexpr unsigned int kBytes = 8 * sizeof(Vertex);
    static constexpr unsigned int kLeftBytes = 4 * sizeof(Vertex);

    void FillHere(int fill)
    {
        const std::vector<Vertex> vertices = RefillVertices(fill);
        const auto lock = [&](unsigned int bytes, unsigned int flags) {
            std::memcpy(vertices_->Lock(0, bytes, flags), vertices.data(), bytes);
            vertices_->Unlock();
        };
        switch (param_.vertices) {
        case Refill::None: break;
        case Refill::Whole: lock(kBytes, RENDER_LOCK_NONE); break;
        case Refill::Discard: lock(kBytes, RENDER_LOCK_DISCARD); break;
        case Refill::LeftWithDiscard: lock(kLeftBytes, RENDER_LOCK_DISCARD); break;
        case Refill::Left: lock(kLeftBytes, RENDER_LOCK_NONE); break;
        }
        if (!param_.indices)
            return;
        const std::vector<std::uint16_t> indices = RefillIndices(fill);
        std::memcpy(indices_->Lock(), indices.data(), indices.size() * 2);
        indices_->Unlock();
    }

    RenderDevice& device_;
    const RefillCase& param_;
    RenderVertexBuffer* vertices_ = nullptr;
    RenderIndexBuffer* indices_ = nullptr;
    RenderVertexDeclaration* declaration_ = nullptr;
    unsigned int primitives_ = 0;
};

class RefillTest : public testing::TestWithParam<RefillCase> {};

// Eight frames, each of which fills the buffers again when the case says, with nothing else bound
// between the draws: fill 0 and 1 in turn, so that a draw that read the fill before, or the one
// before that, shows other colours or another quad. Every frame must agree with the software
// back end's.
TEST_P(RefillTest, EveryDrawReadsTheFillMadeBeforeIt)
{
    const RefillCase& param = GetParam();
    BackEndDevice soft(TestSupport::kSoftBackEnd, kWidth, kHeight);
    BackEndDevice gl(TestSupport::kGLBackEnd, kWidth, kHeight);
    ASSERT_TRUE(soft.IsReady());
    ASSERT_TRUE(gl.IsReady()) << "the OpenGL back end needs an OpenGL 3.3 core context (Mesa's llvmpipe will do)";
    RefilledMesh softMesh(*soft.Device(), param);
    RefilledMesh glMesh(*gl.Device(), param);
    ASSERT_TRUE(softMesh.IsReady());
    ASSERT_TRUE(glMesh.IsReady());
    const auto frame = [&](BackEndDevice& device, RefilledMesh& mesh, int number) {
        RenderDevice& d = *device.Device();
        Begin(d);
        if (param.time == FillTime::BetweenTheDraws) {
            d.SetViewport(Viewport(0, 0, kWidth, kHeight / 2));
            mesh.Draw();
        }
        if (param.time != FillTime::AfterTheFrame)
            mesh.Fill((number + 1) % 2, number);
        d.SetViewport(Viewport(0, kHeight / 2, kWidth, kHeight / 2));
        mesh.Draw();
        d.SetViewport(Viewport(0, 0, kWidth, kHeight));
        d.EndFrame();
        if (param.time == FillTime::AfterTheFrame)
            mesh.Fill((number + 1) % 2, number);
        return device.Screenshot();
    };
    for (int number = 0; number < 8; ++number) {
        const auto expected = frame(soft, softMesh, number);
        const auto actual = frame(gl, glMesh, number);
        const auto difference = TestSupport::CompareScreenshots(expected, actual, kChannelTolerance);
        EXPECT_LE(difference.differing, kMaxDifferingPixels)
            << "frame " << number << ": " << difference.differing << " pixels apart, largest channel difference "
            << difference.largest;
    }
}

const RefillCase kRefillCases[] = {
    {"VerticesLockedWholeOnALoader", Refill::Whole, false, 0, Filler::Loader, FillTime::BetweenTheDraws},
    {"VerticesLockedWholeOnALoaderBeforeTheDraw", Refill::Whole, false, 0, Filler::Loader, FillTime::BeforeTheDraw},
    {"VerticesLockedWithDiscardOnALoader", Refill::Discard, false, 0, Filler::Loader, FillTime::BetweenTheDraws},
    {"TheLeftVerticesLockedWithDiscardOnALoader", Refill::LeftWithDiscard, false, 0, Filler::Loader,
     FillTime::BetweenTheDraws},
    {"VerticesAndIndicesOnALoader", Refill::Whole, true, 0, Filler::Loader, FillTime::BetweenTheDraws},
    {"VerticesAndIndicesOnALoaderBeforeTheDraw", Refill::Whole, true, 0, Filler::Loader, FillTime::BeforeTheDraw},
    {"VerticesAndIndicesOnALoaderCulled", Refill::Discard, true, 3, Filler::Loader, FillTime::BetweenTheDraws},
    {"VerticesAndIndicesOnALoaderAfterACulledFrame", Refill::Discard, true, 3, Filler::Loader,
     FillTime::AfterTheFrame},
    {"IndicesOnALoaderCulled", Refill::None, true, 3, Filler::Loader, FillTime::BetweenTheDraws},
    {"IndicesOnALoader", Refill::None, true, 0, Filler::Loader, FillTime::BetweenTheDraws},
    // A lock of part of the buffer without discard is written in place on any thread: only a
    // draw the frame has not queued before it reads it right.
    {"TheLeftVerticesLockedOnALoaderBeforeTheDraw", Refill::Left, false, 0, Filler::Loader, FillTime::BeforeTheDraw},
    {"VerticesAndIndicesOnTheDrawingThread", Refill::Discard, true, 3, Filler::Drawing, FillTime::BetweenTheDraws},
    {"TheLeftVerticesOnTheDrawingThread", Refill::Left, false, 0, Filler::Drawing, FillTime::BetweenTheDraws},
    {"VerticesAndIndicesOnEachThreadInTurn", Refill::Whole, true, 2, Filler::Alternating, FillTime::BetweenTheDraws},
    {"TheLeftVerticesLockedWithDiscardOnEachThreadInTurn", Refill::LeftWithDiscard, false, 0, Filler::Alternating,
     FillTime::BetweenTheDraws},
};

INSTANTIATE_TEST_SUITE_P(GLRenderRefills, RefillTest, testing::ValuesIn(kRefillCases),
                         [](const testing::TestParamInfo<RefillCase>& info) { return std::string(info.param.name); });

// --- The back end's own behaviour ---

class GLRenderDeviceTest : public testing::Test {
protected:
    BackEndDevice gl_{TestSupport::kGLBackEnd, 64, 48};
    RenderDevice& Device() { return *gl_.Device(); }

    void SetUp() override { ASSERT_TRUE(gl_.IsReady()); }
};

TEST_F(GLRenderDeviceTest, LoadsByNameAndDescribesItsContext)
{
    EXPECT_GE(RenderDevice::FindDeviceLibrary(gl_.Device()), 0);
    EXPECT_NE(std::string(Device().GetDescription()).find("OpenGL"), std::string::npos);
    EXPECT_EQ(Device().GetWidth(), 64);
    EXPECT_EQ(Device().GetHeight(), 48);
}

TEST_F(GLRenderDeviceTest, ResetTakesTheNewSizeAndReadBackFollows)
{
    RenderDeviceSettings settings;
    settings.width = 40;
    settings.height = 30;
    RenderSurface* primary = gl_.Primary();
    ASSERT_TRUE(Device().ResetDevice(settings));
    EXPECT_EQ(Device().GetWidth(), 40);
    EXPECT_EQ(primary->GetWidth(), 40);
    std::vector<Pixel> pixels(40 * 30);
    Device().BeginFrame();
    Device().SetClearColor(Color(1, 0, 0, 1));
    Device().Clear(RENDER_CLEAR_COLOR);
    ASSERT_TRUE(Device().ReadFrameBuffer(pixels.data(), 40, 30));
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels.back(), 0xFFFF0000u);
    // The old size no longer fits.
    std::vector<Pixel> old(64 * 48);
    EXPECT_FALSE(Device().ReadFrameBuffer(old.data(), 64, 48));
    settings.width = 0;
    EXPECT_FALSE(Device().ResetDevice(settings));
}

TEST_F(GLRenderDeviceTest, LostDeviceDrawsAndMakesNothingUntilReset)
{
    ASSERT_TRUE(TestSupport::SetGLDeviceLost(gl_.Device(), true));
    EXPECT_TRUE(Device().DeviceLost());
    EXPECT_FALSE(Device().BeginFrame());
    EXPECT_EQ(Device().CreateTexture(4, 4, RENDER_TEXTURE_FORMAT_RGBA, 1, RENDER_USAGE_STATIC), nullptr);
    EXPECT_EQ(Device().CreateVertexBuffer(RENDER_USAGE_STATIC, 64), nullptr);
    Device().SetClearColor(Color(1, 1, 1, 1));
    Device().Clear(RENDER_CLEAR_COLOR);
    std::vector<Pixel> pixels(64 * 48);
    ASSERT_TRUE(Device().ReadFrameBuffer(pixels.data(), 64, 48));
    EXPECT_EQ(pixels[0], 0xFF000000u);

    RenderDeviceSettings settings;
    settings.width = 64;
    settings.height = 48;
    ASSERT_TRUE(Device().ResetDevice(settings));
    EXPECT_FALSE(Device().DeviceLost());
    EXPECT_TRUE(Device().BeginFrame());
    RenderTexture* texture = Device().CreateTexture(4, 4, RENDER_TEXTURE_FORMAT_RGBA, 1, RENDER_USAGE_STATIC);
    EXPECT_NE(texture, nullptr);
    Device().DestroyTexture(texture);
    // A device of another library is not this one's to mark.
    BackEndDevice soft(TestSupport::kSoftBackEnd, 8, 8);
    EXPECT_FALSE(TestSupport::SetGLDeviceLost(soft.Device(), true));
}

TEST_F(GLRenderDeviceTest, EveryTextureFormatMakesTexturesAndTargets)
{
    const struct {
        RenderTextureFormat format;
        unsigned int bytesPerTexel;
    } kFormats[] = {
        {RENDER_TEXTURE_FORMAT_RGB, 4},  {RENDER_TEXTURE_FORMAT_RGBA, 4}, {RENDER_TEXTURE_FORMAT_RGBA_ALTERNATE, 4},
        {RENDER_TEXTURE_FORMAT_DSDT, 2}, {RENDER_TEXTURE_FORMAT_R16F, 2}, {RENDER_TEXTURE_FORMAT_R32F, 4},
        {RENDER_TEXTURE_FORMAT_D16, 2},  {RENDER_TEXTURE_FORMAT_D24, 4},  {RENDER_TEXTURE_FORMAT_D32, 4},
        {RENDER_TEXTURE_FORMAT_RGB16, 2},
    };
    for (const auto& entry : kFormats) {
        SCOPED_TRACE(entry.format);
        RenderTexture* texture = Device().CreateTexture(16, 8, entry.format, 1, RENDER_USAGE_STATIC);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetVideoMemoryUsage(), 16u * 8u * entry.bytesPerTexel);
        // Every level of the chain: 16x8, 8x4, 4x2, 2x1, 1x1.
        RenderTexture* chain = Device().CreateTexture(16, 8, entry.format, 0, RENDER_USAGE_STATIC);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->GetVideoMemoryUsage(), (128u + 32u + 8u + 2u + 1u) * entry.bytesPerTexel);
        if (!IsDepthFormat(entry.format)) {
            RenderSurface* target = Device().CreateTextureSurface(16, 8, entry.format, RENDER_TEXTURE_FORMAT_D24);
            EXPECT_NE(target, nullptr);
            Device().DestroySurface(target);
        }
        RenderSurface* depthOnly = Device().CreateTextureSurface(16, 8, RENDER_TEXTURE_FORMAT_NONE,
                                                                 IsDepthFormat(entry.format) ? entry.format
                                                                                             : RENDER_TEXTURE_FORMAT_D16);
        ASSERT_NE(depthOnly, nullptr);
        EXPECT_NE(depthOnly->GetDepthTexture(), nullptr);
        Device().DestroySurface(depthOnly);
        Device().DestroyTexture(texture);
        Device().DestroyTexture(chain);
    }
    EXPECT_EQ(Device().CreateTexture(0, 8, RENDER_TEXTURE_FORMAT_RGBA, 1, RENDER_USAGE_STATIC), nullptr);
    EXPECT_EQ(Device().CreateTexture(4, 4, static_cast<const Pixel*>(nullptr), 1, RENDER_USAGE_STATIC), nullptr);
    const char junk[] = "not a texture file";
    EXPECT_EQ(Device().CreateTexture(junk, sizeof(junk), 0), nullptr);
}

TEST_F(GLRenderDeviceTest, TargetReadBackAndCopyToTexture)
{
    RenderSurface* target = Device().CreateTextureSurface(8, 4, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
    ASSERT_NE(target, nullptr);
    Device().BeginFrame();
    Device().SetTargetSurface(0, target);
    Device().SetClearColor(Color(0, 0, 1, 1));
    Device().Clear(RENDER_CLEAR_COLOR);
    Device().RenderRect(Rect(0, 0, 4, 1), Color(1, 0, 0, 1), 0.0f);
    std::vector<Pixel> pixels(8 * 4);
    ASSERT_TRUE(target->ReadPixels(pixels.data(), 8, 4, RENDER_TEXTURE_FORMAT_RGBA));
    // Rows from the top: the red rectangle is the first row's left half.
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[3], 0xFFFF0000u);
    EXPECT_EQ(pixels[4], 0xFF0000FFu);
    EXPECT_EQ(pixels[8], 0xFF0000FFu);
    EXPECT_FALSE(target->ReadPixels(pixels.data(), 4, 4, RENDER_TEXTURE_FORMAT_RGBA));
    EXPECT_FALSE(target->ReadPixels(pixels.data(), 8, 4, RENDER_TEXTURE_FORMAT_RGB));

    // The top-left 2x2 copied into a texture, drawn back onto the target's right half.
    RenderTexture* copy = Device().CreateTexture(2, 2, RENDER_TEXTURE_FORMAT_RGBA, 1, RENDER_USAGE_STATIC);
    ASSERT_TRUE(target->CopyToTexture(copy, Rect(2, 0, 2, 2)));
    Device().SetTexture(0, copy);
    Device().RenderTexturedRect(Rect(0, 0, 1, 1), Rect(6, 2, 2, 2), Color(1, 1, 1, 1), 0.0f);
    Device().SetTexture(0, nullptr);
    ASSERT_TRUE(target->ReadPixels(pixels.data(), 8, 4, RENDER_TEXTURE_FORMAT_RGBA));
    EXPECT_EQ(pixels[2 * 8 + 6], 0xFFFF0000u); // from row 0
    EXPECT_EQ(pixels[3 * 8 + 6], 0xFF0000FFu); // from row 1
    Device().SetTargetSurface(0, nullptr);
    Device().DestroyTexture(copy);
    Device().DestroySurface(target);
}

TEST_F(GLRenderDeviceTest, BufferLocksFollowTheDevicesPromises)
{
    RenderVertexBuffer* buffer = Device().CreateVertexBuffer(RENDER_USAGE_DYNAMIC, 64);
    ASSERT_NE(buffer, nullptr);
    auto* bytes = static_cast<std::uint8_t*>(buffer->Lock(0, 64, RENDER_LOCK_NONE));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(buffer->Lock(0, 4, RENDER_LOCK_NONE), nullptr); // locked already
    std::memset(bytes, 0xAB, 64);
    buffer->Unlock();
    // Without discard the old contents are there; with it, zeros.
    bytes = static_cast<std::uint8_t*>(buffer->Lock(16, 16, RENDER_LOCK_NONE));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0xAB);
    buffer->Unlock();
    bytes = static_cast<std::uint8_t*>(buffer->Lock(16, 16, RENDER_LOCK_DISCARD));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0);
    buffer->Unlock();
    EXPECT_EQ(buffer->Lock(60, 8, RENDER_LOCK_NONE), nullptr); // past the end
    Device().DestroyVertexBuffer(buffer);

    RenderDynamicVertexBuffer* dynamic = Device().CreateDynamicVertexBuffer(32);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->Lock(33), nullptr);
    EXPECT_NE(dynamic->Lock(32), nullptr);
    EXPECT_EQ(dynamic->Lock(4), nullptr);
    dynamic->Unlock();
    Device().DestroyDynamicVertexBuffer(dynamic);

    RenderTexture* texture = Device().CreateTexture(4, 2, 1, RENDER_USAGE_DYNAMIC);
    int pitch = 0;
    auto* pixels = static_cast<Pixel*>(texture->Lock(pitch));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, 16);
    std::fill(pixels, pixels + 8, 0xFF00FF00u);
    texture->Unlock();
    Device().BeginFrame();
    Device().SetTexture(0, texture);
    Device().RenderTexturedRect(Rect(0, 0, 1, 1), Rect(0, 0, 8, 8), Color(1, 1, 1, 1), 0.0f);
    Device().SetTexture(0, nullptr);
    std::vector<Pixel> screen(64 * 48);
    ASSERT_TRUE(Device().ReadFrameBuffer(screen.data(), 64, 48));
    EXPECT_EQ(screen[0], 0xFF00FF00u);
    Device().DestroyTexture(texture);
}

TEST_F(GLRenderDeviceTest, DrawsNamingVerticesOutsideTheBufferDropOnlyThosePrimitives)
{
    Device().BeginFrame();
    Device().SetVertexShaderConstants(0, kIdentity, 4);
    Mesh mesh(Device(), Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 2, 1, 900});
    mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
    std::vector<Pixel> screen(64 * 48);
    ASSERT_TRUE(Device().ReadFrameBuffer(screen.data(), 64, 48));
    // The first triangle (lower left on the screen) is drawn, the second is not.
    EXPECT_EQ(screen[47 * 64 + 0], 0xFFFFFFFFu);
    EXPECT_EQ(screen[0 * 64 + 63], 0xFF000000u);
}

// Indices rewritten after a draw are checked again: an index past the vertex buffer written
// into a buffer that drew whole before drops its primitive, and one written back draws again.
TEST_F(GLRenderDeviceTest, RewrittenIndicesAreCheckedAgain)
{
    Device().BeginFrame();
    Device().SetVertexShaderConstants(0, kIdentity, 4);
    Mesh mesh(Device(), Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 2, 1, 3});
    RenderIndexBuffer* indices = mesh.Indices();
    const struct {
        std::uint16_t last;
        Pixel upperRight;
    } kCases[] = {{3, 0xFFFFFFFFu}, {60000, 0xFF000000u}, {3, 0xFFFFFFFFu}};
    for (const auto& c : kCases) {
        std::uint16_t* written = indices->Lock();
        ASSERT_NE(written, nullptr);
        written[5] = c.last;
        indices->Unlock();
        Device().SetClearColor(Color(0, 0, 0, 1));
        Device().Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
        std::vector<Pixel> screen(64 * 48);
        ASSERT_TRUE(Device().ReadFrameBuffer(screen.data(), 64, 48));
        EXPECT_EQ(screen[47 * 64 + 0], 0xFFFFFFFFu) << "last index " << c.last;
        EXPECT_EQ(screen[0 * 64 + 63], c.upperRight) << "last index " << c.last;
    }
}

// A vertex buffer made after another was destroyed may get its OpenGL name: the draw reads the
// new buffer's vertices, not what the device last pointed the vertex array at.
TEST_F(GLRenderDeviceTest, ABufferMadeInPlaceOfADestroyedOneDrawsItsOwnVertices)
{
    Device().BeginFrame();
    Device().SetVertexShaderConstants(0, kIdentity, 4);
    for (const Pixel colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
        Mesh mesh(Device(), Quad(-1, -1, 1, 1, 0.5f, colour), {0, 1, 2, 2, 1, 3});
        Device().Clear(RENDER_CLEAR_DEPTH);
        mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
        std::vector<Pixel> screen(64 * 48);
        ASSERT_TRUE(Device().ReadFrameBuffer(screen.data(), 64, 48));
        EXPECT_EQ(screen[24 * 64 + 32], colour);
    }
}

// Two devices drawn in turn on one thread each draw into their own frame: each makes its own
// context current again after the other's calls.
TEST_F(GLRenderDeviceTest, TwoDevicesInTurnOnOneThreadDrawIntoTheirOwnFrames)
{
    BackEndDevice other(TestSupport::kGLBackEnd, 64, 48);
    ASSERT_TRUE(other.IsReady());
    RenderDevice* devices[] = {gl_.Device(), other.Device()};
    const Pixel colours[] = {0xFFFF0000u, 0xFF0000FFu};
    for (RenderDevice* device : devices) {
        device->BeginFrame();
        device->SetVertexShaderConstants(0, kIdentity, 4);
    }
    // Within the frames, each device's calls follow the other's.
    for (int round = 0; round < 2; ++round) {
        for (int d = 0; d < 2; ++d) {
            RenderDevice& device = *devices[d];
            device.Clear(RENDER_CLEAR_DEPTH);
            // Each device's colour in its own half per round; the other half stays as it was.
            const float left = round == 0 ? -1.0f : 0.0f;
            Mesh mesh(device, Quad(left, -1, left + 1, 1, 0.5f, colours[d]), {0, 1, 2, 2, 1, 3});
            mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 2);
        }
    }
    for (int d = 0; d < 2; ++d) {
        std::vector<Pixel> screen(64 * 48);
        ASSERT_TRUE(devices[d]->ReadFrameBuffer(screen.data(), 64, 48));
        EXPECT_EQ(screen[24 * 64 + 8], colours[d]) << "device " << d;
        EXPECT_EQ(screen[24 * 64 + 56], colours[d]) << "device " << d;
    }
}

// Every program form the tools write, each register layout translated and drawn; damaged
// programs fail their creation.
TEST_F(GLRenderDeviceTest, EveryProgramFormTheToolsWriteTranslatesAndDraws)
{
    ShaderFileWriter::LitRegisters lit;
    lit.objectToScreen = 0;
    lit.lightColour = 4;
    ShaderFileWriter::LitRegisters shadowed = lit;
    shadowed.objectToWorld = 8;
    shadowed.worldToShadow = 12;
    shadowed.shadowStage = 2;
    ShaderFileWriter::LitRegisters point = shadowed;
    point.lightPosition = 5;
    point.lightRadius = 6;
    ShaderFileWriter::FogRegisters fog;
    fog.objectToScreen = 0;
    fog.objectToWorld = 8;
    ShaderFileWriter::TerrainRegisters terrain;
    terrain.objectToScreen = 0;
    terrain.textureOffset = 4;
    terrain.textureScale = 5;
    terrain.opacityStage = 3;
    const std::vector<std::vector<std::uint8_t>> programs = {
        ShaderFileWriter::SoftProgram(0, ShaderFileWriter::kNoRegister),
        ShaderFileWriter::SoftProgram(ShaderFileWriter::kNoRegister, 255),
        ShaderFileWriter::SoftProgram(0, 4),
        ShaderFileWriter::LitSoftProgram(lit),
        ShaderFileWriter::LitSoftProgram(shadowed),
        ShaderFileWriter::LitSoftProgram(point),
        ShaderFileWriter::LitSoftProgram(ShaderFileWriter::LitRegisters()),
        ShaderFileWriter::FogSoftProgram(fog),
        ShaderFileWriter::FogSoftProgram(ShaderFileWriter::FogRegisters()),
        ShaderFileWriter::TerrainSoftProgram(terrain),
        ShaderFileWriter::GrassSoftProgram(0),
        ShaderFileWriter::GlslProgram("vec4 Program(vec4 position) { v_colour = vec4(0.0, 1.0, 0.0, 1.0); "
                                      "return vec4(position.xyz, 1.0); }\n"),
        {}, // no program: the plain form
        {'x', 'y'},
    };
    const float white[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& code = programs[i];
        RenderVertexShader* shader = Device().CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
        ASSERT_NE(shader, nullptr);
        Device().BeginFrame();
        Device().SetClearColor(Color(0, 0, 0, 1));
        Device().Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        Device().SetVertexShaderConstants(0, kIdentity, 4);
        for (unsigned int reg : {4u, 5u, 7u, 255u})
            Device().SetVertexShaderConstants(reg, white, 1);
        const float radius[4] = {10, 0, 0, 0};
        Device().SetVertexShaderConstants(6, radius, 1);
        Device().SetVertexShaderConstants(8, kIdentity, 4);
        Device().SetVertexShader(shader);
        Mesh mesh(Device(), Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 3});
        // Culling nothing, and in the form that culls by the given winding: the quad is
        // counter-clockwise on the screen, which cull mode 2 keeps and 3 culls.
        for (const unsigned int cull : {0u, 2u, 3u}) {
            SCOPED_TRACE(cull);
            Device().Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
            Device().SetCullMode(cull);
            mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
            std::vector<Pixel> screen(64 * 48);
            ASSERT_TRUE(Device().ReadFrameBuffer(screen.data(), 64, 48));
            if (cull == 3)
                EXPECT_EQ(screen[24 * 64 + 32], 0xFF000000u) << "the quad was not culled";
            else
                EXPECT_NE(screen[24 * 64 + 32], 0xFF000000u) << "the program drew nothing";
        }
        Device().SetCullMode(0);
        Device().SetVertexShader(nullptr);
        Device().DestroyVertexShader(shader);
    }

    auto truncated = ShaderFileWriter::SoftProgram(0, 4);
    truncated.resize(8);
    auto lengthened = ShaderFileWriter::LitSoftProgram(lit);
    lengthened.push_back(0);
    const std::vector<std::vector<std::uint8_t>> damaged = {
        truncated,
        lengthened,
        {'S', 'W', 'F', '1'},
        ShaderFileWriter::GlslProgram(""),
        ShaderFileWriter::GlslProgram("vec4 Program(vec4 position) { return undefinedName; }"),
        ShaderFileWriter::GlslProgram(std::string("vec4 Program(vec4 p) { return p; }\0\x01\xFF", 38)),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Device().CreateVertexShader(damaged[i].data(), static_cast<unsigned int>(damaged[i].size())), nullptr);
    }
}

TEST_F(GLRenderDeviceTest, ResourcesMadeOnAnotherThreadDrawOnTheMainThread)
{
    RenderTexture* texture = nullptr;
    RenderVertexShader* shader = nullptr;
    std::thread loader([&] {
        const std::vector<Pixel> red(4 * 4, 0xFFFF0000u);
        texture = Device().CreateTexture(4, 4, red.data(), 0, RENDER_USAGE_STATIC);
        const auto code = ShaderFileWriter::SoftProgram(0, ShaderFileWriter::kNoRegister);
        shader = Device().CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
    });
    loader.join();
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(shader, nullptr);
    Device().BeginFrame();
    Device().SetVertexShaderConstants(0, kIdentity, 4);
    Device().SetVertexShader(shader);
    Device().SetTexture(0, texture);
    Mesh mesh(Device(), Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFFu), {0, 1, 2, 3});
    mesh.Draw(RENDER_PRIMITIVE_TRIANGLE_STRIP, 2);
    std::vector<Pixel> screen(64 * 48);
    ASSERT_TRUE(Device().ReadFrameBuffer(screen.data(), 64, 48));
    EXPECT_EQ(screen[24 * 64 + 32], 0xFFFF0000u);
    Device().SetTexture(0, nullptr);
    Device().SetVertexShader(nullptr);
    std::thread unloader([&] {
        Device().DestroyTexture(texture);
        Device().DestroyVertexShader(shader);
    });
    unloader.join();
    EXPECT_EQ(texture, nullptr);
}

} // namespace
} // namespace GAME
