// The software back end's indexed triangles: coverage, depth and depth bias, clipping (the view
// volume and the user clip planes), colour and texture with its filters and mips, culling,
// wireframe, the vertex program forms and hostile buffers.
#include "core/math/Plane.h"
#include "graphics/RenderDevice.h"
#include "graphics/scene/Camera.h"

#include "support/ByteString.h"
#include "support/SoftRenderAccess.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ByteString;
using TestSupport::SoftRenderDeviceHolder;

constexpr Pixel kBlack = 0xFF000000u;
constexpr Pixel kRed = 0xFFFF0000u;
constexpr Pixel kGreen = 0xFF00FF00u;
constexpr Pixel kBlue = 0xFF0000FFu;
constexpr Pixel kWhite = 0xFFFFFFFFu;

int Channel(Pixel pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

struct Vertex {
    float x, y, z;
    float u = 0.0f, v = 0.0f;
    Pixel colour = kWhite;
};

class SoftRenderTriangleTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 32;
    static constexpr unsigned int kStride = 24;

    void SetUp() override
    {
        ASSERT_NE(holder.MakePrimary(kWidth, kHeight), nullptr);
        device = holder.Device();
        control = holder.Control();
        device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        const VertexElement elements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};
        declaration = device->CreateVertexDeclaration(elements, 3);
        SetMatrix(Mat4());
    }
    void TearDown() override
    {
        device->DestroyVertexDeclaration(declaration);
        if (vertexBuffer != nullptr)
            device->DestroyVertexBuffer(vertexBuffer);
        if (indexBuffer != nullptr)
            device->DestroyIndexBuffer(indexBuffer);
    }

    void SetMatrix(const Mat4& matrix, unsigned int first = 0) { device->SetVertexShaderConstants(first, matrix.m, 4); }

    // Fills fresh buffers and binds them.
    void Bind(const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices)
    {
        if (vertexBuffer != nullptr)
            device->DestroyVertexBuffer(vertexBuffer);
        if (indexBuffer != nullptr)
            device->DestroyIndexBuffer(indexBuffer);
        vertexBuffer = device->CreateVertexBuffer(RENDER_USAGE_STATIC, static_cast<unsigned int>(vertices.size()) * kStride);
        auto* bytes = static_cast<std::uint8_t*>(vertexBuffer->Lock(0, vertexBuffer->GetSize(), 0));
        for (const Vertex& vertex : vertices) {
            const float floats[5] = {vertex.x, vertex.y, vertex.z, vertex.u, vertex.v};
            std::memcpy(bytes, floats, 20);
            std::memcpy(bytes + 20, &vertex.colour, 4);
            bytes += kStride;
        }
        vertexBuffer->Unlock();
        indexBuffer = device->CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
        std::copy(indices.begin(), indices.end(), indexBuffer->Lock());
        indexBuffer->Unlock();
        device->SetVertexBuffer(0, vertexBuffer, 0, kStride);
        device->SetIndexBuffer(indexBuffer);
        device->SetVertexDeclaration(declaration);
    }
    void Draw(unsigned int triangles, RenderPrimitiveType type = RENDER_PRIMITIVE_TRIANGLE_LIST,
              unsigned int startIndex = 0, int baseVertex = 0)
    {
        device->DrawIndexedPrimitive(type, startIndex, 0, triangles, baseVertex);
    }
    void DrawTriangle(const Vertex& a, const Vertex& b, const Vertex& c)
    {
        Bind({a, b, c}, {0, 1, 2});
        Draw(1);
    }

    std::vector<Pixel> Frame() const
    {
        std::vector<Pixel> pixels(kWidth * kHeight);
        EXPECT_TRUE(device->ReadFrameBuffer(pixels.data(), kWidth, kHeight));
        return pixels;
    }
    Pixel At(int x, int y) const { return Frame()[y * kWidth + x]; }
    int Count(Pixel colour) const
    {
        int count = 0;
        for (const Pixel pixel : Frame())
            count += pixel == colour;
        return count;
    }
    // Screen position of a clip-space point with w = 1.
    static Vec2 ToScreen(float x, float y) { return {(x + 1) * 0.5f * kWidth, (1 - y) * 0.5f * kHeight}; }

    SoftRenderDeviceHolder holder;
    RenderDevice* device = nullptr;
    SoftRenderControl* control = nullptr;
    RenderVertexDeclaration* declaration = nullptr;
    RenderVertexBuffer* vertexBuffer = nullptr;
    RenderIndexBuffer* indexBuffer = nullptr;
};

// Each pixel whose centre lies clearly inside the projected triangle is lit, each clearly outside
// is not, whichever way round the triangle is given.
TEST_F(SoftRenderTriangleTest, TrianglesCoverThePixelsTheyProjectTo)
{
    const Vertex a{-0.83f, -0.77f, 0.5f, 0, 0, kRed}, b{0.71f, -0.52f, 0.5f, 0, 0, kRed}, c{-0.21f, 0.88f, 0.5f, 0, 0, kRed};
    for (const bool reversed : {false, true}) {
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        if (reversed)
            DrawTriangle(a, c, b);
        else
            DrawTriangle(a, b, c);
        const Vec2 corners[3] = {ToScreen(a.x, a.y), ToScreen(b.x, b.y), ToScreen(c.x, c.y)};
        const std::vector<Pixel> frame = Frame();
        int checked = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Vec2 p(x + 0.5f, y + 0.5f);
                float minimum = 1e9f;
                int sign = 0;
                for (int i = 0; i < 3; ++i) {
                    const Vec2 from = corners[i], to = corners[(i + 1) % 3];
                    const Vec2 edge = to - from;
                    const float side = Cross(edge, p - from) / std::sqrt(edge.LengthSquared());
                    minimum = std::min(minimum, std::fabs(side));
                    sign += side > 0 ? 1 : -1;
                }
                if (minimum < 0.01f)
                    continue;
                ++checked;
                const bool inside = sign == 3 || sign == -3;
                EXPECT_EQ(frame[y * kWidth + x], inside ? kRed : kBlack) << x << "," << y;
            }
        }
        EXPECT_GT(checked, kWidth * kHeight - 20);
    }
    EXPECT_EQ(device->GetNumFacesRendered(), 2);
}

