// The primitive drawer on the software back end: the vertex records in the locked buffers, how
// runs gather into draw calls, what is dropped when a batch cannot take more, the shape
// functions, the region offset and the pixels of lines in 2D and 3D.
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/PrimitiveShapes.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/DynamicVertices.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Drawer = GraphicsPrimitiveDrawer;
using Tools::ShaderFileWriter;

// The frame size used for the viewport and the readback; Frame's pixels are stored row by row, so
// pixel (x, y) sits at index y * kWidth + x.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Opaque black and red as Frame reads them back; the pixel checks compare against these exactly,
// so a colour that is only nearly red counts as unlit.
constexpr Pixel kBlack = 0xFF000000u;
constexpr Pixel kRed = 0xFFFF0000u;

// Starts an engine on the software back end with the basic and overlay shader files, then keeps
// the canvas and the basic shader for the tests.
class DrawerTest : public ::testing::Test {
protected:
    DrawerTest()
        : running({{"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                   {"Shaders/Overlay.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())}})
    {
        canvas = running.Graphics().GetCanvas();
        basic = running.Graphics().GetBasicShader();
        basic->EnsureAvailable();
        running.Graphics().GetOverlayShader()->EnsureAvailable();
        // Setup itself makes device calls; clearing them here leaves only a test's own calls in
        // Draws() and in the bind list.
        if (running.Recording())
            running.Control().ClearCalls();
    }

    // The first `count` vertex records of the canvas's dynamic vertex buffer.
    std::vector<Drawer::Vertex> Vertices(unsigned int count)
    {
        // Reads what the last flush left in the buffer, so call it only after a drawer has flushed
        // or been destroyed.
        return TestSupport::ReadDynamicVertices<Drawer::Vertex>(*canvas, count);
    }

    // In each recorded call, Int(1) is the primitive type, Int(2) the vertex count and Int(3) the
    // primitive count; for example, two lines give 2, 4 and 2.
    std::vector<SoftRenderCall> Draws() { return running.Control().GetCalls("DrawDynamic"); }

    // One Begin/End run of `count` vertices one unit apart along x, paired into lines; an odd
    // count leaves its last vertex unpaired, so 999 vertices make 499 lines.
    static void Lines(Drawer& drawer, int count, const Vec3& from = Vec3())
    {
        drawer.Begin(Drawer::LINES);
        for (int i = 0; i < count; ++i)
            drawer.SetVertex(from + Vec3(static_cast<float>(i), 0.0f, 0.0f));
        drawer.End();
    }

    // One frame of the screen: cleared black, drawn by `draw`, read back.
    std::vector<Pixel> Frame(const std::function<void()>& draw)
    {
        RenderDevice& device = running.Device();
        // ASSERT cannot be used in a function that returns a value, so failures are recorded with
        // EXPECT and the frame is still read and returned.
        EXPECT_TRUE(device.BeginFrame());
        device.SetViewport(Viewport(0, 0, kWidth, kHeight));
        device.SetClearColor(Color(0, 0, 0, 1));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        draw();
        device.EndFrame();
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(TestSupport::ReadFrame(device, frame.data(), kWidth, kHeight));
        return frame;
    }

    TestSupport::RunningEngine running;
    GraphicsCanvas* canvas = nullptr;
    GraphicsShader2* basic = nullptr;
};

// EncodeColor clamps each channel to [0, 1], scales it by 255 and rounds; for example, 0.5 gives
// 127.5 and so 128, 0.25 gives 63.75 and so 64, and NaN gives 0. The bytes come out as blue,
// green, red, alpha.
TEST(DrawerColour, ChannelsAreClampedAndRoundedToBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float channel;
        int byte;
    };
    for (const Case& c : {Case{1.0f, 255}, Case{0.5f, 128}, Case{0.25f, 64}, Case{0.0f, 0}, Case{1.5f, 255},
                          Case{-0.5f, 0}, Case{nan, 0}}) {
        // Green and blue stay fixed at 0 and 1, so only red and alpha vary with the case.
        const std::array<std::uint8_t, 4> bytes = Drawer::EncodeColor(Color(c.channel, 0.0f, 1.0f, c.channel));
        EXPECT_EQ(bytes[2], c.byte) << "red " << c.channel;
        EXPECT_EQ(bytes[3], c.byte) << "alpha " << c.channel;
        EXPECT_EQ(bytes[0], 255) << "blue comes first";
        EXPECT_EQ(bytes[1], 0);
    }
}