// Two triangles sharing an edge leave no gap and draw no pixel twice (a strip here).
TEST_F(SoftRenderTriangleTest, StripsAndSharedEdgesCoverEachPixelOnce)
{
    device->SetSourceBlendFactor(RENDER_BLEND_ONE);
    device->SetDestinationBlendFactor(RENDER_BLEND_ONE);
    const Pixel grey = 0xFF404040u;
    Bind({{-0.5f, -0.5f, 0, 0, 0, grey}, {-0.5f, 0.5f, 0, 0, 0, grey}, {0.5f, -0.5f, 0, 0, 0, grey},
          {0.5f, 0.5f, 0, 0, 0, grey}},
         {0, 1, 2, 3});
    Draw(2, RENDER_PRIMITIVE_TRIANGLE_STRIP);
    // The square from 8 to 24 on both axes, every pixel once.
    EXPECT_EQ(Count(0xFF404040u), 16 * 16);
    EXPECT_EQ(At(8, 8), grey);
    EXPECT_EQ(At(23, 23), grey);
    EXPECT_EQ(At(7, 8), kBlack);
}

TEST_F(SoftRenderTriangleTest, DepthTestKeepsTheNearerTriangleInEitherOrder)
{
    const auto big = [](float z, Pixel colour) {
        return std::vector<Vertex>{{-1, -1, z, 0, 0, colour}, {3, -1, z, 0, 0, colour}, {-1, 3, z, 0, 0, colour}};
    };
    for (const bool nearFirst : {false, true}) {
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        const auto nearer = big(0.2f, kGreen), farther = big(0.6f, kRed);
        for (const auto& triangle : nearFirst ? std::vector{nearer, farther} : std::vector{farther, nearer})
            DrawTriangle(triangle[0], triangle[1], triangle[2]);
        EXPECT_EQ(Count(kGreen), kWidth * kHeight) << nearFirst;
    }
    // Without the test the last one wins.
    device->SetDepthTestFunction(RENDER_TEST_ALWAYS);
    const auto farther = big(0.6f, kRed);
    DrawTriangle(farther[0], farther[1], farther[2]);
    EXPECT_EQ(Count(kRed), kWidth * kHeight);
}

// Through a perspective camera: what lies behind the eye or beyond the far plane is cut away,
// and a triangle reaching behind the eye draws only its part in front.
TEST_F(SoftRenderTriangleTest, TrianglesAreClippedToTheViewVolume)
{
    Camera camera;
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(50.0f);
    Mat4 toScreen;
    const Viewport viewport(0, 0, kWidth, kHeight);
    camera.GetCameraToScreenMatrix(toScreen, viewport);
    SetMatrix(toScreen);

    DrawTriangle({-1, -1, -5}, {1, -1, -5}, {0, 1, -5}); // behind
    DrawTriangle({-1, -1, 60}, {1, -1, 60}, {0, 1, 60}); // beyond the far plane
    DrawTriangle({-1, -1, 0.5f}, {1, -1, 0.5f}, {0, 1, 0.5f}); // before the near plane
    EXPECT_EQ(Count(kWhite), 0);

    // A floor one unit below the eye from behind it to far ahead: below the horizon only, and
    // every lit pixel is the projection of a floor point ahead of the near plane.
    DrawTriangle({-100, -1, -10}, {100, -1, -10}, {0, -1, 40});
    int lit = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (At(x, y) != kWhite)
                continue;
            ++lit;
            EXPECT_GE(y, kHeight / 2) << x << "," << y;
        }
    }
    EXPECT_GT(lit, 0);
    // The point straight ahead on the floor at depth 5 is lit; the horizon row is not.
    const Vec2 ahead = camera.Project({0, -1, 5}, viewport);
    EXPECT_EQ(At(static_cast<int>(ahead.x), static_cast<int>(ahead.y)), kWhite);
    EXPECT_NE(At(kWidth / 2, kHeight / 2 - 1), kWhite);
}

// A user clip plane cuts a triangle where the plane crosses it: the kept side is drawn up to the
// cut, the other side writes neither colour nor depth, and clearing the plane draws it whole.
TEST_F(SoftRenderTriangleTest, UserClipPlaneCutsTrianglesWhereItCrossesThem)
{
    // A square over the whole screen at depth 0.2, as two triangles.
    const auto square = [&](float z, Pixel colour) {
        Bind({{-1, -1, z, 0, 0, colour}, {1, -1, z, 0, 0, colour}, {1, 1, z, 0, 0, colour}, {-1, 1, z, 0, 0, colour}},
             {0, 1, 2, 0, 2, 3});
        Draw(2);
    };
    struct Case {
        const char* what;
        Plane plane;          // clip space: kept where a x + b y + c z + d w >= 0
        int firstKeptColumn;  // columns [first, last] keep the square
        int lastKeptColumn;
    };
    // x >= 0.25 is the right three eighths of the screen (columns 20 to 31); x <= -0.5 the left
    // quarter (columns 0 to 7).
    const Case cases[] = {
        {"keep the right", Plane(Vec3(1, 0, 0), -0.25f), 20, kWidth - 1},
        {"keep the left", Plane(Vec3(-1, 0, 0), -0.5f), 0, 7},
        {"keep everything", Plane(Vec3(0, 0, 0), 1.0f), 0, kWidth - 1},
        {"keep nothing", Plane(Vec3(0, 0, 0), -1.0f), kWidth, kWidth},
    };
    for (const Case& c : cases) {
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        device->SetClippingPlane(0, c.plane);
        square(0.2f, kRed);
        device->ClearClippingPlane(0);
        // A farther square behind it shows wherever the near one wrote no depth.
        square(0.6f, kGreen);
        for (int x = 0; x < kWidth; ++x) {
            const bool kept = x >= c.firstKeptColumn && x <= c.lastKeptColumn;
            EXPECT_EQ(At(x, 5), kept ? kRed : kGreen) << c.what << " column " << x;
        }
    }

    // Cleared, the plane cuts nothing; a plane set at another index cuts too.
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    square(0.2f, kRed);
    EXPECT_EQ(Count(kRed), kWidth * kHeight);
    device->SetClippingPlane(3, Plane(Vec3(0, 1, 0), 0.0f));
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    square(0.2f, kRed);
    EXPECT_EQ(Count(kRed), kWidth * kHeight / 2);
    EXPECT_EQ(At(5, 0), kRed) << "the top half, y >= 0, stays";
    device->ClearClippingPlane(3);
}

// Through a perspective camera the plane, carried into clip space by the inverse transpose of the
// view's matrix, cuts the scene along the world plane: a wall standing across y = 0 keeps only
// what lies above it.
TEST_F(SoftRenderTriangleTest, UserClipPlaneFollowsAWorldPlaneThroughThePerspective)
{
    Camera camera;
    const Viewport viewport(0, 0, kWidth, kHeight);
    camera.SetCoords(Coords::LookAt({0, 2, -6}, {0, 0, 4}, {0, 1, 0}));
    Mat4 toScreen;
    camera.GetCameraToScreenMatrix(toScreen, viewport);
    const Mat4 worldToClip = toScreen * Mat4::FromCoords(camera.GetCoords().Inverse());
    SetMatrix(worldToClip);
    const Mat4 planeToClip = worldToClip.GetInverse().GetTranspose();
    // World plane y >= 0 (normal up, through the origin).
    const float world[4] = {0, 1, 0, 0};
    float q[4];
    for (int row = 0; row < 4; ++row)
        q[row] = planeToClip.At(row, 0) * world[0] + planeToClip.At(row, 1) * world[1] +
                 planeToClip.At(row, 2) * world[2] + planeToClip.At(row, 3) * world[3];
    device->SetClippingPlane(0, Plane(Vec3(q[0], q[1], q[2]), q[3]));
    // A wall at z = 4 from y = -3 to 3.
    Bind({{-3, -3, 4}, {3, -3, 4}, {3, 3, 4}, {-3, 3, 4}}, {0, 1, 2, 0, 2, 3});
    Draw(2);
    device->ClearClippingPlane(0);

    const Vec2 above = camera.Project({0, 0.3f, 4}, viewport);
    const Vec2 below = camera.Project({0, -0.3f, 4}, viewport);
    const Vec2 cut = camera.Project({0, 0, 4}, viewport);
    EXPECT_EQ(At(static_cast<int>(above.x), static_cast<int>(above.y)), kWhite);
    EXPECT_EQ(At(static_cast<int>(below.x), static_cast<int>(below.y)), kBlack);
    // The lowest lit row of the wall's middle column is the one the cut projects into.
    int lowest = -1;
    for (int y = 0; y < kHeight; ++y) {
        if (At(kWidth / 2, y) == kWhite)
            lowest = y;
    }
    EXPECT_NEAR(lowest + 0.5f, cut.y, 1.0f);
}

// Lines of immediate drawing are cut by the same planes.
TEST_F(SoftRenderTriangleTest, UserClipPlaneCutsLines)
{
    RenderDynamicVertexBuffer* vertices = device->CreateDynamicVertexBuffer(4 * kStride);
    RenderDynamicIndexBuffer* indices = device->CreateDynamicIndexBuffer(2 * 4);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // One horizontal line across the whole screen through row 16.
    const auto line = [&] {
        auto* bytes = static_cast<std::uint8_t*>(vertices->Lock(2 * kStride));
        const float ends[2][5] = {{-1.5f, -1.0f / kHeight, 0, 0, 0}, {1.5f, -1.0f / kHeight, 0, 0, 0}};
        for (const auto& end : ends) {
            std::memcpy(bytes, end, 20);
            std::memcpy(bytes + 20, &kWhite, 4);
            bytes += kStride;
        }
        vertices->Unlock();
        std::uint32_t* list = indices->Lock(2);
        list[0] = 0;
        list[1] = 1;
        indices->Unlock();
        vertices->Bind(0, kStride);
        indices->Bind();
        device->SetVertexDeclaration(declaration);
        indices->Draw(RENDER_PRIMITIVE_LINE_LIST, 2, 1);
    };
    line();
    const int whole = Count(kWhite);
    ASSERT_GE(whole, kWidth - 1);
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    device->SetClippingPlane(0, Plane(Vec3(-1, 0, 0), 0.0f)); // x <= 0: the left half
    line();
    device->ClearClippingPlane(0);
    EXPECT_NEAR(Count(kWhite), whole / 2, 1);
    EXPECT_EQ(At(kWidth - 4, 16), kBlack);
    device->DestroyDynamicVertexBuffer(vertices);
    device->DestroyDynamicIndexBuffer(indices);
}