TEST_F(DrawerTest, VerticesAreWrittenAsThirtySixByteRecordsWithPlainListIndices)
{
    {
        Drawer drawer(*canvas);
        drawer.SetShader(basic);
        // Green 0.5 and blue 0.25 give the bytes 128 and 64 checked below; alpha 1.5 checks that
        // the record clamps too.
        drawer.SetColor(Color(1.0f, 0.5f, 0.25f, 1.5f));
        drawer.SetNormal(Vec3(0.0f, 0.0f, -1.0f));
        drawer.SetTexCoord(Vec2(0.125f, 0.75f));
        drawer.Begin(Drawer::LINES);
        drawer.SetVertex(Vec3(1.0f, 2.0f, 3.0f));
        // A Vec2 vertex puts its two components in x and z and sets y to 0.
        drawer.SetVertex(Vec2(4.0f, 5.0f));
        drawer.End();
        // A second run starting at x = 7 writes its vertices at 7 and 8, so the fourth record's x
        // is 8.
        Lines(drawer, 2, Vec3(7.0f, 0.0f, 0.0f));
    }
    // The drawer went out of scope above, and its destruction made the only draw, so the buffer
    // holds all four vertices from index 0.
    const std::vector<Drawer::Vertex> vertices = Vertices(4);
    std::uint8_t raw[36];
    // The raw bytes are compared, not the fields, to fix the layout: eight floats (position,
    // normal, texture coordinate) take 32 bytes, then four colour bytes.
    std::memcpy(raw, &vertices[0], 36);
    const float floats[8] = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, -1.0f, 0.125f, 0.75f};
    EXPECT_EQ(std::memcmp(raw, floats, 32), 0);
    EXPECT_EQ(raw[32], 64) << "blue";
    EXPECT_EQ(raw[33], 128) << "green";
    EXPECT_EQ(raw[34], 255) << "red";
    EXPECT_EQ(raw[35], 255) << "alpha 1.5 stays full";
    EXPECT_EQ(vertices[1].position[0], 4.0f);
    EXPECT_EQ(vertices[1].position[1], 0.0f) << "2D points lie in y = 0";
    EXPECT_EQ(vertices[1].position[2], 5.0f);
    EXPECT_EQ(vertices[3].position[0], 8.0f);

    // Each lock must be undone before the canvas is used again; a later test shows a lock failing
    // while a drawer still holds the index buffer.
    const std::uint32_t* indices = canvas->GetDynamicIndexBuffer()->Lock(4);
    EXPECT_EQ((std::vector<std::uint32_t>(indices, indices + 4)), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    canvas->GetDynamicIndexBuffer()->Unlock();

    const std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << "both runs in one draw call, made at destruction";
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_LINE_LIST);
    EXPECT_EQ(draws[0].Int(2), 4);
    EXPECT_EQ(draws[0].Int(3), 2);
    // back() is used because the drawer's own bind is the last one made before its draw.
    const std::vector<SoftRenderCall> binds = running.Control().GetCalls("BindDynamicVertexBuffer");
    ASSERT_FALSE(binds.empty());
    EXPECT_EQ(binds.back().Int(2), 36) << "stride";
}