// Texture coordinates follow the perspective: the middle of a receding quad's texture lands
// where the quad's middle projects, not halfway down the screen.
TEST_F(SoftRenderTriangleTest, TextureAndColourAreInterpolatedInPerspective)
{
    const std::string image = TestSupport::MakeDds(1, 2, {kRed, kGreen});
    RenderTexture* texture = device->CreateTexture(image.data(), static_cast<unsigned int>(image.size()), 0);
    ASSERT_NE(texture, nullptr);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, RENDER_SAMPLER_ADDRESS_V, RENDER_ADDRESS_CLAMP);

    Camera camera;
    const Viewport viewport(0, 0, kWidth, kHeight);
    camera.SetCoords(Coords::LookAt({0, 3, -1}, {0, 0, 4}, {0, 1, 0}));
    Mat4 toScreen;
    camera.GetCameraToScreenMatrix(toScreen, viewport);
    SetMatrix(toScreen * Mat4::FromCoords(camera.GetCoords().Inverse()));
    // A floor quad from z = 1 (v = 1, near) to z = 9 (v = 0, far).
    Bind({{-2, 0, 1, 0, 1}, {2, 0, 1, 0, 1}, {-2, 0, 9, 0, 0}, {2, 0, 9, 0, 0}}, {0, 2, 1, 1, 2, 3});
    Draw(2);
    const float middle = camera.Project({0, 0, 5}, viewport).y;
    const float screenMiddle = (camera.Project({0, 0, 1}, viewport).y + camera.Project({0, 0, 9}, viewport).y) / 2;
    ASSERT_GT(std::fabs(middle - screenMiddle), 2.0f);
    EXPECT_EQ(At(kWidth / 2, static_cast<int>(middle) - 1), kRed);
    EXPECT_EQ(At(kWidth / 2, static_cast<int>(middle) + 1), kGreen);

    // Vertex colours blend across the triangle and modulate the texture.
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    device->SetTexture(0, nullptr);
    SetMatrix(Mat4());
    DrawTriangle({-1, -1, 0, 0, 0, kRed}, {3, -1, 0, 0, 0, kBlue}, {-1, 3, 0, 0, 0, kBlue});
    const Pixel corner = At(0, kHeight - 1);
    EXPECT_GT((corner >> 16) & 0xFF, 200u);
    const Pixel far = At(kWidth - 1, 0);
    EXPECT_GT(far & 0xFF, (far >> 16) & 0xFF);
    device->DestroyTexture(texture);
}

// The back end's own program form names the registers of the matrix and of a colour that
// multiplies red, green and blue; other programs draw with the matrix of registers 0 to 3.
TEST_F(SoftRenderTriangleTest, ProgramFormNamesMatrixAndColourRegisters)
{
    const std::string code = ByteString().Raw("SWP1").U32(8).U32(12).str();
    RenderVertexShader* program = device->CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
    device->SetVertexShader(program);
    Mat4 shrink;
    shrink.At(0, 0) = shrink.At(1, 1) = 0.5f;
    SetMatrix(shrink, 8);
    const float colour[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstants(12, colour, 1);
    // White vertices times the register's green, over half the screen in each direction; the
    // register's alpha of 0 does not touch the vertex alpha.
    DrawTriangle({-1, -1, 0, 0, 0, kWhite}, {1, -1, 0, 0, 0, kWhite}, {-1, 1, 0, 0, 0, kWhite});
    EXPECT_EQ(At(9, 22), kGreen);
    EXPECT_EQ(At(4, 28), kBlack);

    // Bytes of another form: registers 0 to 3 (the identity here) and the vertex colour.
    const std::string other = ByteString().Raw("SWP1").U32(8).str();
    RenderVertexShader* unknown = device->CreateVertexShader(other.data(), static_cast<unsigned int>(other.size()));
    device->SetVertexShader(unknown);
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    DrawTriangle({-1, -1, 0, 0, 0, kRed}, {1, -1, 0, 0, 0, kRed}, {-1, 1, 0, 0, 0, kRed});
    EXPECT_EQ(At(9, 22), kRed);
    EXPECT_EQ(At(4, 28), kRed);
    device->SetVertexShader(nullptr);
    device->DestroyVertexShader(program);
    device->DestroyVertexShader(unknown);
}

// A surface's depth buffer is a texture that reads back and that the lit program form samples:
// what lies behind the depth stored where its point lands keeps only the ambient colour.
TEST_F(SoftRenderTriangleTest, LitProgramDarkensWhatLiesBehindTheShadowMap)
{
    RenderSurface* map = device->CreateTextureSurface(16, 16, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D16);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetDepthTexture(), nullptr);
    RenderSurface* colourOnly = device->CreateTextureSurface(16, 16, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
    EXPECT_EQ(colourOnly->GetDepthTexture(), nullptr);

    // The left half of the map at depth 0.3.
    device->SetTargetSurface(0, map);
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    Bind({{-1, -1, 0.3f}, {0, -1, 0.3f}, {0, 1, 0.3f}, {-1, 1, 0.3f}}, {0, 1, 2, 0, 2, 3});
    Draw(2);
    std::vector<float> depth;
    int width = 0, height = 0;
    ASSERT_TRUE(control->ReadDepthTexture(map->GetDepthTexture(), depth, width, height));
    ASSERT_EQ(width, 16);
    EXPECT_FLOAT_EQ(depth[8 * 16 + 3], 0.3f);
    EXPECT_FLOAT_EQ(depth[8 * 16 + 12], 1.0f);
    EXPECT_FALSE(control->ReadDepthTexture(map->GetTexture(), depth, width, height)) << "a colour texture";

    // Light (0, 1, 0) over ambient (0.2, 0, 0); the map's matrix takes clip space to 0..1.
    device->SetTargetSurface(0, nullptr);
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    const std::string code = ByteString().Raw("SWP2").U32(0).U32(12).U32(13).U32(4).U32(8).U32(1).str();
    RenderVertexShader* program = device->CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
    device->SetVertexShader(program);
    SetMatrix(Mat4(), 0);
    SetMatrix(Mat4(), 4);
    Mat4 toMap;
    toMap.At(0, 0) = 0.5f;
    toMap.At(0, 3) = 0.5f;
    toMap.At(1, 1) = -0.5f;
    toMap.At(1, 3) = 0.5f;
    SetMatrix(toMap, 8);
    const float light[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float ambient[4] = {0.2f, 0.0f, 0.0f, 1.0f};
    device->SetVertexShaderConstants(12, light, 1);
    device->SetVertexShaderConstants(13, ambient, 1);
    device->SetTexture(1, map->GetDepthTexture());
    Bind({{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}}, {0, 1, 2, 0, 2, 3});
    Draw(2);
    EXPECT_EQ(At(6, 16), 0xFF330000u) << "behind the stored 0.3: ambient only";
    EXPECT_EQ(At(25, 16), 0xFF33FF00u) << "in front of the far depth: ambient and light";

    // Beyond the map's depth range nothing can hide a point: the same quad taken to depth 1.3 in
    // the map is lit all over.
    toMap.At(2, 3) = 0.8f;
    SetMatrix(toMap, 8);
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    Draw(2);
    EXPECT_EQ(At(6, 16), 0xFF33FF00u) << "past the map's far depth";

    // Without a depth texture on the stage, everything is lit.
    toMap.At(2, 3) = 0.0f;
    SetMatrix(toMap, 8);
    device->SetTexture(1, map->GetTexture());
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    Draw(2);
    EXPECT_EQ(At(6, 16), 0xFF33FF00u);
    device->SetTexture(1, nullptr);
    device->SetVertexShader(nullptr);
    device->DestroyVertexShader(program);
    device->DestroySurface(map);
    device->DestroySurface(colourOnly);
}

// The lit form with a light position and radius is a point light: (1 - d^2 / r^2)^2 of its
// colour at the distance d of each pixel's world point, nothing from the radius on, and nothing
// at all when a register it needs is missing.
TEST_F(SoftRenderTriangleTest, LitProgramPointLightFallsOffToItsRadius)
{
    const auto litProgram = [](std::uint32_t objectToWorld, std::uint32_t radius) {
        return ByteString().Raw("SWP2").U32(0).U32(12).U32(13).U32(objectToWorld).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu)
            .U32(14).U32(radius).str();
    };
    // World = clip space here; the light on the quad's plane at the screen's left edge, radius 1.
    SetMatrix(Mat4(), 0);
    SetMatrix(Mat4(), 4);
    const float light[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float ambient[4] = {0.0f, 0.0f, 0.2f, 1.0f};
    const float position[4] = {-1.0f, 0.0f, 0.5f, 0.0f};
    const float radius[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstants(12, light, 1);
    device->SetVertexShaderConstants(13, ambient, 1);
    device->SetVertexShaderConstants(14, position, 1);
    device->SetVertexShaderConstants(15, radius, 1);
    const std::vector<Vertex> quad = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
    struct Case {
        std::string code;
        const char* what;
        bool lights;
    };
    const Case cases[] = {{litProgram(4, 15), "point light", true},
                          {litProgram(0xFFFFFFFFu, 15), "no object-to-world register", false},
                          {litProgram(4, 0xFFFFFFFFu), "no radius register", false}};
    for (const Case& c : cases) {
        RenderVertexShader* program = device->CreateVertexShader(c.code.data(), static_cast<unsigned int>(c.code.size()));
        device->SetVertexShader(program);
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        Bind(quad, {0, 1, 2, 0, 2, 3});
        Draw(2);
        // Along the middle row, at x = -1 + (column + 0.5) / 16 in world units from the light.
        for (const int column : {0, 4, 8, 12, 15, 16, 24}) {
            const float d = (static_cast<float>(column) + 0.5f) / 16.0f;
            const float falloff = d < 1.0f ? (1.0f - d * d) * (1.0f - d * d) : 0.0f;
            const Pixel pixel = At(column, 16);
            const int lit = static_cast<int>(std::lround(255.0f * (c.lights ? falloff : 0.0f)));
            EXPECT_NEAR(Channel(pixel, 16), lit, 1) << c.what << ", column " << column;
            EXPECT_NEAR(Channel(pixel, 0), std::min(255, lit + 51), 1) << c.what << ", column " << column;
        }
        device->SetVertexShader(nullptr);
        device->DestroyVertexShader(program);
    }
}

TEST_F(SoftRenderTriangleTest, CullModesDropOneWindingEach)
{
    // Clockwise on the screen (y down): left, then top-right, then bottom-right.
    const Vertex left{-0.8f, 0, 0}, topRight{0.8f, 0.8f, 0}, bottomRight{0.8f, -0.8f, 0};
    struct Case {
        unsigned int mode;
        bool clockwiseDrawn;
        bool counterDrawn;
    };
    for (const Case& c : {Case{0, true, true}, Case{1, true, true}, Case{2, false, true}, Case{3, true, false}}) {
        device->SetCullMode(c.mode);
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        DrawTriangle(left, topRight, bottomRight);
        EXPECT_EQ(At(16, 16) == kWhite, c.clockwiseDrawn) << c.mode;
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        DrawTriangle(left, bottomRight, topRight);
        EXPECT_EQ(At(16, 16) == kWhite, c.counterDrawn) << c.mode;
    }
}

// Indices past the buffer, a base vertex that leads out of it, positions that are not numbers
// and counts past the indices drop what they touch and nothing else.
TEST_F(SoftRenderTriangleTest, HostileIndicesAndVerticesDropTheirTriangles)
{
    const float nan = std::nanf("");
    const std::vector<Vertex> vertices = {{-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0},
                                          {nan, 0, 0}, {1e30f, 1e30f, 0}};
    struct Case {
        const char* what;
        std::vector<std::uint16_t> indices;
        unsigned int triangles;
        unsigned int startIndex;
        int baseVertex;
        bool lowerLeft;  // vertices 0, 1, 2 drawn
        bool upperRight; // vertices 3, 4, 5 drawn
    };
    const Case cases[] = {
        {"both", {0, 1, 2, 3, 4, 5}, 2, 0, 0, true, true},
        {"an index past the vertices", {0, 1, 2, 3, 4, 60000}, 2, 0, 0, true, false},
        {"a base vertex leading past them", {0, 1, 2, 3, 4, 5}, 2, 0, 3, false, true},
        {"a base vertex before them", {0, 1, 2, 3, 4, 5}, 2, 0, -3, true, false},
        {"a position that is not a number", {0, 1, 2, 6, 4, 5}, 2, 0, 0, true, false},
        {"more triangles than indices", {0, 1, 2, 3, 4, 5}, 1000, 0, 0, true, true},
        {"a start past the indices", {0, 1, 2, 3, 4, 5}, 2, 100, 0, false, false},
    };
    const auto litBy = [&](const std::vector<std::uint16_t>& indices) {
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        Bind(vertices, indices);
        Draw(1);
        return Count(kWhite);
    };
    const int lowerLeft = litBy({0, 1, 2});
    const int upperRight = litBy({3, 4, 5});
    ASSERT_GT(lowerLeft, 0);
    ASSERT_GT(upperRight, 0);
    for (const Case& c : cases) {
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        Bind(vertices, c.indices);
        Draw(c.triangles, RENDER_PRIMITIVE_TRIANGLE_LIST, c.startIndex, c.baseVertex);
        EXPECT_EQ(Count(kWhite), (c.lowerLeft ? lowerLeft : 0) + (c.upperRight ? upperRight : 0)) << c.what;
    }
    // A corner far out is clipped, and what reaches the screen is drawn (the pixels on the shared
    // diagonal may fall to either side of the clipped edge).
    EXPECT_GE(litBy({7, 4, 5}), upperRight - kWidth);

    // Nothing bound, or a limit of no draw calls: nothing drawn, the call still counted.
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    device->SetDrawCallLimit(0);
    Bind(vertices, {0, 1, 2});
    Draw(1);
    device->SetDrawCallLimit(-1);
    device->SetIndexBuffer(nullptr);
    Draw(1);
    EXPECT_EQ(Count(kWhite), 0);
}

TEST_F(SoftRenderTriangleTest, ViewportPlacesTheDrawing)
{
    device->SetViewport(Viewport(16, 0, 16, 16));
    DrawTriangle({-1, -1, 0}, {3, -1, 0}, {-1, 3, 0});
    EXPECT_EQ(Count(kWhite), 16 * 16);
    EXPECT_EQ(At(16, 0), kWhite);
    EXPECT_EQ(At(15, 0), kBlack);
    EXPECT_EQ(At(16, 16), kBlack);
}

// A texture's levels of one colour each, the first `size` texels square.
std::string LevelledDds(int size, const std::vector<Pixel>& colours)
{
    std::string bytes = TestSupport::MakeDds(size, size, std::vector<Pixel>(std::size_t(size) * size, colours[0]),
                                             static_cast<int>(colours.size()));
    std::size_t at = 128;
    for (std::size_t level = 0; level < colours.size(); ++level, size = std::max(size / 2, 1)) {
        for (int i = 0; i < size * size; ++i, at += 4)
            std::memcpy(bytes.data() + at, &colours[level], 4);
    }
    return bytes;
}

// Magnified, a bilinear filter blends the two texels across the screen; the nearest texel gives
// two flat halves. Triangles and textured rectangles sample alike.
TEST_F(SoftRenderTriangleTest, BilinearFilterBlendsNeighbouringTexels)
{
    const std::string image = TestSupport::MakeDds(2, 1, {kRed, kBlue});
    RenderTexture* texture = device->CreateTexture(image.data(), static_cast<unsigned int>(image.size()), 0);
    ASSERT_NE(texture, nullptr);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, RENDER_SAMPLER_ADDRESS_U, RENDER_ADDRESS_CLAMP);
    for (const bool rectangle : {false, true}) {
        for (const unsigned int filter : {1u, 2u}) {
            device->SetSamplerState(0, RENDER_SAMPLER_MAG_FILTER, filter);
            device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
            if (rectangle)
                device->RenderTexturedRect(Rect(0, 0, 1, 1), Rect(0, 0, kWidth, kHeight), Color(1, 1, 1, 1), 0.0f);
            else
                DrawTriangle({-1, -1, 0, 0, 1}, {3, -1, 0, 2, 1}, {-1, 3, 0, 0, -1});
            const std::vector<Pixel> frame = Frame();
            const std::vector<Pixel> row(frame.begin() + 8 * kWidth, frame.begin() + 9 * kWidth);
            std::vector<Pixel> colours = row;
            std::sort(colours.begin(), colours.end());
            colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
            const std::string what = std::string(rectangle ? "rectangle" : "triangle") + " filter " + std::to_string(filter);
            EXPECT_EQ(row.front(), kRed) << what;
            EXPECT_EQ(row.back(), kBlue) << what;
            if (filter == 1) {
                EXPECT_EQ(colours.size(), 2u) << what;
                continue;
            }
            // From red to blue in steps across the middle half, never back.
            EXPECT_GT(colours.size(), 10u) << what;
            for (int x = 1; x < kWidth; ++x)
                EXPECT_LE(Channel(row[x], 16), Channel(row[x - 1], 16)) << what << " at " << x;
            EXPECT_NEAR(Channel(row[kWidth / 2], 16), 128, 12) << what;
        }
    }
    device->SetTexture(0, nullptr);
    device->DestroyTexture(texture);
}

// Minified, the mip filter picks the level whose texels match the pixels: the nearest level, or a
// blend of the two nearest; without it, and when magnified, the first level. Minification uses
// the minification filter.
TEST_F(SoftRenderTriangleTest, MipFilterPicksTheLevelThePixelsSpan)
{
    constexpr Pixel kGreenLevel = 0xFF00FF00u, kBlueLevel = 0xFF0000FFu;
    const std::string image = LevelledDds(8, {kRed, kGreenLevel, kBlueLevel, kWhite});
    RenderTexture* texture = device->CreateTexture(image.data(), static_cast<unsigned int>(image.size()), 0);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(control->GetTextureLevelCount(texture), 4);
    device->SetTexture(0, texture);
    struct Case {
        float repeats; // of the 8 texels across the 32 pixels
        unsigned int mipFilter;
        bool rectangle;
        Pixel expected;
    };
    const Case cases[] = {
        {1, 1, false, kRed},          // 0.25 texels a pixel: magnified
        {8, 0, false, kRed},          // 2 texels a pixel without mips
        {8, 1, false, kGreenLevel},   // level 1
        {8, 1, true, kGreenLevel},    // the same through a textured rectangle
        {16, 1, false, kBlueLevel},   // level 2
        {12, 1, false, kBlueLevel},   // level 1.58: the nearest is 2
        {12, 2, false, 0xFF006A95u},  // 58% of the way from level 1 to level 2
        {12, 2, true, 0xFF006A95u},
        {1000, 1, false, kWhite},     // past the last level
    };
    for (const Case& c : cases) {
        device->SetSamplerState(0, RENDER_SAMPLER_MIP_FILTER, c.mipFilter);
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        if (c.rectangle)
            device->RenderTexturedRect(Rect(0, 0, c.repeats, c.repeats), Rect(0, 0, kWidth, kHeight), Color(1, 1, 1, 1), 0.0f);
        else
            DrawTriangle({-1, -1, 0, 0, c.repeats}, {3, -1, 0, 2 * c.repeats, c.repeats}, {-1, 3, 0, 0, -c.repeats});
        const Pixel pixel = At(kWidth / 2, kHeight / 2);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(Channel(pixel, shift), Channel(c.expected, shift), 2)
                << c.repeats << " repeats, mip filter " << c.mipFilter << (c.rectangle ? ", rectangle" : "");
    }

    // A receding floor: the near rows at the first level, the far ones at smaller levels.
    device->SetSamplerState(0, RENDER_SAMPLER_MIP_FILTER, 1);
    Camera camera;
    const Viewport viewport(0, 0, kWidth, kHeight);
    camera.SetCoords(Coords::LookAt({0, 1, -1}, {0, 0, 6}, {0, 1, 0}));
    Mat4 toScreen;
    camera.GetCameraToScreenMatrix(toScreen, viewport);
    SetMatrix(toScreen * Mat4::FromCoords(camera.GetCoords().Inverse()));
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    Bind({{-4, 0, 0, 0, 0}, {4, 0, 0, 4, 0}, {-4, 0, 40, 0, 20}, {4, 0, 40, 4, 20}}, {0, 2, 1, 1, 2, 3});
    Draw(2);
    EXPECT_EQ(At(kWidth / 2, kHeight - 1), kRed) << "near";
    const int horizon = static_cast<int>(camera.Project({0, 0, 40}, viewport).y);
    ASSERT_GT(horizon, 0);
    EXPECT_NE(At(kWidth / 2, horizon + 1), kRed) << "far";
    device->SetSamplerState(0, RENDER_SAMPLER_MIP_FILTER, 0);
    device->SetTexture(0, nullptr);
    device->DestroyTexture(texture);
}

// The depth bias moves every pixel's depth back by its steps of 1 / 65536, the slope-scale depth
// bias by its multiple of the triangle's greatest depth change from pixel to pixel; the moved
// depth is what is tested and written.
TEST_F(SoftRenderTriangleTest, DepthBiasesMoveTheDepthBack)
{
    RenderSurface* surface = device->CreateTextureSurface(kWidth, kHeight, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D16);
    ASSERT_NE(surface, nullptr);
    device->SetTargetSurface(0, surface);
    // Depth 0.25 at the left edge to 0.75 at the right: 1 / 64 a pixel across, none down.
    const std::vector<Vertex> slope = {{-1, -1, 0.25f, 0, 0, kRed}, {3, -1, 1.25f, 0, 0, kRed}, {-1, 3, 0.25f, 0, 0, kRed}};
    struct Case {
        unsigned int bias;
        unsigned int slopeScale;
        float moved; // at every pixel
    };
    for (const Case& c : {Case{0, 0, 0.0f}, Case{655, 0, 655.0f / 65536.0f}, Case{0, 2, 2.0f / 64.0f},
                          Case{655, 2, 655.0f / 65536.0f + 2.0f / 64.0f}}) {
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        device->SetDepthBias(c.bias);
        device->SetSlopeScaleDepthBias(c.slopeScale);
        DrawTriangle(slope[0], slope[1], slope[2]);
        std::vector<float> depth;
        int width = 0, height = 0;
        ASSERT_TRUE(control->ReadDepthTexture(surface->GetDepthTexture(), depth, width, height));
        for (const int x : {0, 10, 31}) {
            const float plain = 0.25f + (static_cast<float>(x) + 0.5f) / 64.0f;
            EXPECT_NEAR(depth[16 * kWidth + x], plain + c.moved, 1e-5f) << c.bias << "/" << c.slopeScale << " at " << x;
        }
    }
    // Drawn again over itself with a bias, the same triangle lies behind its own depth.
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    device->SetDepthBias(0);
    device->SetSlopeScaleDepthBias(0);
    DrawTriangle(slope[0], slope[1], slope[2]);
    device->SetDepthBias(1);
    device->SetDepthTestFunction(RENDER_TEST_LESS_EQUAL);
    DrawTriangle({slope[0].x, slope[0].y, slope[0].z, 0, 0, kGreen}, {slope[1].x, slope[1].y, slope[1].z, 0, 0, kGreen},
                 {slope[2].x, slope[2].y, slope[2].z, 0, 0, kGreen});
    std::vector<Pixel> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(control->ReadTexture(surface->GetTexture(), 0, pixels, width, height));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kRed), kWidth * kHeight);
    device->SetDepthBias(0);
    device->SetTargetSurface(0, nullptr);
    device->DestroySurface(surface);
}