// Each case draws two runs of lines with a change between them and counts the draws made by the
// time the drawer is destroyed.
TEST_F(DrawerTest, RunsShareADrawCallUntilHowTheBatchIsDrawnChanges)
{
    RenderTexture* texture = nullptr;
    // A real 2x2 white texture, so that binding it differs from the null texture the drawer starts
    // with.
    const Pixel white[4] = {~0u, ~0u, ~0u, ~0u};
    texture = running.Device().CreateTexture(2, 2, white, 1, RENDER_USAGE_STATIC);
    ASSERT_NE(texture, nullptr);
    GraphicsShader2* overlay = running.Graphics().GetOverlayShader();
    Camera moved;
    // A camera moved away from the default, so that setting it is a real change.
    moved.SetCoords(Coords::Translation(Vec3(0.0f, 0.0f, -5.0f)));
    struct Case {
        const char* change;
        std::function<void(Drawer&)> apply;
        std::size_t drawCalls;
    };
    // Per-vertex state, and setting the same shader or texture again, keep a single draw.
    // Triangles give three draws (lines, triangles, lines) because the primitive type changes
    // twice.
    const std::vector<Case> cases = {
        {"nothing", [](Drawer&) {}, 1},
        {"colour", [](Drawer& d) { d.SetColor(Color(1, 0, 0, 1)); }, 1},
        {"normal and texture coordinate", [](Drawer& d) { d.SetNormal(Vec3(1, 0, 0)); d.SetTexCoord(Vec2(1, 1)); }, 1},
        {"region", [](Drawer& d) { d.SetRegion(nullptr); }, 1},
        {"the same shader again", [&](Drawer& d) { d.SetShader(basic); }, 1},
        {"the same texture again", [](Drawer& d) { d.SetTexture0(nullptr); }, 1},
        {"triangles", [](Drawer& d) { d.Begin(Drawer::TRIANGLES); d.SetVertex(Vec3()); d.SetVertex(Vec3(1, 0, 0)); d.SetVertex(Vec3(0, 1, 0)); d.End(); }, 3},
        {"shader", [&](Drawer& d) { d.SetShader(overlay); }, 2},
        {"style", [&](Drawer& d) { d.SetShader(basic, Name::Create("other")); }, 1},
        {"texture 0", [&](Drawer& d) { d.SetTexture0(texture); }, 2},
        {"texture 1", [&](Drawer& d) { d.SetTexture1(texture); }, 2},
        {"camera", [&](Drawer& d) { d.SetCamera(nullptr, moved, Viewport(0, 0, kWidth, kHeight)); }, 2},
        {"matrix", [](Drawer& d) { d.SetWorldToScreenMatrix(Mat4()); }, 2},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count covers only that case's drawer.
        running.Control().ClearCalls();
        {
            Drawer drawer(*canvas);
            drawer.SetShader(basic);
            Lines(drawer, 2);
            c.apply(drawer);
            Lines(drawer, 4);
        }
        // A style the shader lacks discards its batch undrawn: only the first run shows.
        EXPECT_EQ(Draws().size(), c.drawCalls) << c.change;
    }
    running.Device().DestroyTexture(texture);
}

TEST_F(DrawerTest, AFullBatchFlushesFirstAndWhatCannotFitIsDropped)
{
    // The counts here show a batch holding at most 1000 vertices.
    Drawer drawer(*canvas);
    drawer.SetShader(basic);
    // 999 pending and 2 more: the 999 go first.
    Lines(drawer, 999);
    EXPECT_TRUE(Draws().empty());
    // 999 + 2 would go past 1000, so the pending 999 are drawn as 499 lines before the new run is
    // taken.
    Lines(drawer, 2);
    std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(2), 999);
    EXPECT_EQ(draws[0].Int(3), 499);
    EXPECT_EQ(drawer.GetNumPendingVertices(), 2u);
    // This draws the two leftover vertices now, so that the next part starts from an empty batch.
    drawer.Flush();

    // One run of 1001 vertices keeps the first 1000.
    running.Control().ClearCalls();
    // The run is cut at the limit: vertex 1000, at x = 1000, is not kept, and the last one kept
    // sits at x = 999.
    Lines(drawer, 1001);
    EXPECT_EQ(drawer.GetNumPendingVertices(), 1000u);
    drawer.Flush();
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(2), 1000);
    EXPECT_EQ(Vertices(1000)[999].position[0], 999.0f);

    // Without a shader the full batch stays, and later runs have nowhere to go.
    running.Control().ClearCalls();
    // With no shader a flush cannot draw, so the batch stays pending rather than being emptied.
    drawer.SetShader(nullptr);
    Lines(drawer, 1000);
    // Placed at x = 5000 so that a dropped vertex would show in the x < 1000 check below.
    Lines(drawer, 2, Vec3(5000.0f, 0.0f, 0.0f));
    drawer.Flush();
    EXPECT_EQ(drawer.GetNumPendingVertices(), 1000u);
    EXPECT_TRUE(Draws().empty());
    const std::uint32_t* indices = canvas->GetDynamicIndexBuffer()->Lock(1001);
    ASSERT_EQ(indices, nullptr) << "the kept batch still holds the index buffer";
    // A shader at last draws the kept batch as it was.
    drawer.SetShader(basic);
    drawer.Flush();
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(2), 1000);
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_LINE_LIST);
    for (const Drawer::Vertex& vertex : Vertices(1000))
        ASSERT_LT(vertex.position[0], 1000.0f) << "a dropped vertex reached the buffer";

    // A kept batch of lines takes no triangles: they would be drawn as lines.
    running.Control().ClearCalls();
    drawer.SetShader(nullptr);
    Lines(drawer, 2);
    drawer.Begin(Drawer::TRIANGLES);
    for (int i = 0; i < 3; ++i)
        drawer.SetVertex(Vec3(100.0f, 0.0f, 0.0f));
    drawer.End();
    // While the line batch is full and cannot be flushed, the whole triangle run is refused, and
    // only the two line vertices remain.
    EXPECT_EQ(drawer.GetNumPendingVertices(), 2u);
    drawer.SetShader(basic);
    drawer.Flush();
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_LINE_LIST);
    EXPECT_EQ(draws[0].Int(2), 2);
}

// Each shape is drawn with no shader, so its vertices stay pending and can be counted.
TEST_F(DrawerTest, ShapesAddTheirVertices)
{
    struct Case {
        const char* shape;
        std::function<void(Drawer&)> draw;
        unsigned int vertices;
    };
    const ABBox box(Vec3(1, 2, 3), Vec3(1, 1, 1));
    const Vec3 centre(1.0f, 2.0f, 3.0f);
    // Expected counts: 12 edges × 2 for a wireframe box, 6 faces × 2 triangles × 3 for a solid
    // one, 2 per segment for a circle of at least 2 segments, 3 triangles (9 vertices) for a disc
    // of 4, and nothing for a zero-length arrow.
    const std::vector<Case> cases = {
        {"wireframe box", [&](Drawer& d) { DrawWireframeBox(d, box); }, 24},
        {"oriented wireframe box", [&](Drawer& d) { DrawWireframeBox(d, OBBox::FromABBox(box)); }, 24},
        {"solid box", [&](Drawer& d) { DrawSolidBox(d, box); }, 36},
        {"circle of 0", [&](Drawer& d) { DrawWireframeCircle(d, centre, 2.0f, 0); }, 0},
        {"circle of 1", [&](Drawer& d) { DrawWireframeCircle(d, centre, 2.0f, 1); }, 0},
        {"circle of 2", [&](Drawer& d) { DrawWireframeCircle(d, centre, 2.0f, 2); }, 4},
        {"circle of 4", [&](Drawer& d) { DrawWireframeCircle(d, centre, 2.0f, 4); }, 8},
        {"disc of 1", [&](Drawer& d) { DrawSolidCircle(d, centre, 2.0f, 1); }, 0},
        {"disc of 4", [&](Drawer& d) { DrawSolidCircle(d, centre, 2.0f, 4); }, 9},
        {"zero arrow", [&](Drawer& d) { DrawArrow(d, centre, centre, Color(), Color(), Vec3(0, 1, 0)); }, 0},
    };
    for (const Case& c : cases) {
        Drawer drawer(*canvas);
        drawer.SetShader(nullptr); // kept pending, so that the count can be read
        c.draw(drawer);
        EXPECT_EQ(drawer.GetNumPendingVertices(), c.vertices) << c.shape;
    }

    // A circle of four segments runs three steps of a third of a turn: the last line repeats the
    // first, and every point lies on the circle in the horizontal plane.
    {
        Drawer drawer(*canvas);
        drawer.SetShader(nullptr);
        DrawWireframeCircle(drawer, centre, 2.0f, 4);
        // Setting a shader before the drawer leaves scope lets its destruction draw the kept
        // batch, so the circle's vertices can be read back.
        drawer.SetShader(basic);
    }
    const std::vector<Drawer::Vertex> circle = Vertices(8);
    const auto at = [&](int i) { return Vec3(circle[i].position[0], circle[i].position[1], circle[i].position[2]); };
    // The first point lies at the centre plus the radius along x: (1, 2, 3) + (2, 0, 0) = (3, 2,
    // 3).
    EXPECT_NEAR((at(0) - Vec3(3.0f, 2.0f, 3.0f)).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((at(5) - at(0)).Length(), 0.0f, 1e-4f) << "three steps close the circle";
    EXPECT_NEAR((at(6) - at(0)).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((at(7) - at(2)).Length(), 0.0f, 1e-4f) << "the fourth line is the first again";
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR((at(i) - centre).Length(), 2.0f, 1e-4f);
        EXPECT_EQ(at(i).y, 2.0f);
    }

    // The arrow: shaft triangle, its outline, the lifted head and its outline, four draws.
    running.Control().ClearCalls();
    {
        Drawer drawer(*canvas);
        drawer.SetShader(basic);
        DrawArrow(drawer, Vec3(0, 0, 0), Vec3(10, 0, 0), Color(0, 1, 0, 1), Color(1, 0, 0, 1), Vec3(0, 1, 0));
    }
    const std::vector<SoftRenderCall> draws = Draws();
    // Triangle batches and line batches alternate, so the primitive counts run 1, 3, 1, 3.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].Int(3), 1);
    EXPECT_EQ(draws[1].Int(3), 3);
    EXPECT_EQ(draws[2].Int(3), 1);
    EXPECT_EQ(draws[3].Int(3), 3);
    // The last batch, the head's outline: tip, one corner, tip, the other, both corners.
    const std::vector<Drawer::Vertex> head = Vertices(6);
    // The tip is at the end (10, 0, 0), lifted 0.1 along the normal (0, 1, 0).
    EXPECT_EQ(head[0].position[0], 10.0f);
    EXPECT_EQ(head[0].position[1], 0.1f) << "the head is lifted along the normal";
    EXPECT_EQ(head[0].colour[2], 255) << "outline in red";
    EXPECT_EQ(head[0].colour[1], 0);
    // A fifth of the length 10 back from the tip is 10 − 2 = 8.
    EXPECT_NEAR(head[1].position[0], 8.0f, 1e-5f) << "a fifth of the length back from the tip";
    EXPECT_NEAR(std::fabs(head[1].position[2]), 0.5f, 1e-5f) << "half a unit to the side";

    // The oriented quad faces `toward`: its corners and texture coordinates.
    {
        Drawer drawer(*canvas);
        drawer.SetShader(nullptr);
        Draw2DOrientedQuad(drawer, Vec2(10, 10), Vec2(10, 0), Vec2(4, 8));
        drawer.SetShader(basic);
    }
    const std::vector<Drawer::Vertex> quad = Vertices(6);
    struct Corner {
        float x, z, u, v;
    };
    // With `toward` along +x the quad stays square to the axes: its corners are at 10 ± 2 in x and
    // 10 ± 4 in z, in two triangles that share the diagonal from (8, 6) to (12, 14).
    const Corner expected[6] = {{12, 6, 1, 0}, {8, 6, 0, 0}, {12, 14, 1, 1}, {8, 6, 0, 0}, {8, 14, 0, 1}, {12, 14, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(quad[i].position[0], expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(quad[i].position[2], expected[i].z, 1e-5f) << i;
        EXPECT_EQ(quad[i].uv[0], expected[i].u) << i;
        EXPECT_EQ(quad[i].uv[1], expected[i].v) << i;
    }
}

TEST_F(DrawerTest, VerticesOfARegionAreMovedIntoTheCameraRegion)
{
    // Both regions have the same box; only their offsets differ. Other's offset minus the camera
    // region's is (30, 5, −20).
    Region cameraRegion(ABBox(Vec3(), Vec3(10, 10, 10)));
    Region other(ABBox(Vec3(), Vec3(10, 10, 10)));
    cameraRegion.SetOffsetFromWorld(IntVec3(100, 0, -40));
    other.SetOffsetFromWorld(IntVec3(130, 5, -60));

    Drawer drawer(*canvas);
    drawer.SetRegion(&other);
    // The offset is worked out when SetRegion is called, from the camera region known at that
    // time.
    EXPECT_EQ(drawer.GetRegionOffset(), Vec3()) << "no camera region yet: the offset stays";
    drawer.SetCamera(&cameraRegion, Camera(), Viewport(0, 0, kWidth, kHeight));
    // The region is set again because the first call ran before any camera region was known.
    drawer.SetRegion(&other);
    EXPECT_EQ(drawer.GetRegionOffset(), Vec3(30, 5, -20));
    drawer.SetShader(nullptr);
    // The vertices (1, 1, 1) and (2, 1, 1) are moved by (30, 5, −20), giving (31, 6, −19) for the
    // first.
    Lines(drawer, 2, Vec3(1, 1, 1));
    // A null region brings the offset back to zero, so the second run keeps x = 1.
    drawer.SetRegion(nullptr);
    EXPECT_EQ(drawer.GetRegionOffset(), Vec3());
    Lines(drawer, 2, Vec3(1, 1, 1));
    drawer.SetShader(basic);
    drawer.Flush();
    const std::vector<Drawer::Vertex> vertices = Vertices(4);
    EXPECT_EQ(vertices[0].position[0], 31.0f);
    EXPECT_EQ(vertices[0].position[1], 6.0f);
    EXPECT_EQ(vertices[0].position[2], -19.0f);
    EXPECT_EQ(vertices[2].position[0], 1.0f);
}

// In 2D mode the vertex coordinates are read here as the frame's pixel columns and rows.
TEST_F(DrawerTest, TwoDimensionalLinesLightThePixelsBetweenTheirEnds)
{
    struct Line {
        int x0, y0, x1, y1;
    };
    const std::vector<Line> lines = {{3, 5, 20, 5}, {10, 2, 10, 30}, {30, 10, 40, 20}, {60, 40, 50, 45}};
    const std::vector<Pixel> frame = Frame([&] {
        Drawer drawer(*canvas);
        drawer.Enable2DMode(Viewport(0, 0, kWidth, kHeight));
        EXPECT_TRUE(drawer.Is2DMode());
        drawer.SetShader(basic);
        drawer.SetColor(Color(1, 0, 0, 1));
        drawer.Begin(Drawer::LINES);
        for (const Line& line : lines) {
            drawer.SetVertex(Vec2(static_cast<float>(line.x0), static_cast<float>(line.y0)));
            drawer.SetVertex(Vec2(static_cast<float>(line.x1), static_cast<float>(line.y1)));
        }
        drawer.End();
    });
    const auto pixel = [&](int x, int y) { return frame[y * kWidth + x]; };
    for (const Line& line : lines) {
        // The longer axis sets the number of steps; for example, (30, 10) to (40, 20) takes 10
        // steps.
        const int steps = std::max(std::abs(line.x1 - line.x0), std::abs(line.y1 - line.y0));
        // OpenGL samples a line at the centre of each column (or row) it crosses, so on a slope
        // other than 0, 1 or infinite it may light a whole point's neighbour a row apart: there
        // the frame's comparison with the software one (ReadFrame) is the check.
        const bool sampledAtWholePoints = TestSupport::OnSoftBackEnd() || line.x0 == line.x1 || line.y0 == line.y1 ||
                                          std::abs(line.x1 - line.x0) == std::abs(line.y1 - line.y0);
        if (!sampledAtWholePoints)
            continue;
        for (int i = 0; i <= steps; ++i) {
            const int x = line.x0 + (line.x1 - line.x0) * i / steps;
            const int y = line.y0 + (line.y1 - line.y0) * i / steps;
            // Only points where both coordinates are whole numbers are checked; for (60, 40) to
            // (50, 45), with 10 steps, y is whole only at even i, so six points are checked.
            if ((line.x1 - line.x0) * i % steps == 0 && (line.y1 - line.y0) * i % steps == 0) {
                EXPECT_EQ(pixel(x, y), kRed) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(pixel(2, 5), kBlack) << "nothing before the start";
    EXPECT_EQ(pixel(21, 5), kBlack) << "nothing past the end";
    EXPECT_EQ(pixel(11, 10), kBlack);
    // Expected count: 18 pixels for x = 3..20, 29 for y = 2..30, 11 for each 10-step diagonal, and
    // the shared (10, 5) is counted once.
    int lit = 0;
    for (const Pixel p : frame)
        lit += p == kRed ? 1 : 0;
    // The first two lines cross at (10, 5).
    EXPECT_EQ(lit, 18 + 29 + 11 + 11 - 1) << "one pixel a step, nothing more";
}

// The line from a to b has both ends far outside the view, so only its clipped middle can be
// drawn.
TEST_F(DrawerTest, LinesInSpaceAreClippedToTheViewAndLandWhereTheCameraProjectsThem)
{
    Camera camera;
    // The eye sits at z = −10, so c at z = −30 is behind it and d at z = 5 is in front of it.
    camera.SetCoords(Coords::Translation(Vec3(0.0f, 0.0f, -10.0f)));
    const Viewport viewport(0, 0, kWidth, kHeight);
    // One line runs far out of the view on both sides, one passes behind the eye.
    const Vec3 a(-500.0f, 1.0f, 0.0f), b(500.0f, 1.0f, 0.0f);
    const Vec3 c(0.0f, -1.0f, -30.0f), d(0.0f, -1.0f, 5.0f);
    const std::vector<Pixel> frame = Frame([&] {
        Drawer drawer(*canvas);
        drawer.SetCamera(nullptr, camera, viewport);
        drawer.SetShader(basic);
        drawer.SetColor(Color(1, 0, 0, 1));
        drawer.Begin(Drawer::LINES);
        for (const Vec3& p : {a, b, c, d})
            drawer.SetVertex(p);
        drawer.End();
    });
    // Projects with the same camera and viewport as the draw and truncates to a pixel; this only
    // works for points inside the view.
    const auto pixelAt = [&](const Vec3& point) {
        const Vec2 p = camera.Project(point, viewport);
        return frame[static_cast<int>(p.y) * kWidth + static_cast<int>(p.x)];
    };
    for (const float x : {-3.0f, 0.0f, 2.5f})
        EXPECT_EQ(pixelAt(Vec3(x, 1.0f, 0.0f)), kRed) << x;
    // Only the part of the line from c to d that lies in front of the eye should be drawn, so
    // these points must be lit.
    EXPECT_EQ(pixelAt(Vec3(0.0f, -1.0f, 0.0f)), kRed);
    EXPECT_EQ(pixelAt(Vec3(0.0f, -1.0f, 5.0f)), kRed);
    // This point lies between the two lines, and the corner pixel lies away from both, so both
    // stay black.
    EXPECT_EQ(pixelAt(Vec3(0.0f, 0.0f, 0.0f)), kBlack);
    EXPECT_EQ(frame[0], kBlack);
}

TEST_F(DrawerTest, WithoutDynamicBuffersRunsAreDroppedQuietly)
{
    // With the buffers gone, the drawer must get them from the canvas, and every creation fails
    // while the queued failures last.
    canvas->DestroyDynamicBuffers();
    // The canvas makes them again on demand, at each ask: make that fail throughout.
    for (int i = 0; i < 2; ++i)
        running.Control().FailNextCreate(SoftResourceKind::DynamicIndexBuffer, false);
    {
        Drawer drawer(*canvas);
        drawer.SetShader(basic);
        Lines(drawer, 4);
        // With nowhere to write, the run's vertices are not kept at all.
        EXPECT_EQ(drawer.GetNumPendingVertices(), 0u);
    }
    EXPECT_TRUE(Draws().empty());
    // The queued failures are used up by now, so creating the buffers works again and leaves the
    // canvas whole for later tests.
    EXPECT_TRUE(canvas->CreateDynamicBuffers());
}

} // namespace
} // namespace GAME