// In wireframe a triangle draws its three edges and nothing inside them; culling still drops a
// triangle turned away, and the edges the view volume cuts are not drawn.
TEST_F(SoftRenderTriangleTest, WireframeTracesTheEdges)
{
    device->EnableWireframe(true);
    DrawTriangle({-0.75f, -0.75f, 0, 0, 0, kRed}, {0.75f, -0.75f, 0, 0, 0, kRed}, {-0.75f, 0.75f, 0, 0, 0, kRed});
    // Corners at pixels 4 and 28: the bottom edge along row 27 or 28, the left along column 4.
    EXPECT_EQ(At(9, 20), kBlack) << "inside";
    EXPECT_TRUE(At(16, 27) == kRed || At(16, 28) == kRed);
    EXPECT_TRUE(At(4, 16) == kRed || At(3, 16) == kRed);
    EXPECT_TRUE(At(16, 16) == kRed || At(15, 16) == kRed || At(16, 15) == kRed) << "the long edge";
    const int traced = Count(kRed);
    EXPECT_GT(traced, 3 * 20);
    EXPECT_LT(traced, 3 * 30);

    device->SetCullMode(2);
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    DrawTriangle({-0.75f, -0.75f, 0, 0, 0, kRed}, {-0.75f, 0.75f, 0, 0, 0, kRed}, {0.75f, -0.75f, 0, 0, 0, kRed});
    EXPECT_EQ(Count(kRed), 0) << "clockwise, culled";
    device->SetCullMode(0);

    // A triangle reaching far past the screen: only its one edge that crosses the screen (the
    // diagonal) shows.
    const Vertex big[3] = {{-3, -3, 0, 0, 0, kRed}, {3, -3, 0, 0, 0, kRed}, {-3, 3, 0, 0, 0, kRed}};
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    DrawTriangle(big[0], big[1], big[2]);
    EXPECT_EQ(At(0, 16), kBlack) << "no line along the screen's border";
    EXPECT_EQ(At(16, 31), kBlack) << "no line along the screen's border";
    EXPECT_GE(Count(kRed), kWidth - 1);
    EXPECT_LE(Count(kRed), 2 * kWidth);
    device->EnableWireframe(false);
    device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    DrawTriangle(big[0], big[1], big[2]);
    EXPECT_GT(Count(kRed), kWidth * kHeight / 2 - kWidth);
}

} // namespace
} // namespace GAME
