// The debug render manager: what each kind of item draws (as line counts and vertices on the
// back end's record), the calls that queue nothing, the queue's cap, and the flushed shapes and
// texts on the screen where the camera projects them.
#include "graphics/drawing/DebugRenderManager.h"

#include "core/math/ABBox.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::ShaderFileWriter;

// The frame, the fixture's viewport and every pixel index below use these sizes; a pixel (x, y)
// sits at frame[y * kWidth + x].
constexpr int kWidth = 128;
constexpr int kHeight = 96;
// Used only to give a cone a half-angle of 45 degrees as kPi / 4 radians.
constexpr float kPi = 3.14159265f;

// Builds the database the fixture mounts as database.arz: a single font-style record naming the
// Fonts/Arial.fnt file the fixture also supplies, at size 12.
std::string UtilityStyleDatabase()
{
    Tools::DatabaseBuilder builder;
    builder.AddTextRecord("Records/UI/FontStyles/WhiteArial.dbr", "fontName,Fonts/Arial.fnt,\nfontSize,12,\n");
    return builder.Build();
}

class DebugRenderTest : public ::testing::Test {
protected:
    // Starts an engine sized kWidth x kHeight with a basic shader, a font file and the style
    // database, so shapes and texts can both be flushed.
    DebugRenderTest()
        : running({{"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                   {"Fonts/Arial.fnt", "GFN1"},
                   {"database.arz", UtilityStyleDatabase()}},
                  TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight))
    {
        // Loads the basic shader before any item is queued; the "line" case hands this same shader
        // to RenderLine.
        running.Graphics().GetBasicShader()->EnsureAvailable();
        // Places the camera ten units behind the origin, so points near z = 0 project inside the
        // viewport.
        camera.SetCoords(Coords::Translation(Vec3(0.0f, 0.0f, -10.0f)));
        // The manager comes from Get rather than the fixture; each Flush is expected to leave its
        // queue empty for the next case.
        debug = DebugRenderManager::Get();
    }

    void Flush()
    {
        // A null region is passed as the camera's region; the shape checks below give their items
        // in a region or none.
        debug->Flush(*running.Graphics().GetCanvas(), nullptr, camera, viewport);
    }

    // The lines drawn by flushing what `queue` queues.
    long long LinesOf(const std::function<void()>& queue)
    {
        // The queue runs before the recorded calls are cleared, so only the DrawDynamic calls made
        // by Flush are summed.
        queue();
        running.Control().ClearCalls();
        Flush();
        long long lines = 0;
        // Argument 3 of each DrawDynamic call is added up as lines, and each call must draw a line
        // list; a sphere queued alone comes to 16 * 32 = 512.
        for (const SoftRenderCall& call : running.Control().GetCalls("DrawDynamic")) {
            EXPECT_EQ(call.Int(1), RENDER_PRIMITIVE_LINE_LIST);
            lines += call.Int(3);
        }
        return lines;
    }

    // The first vertices of the last batch drawn.
    std::vector<Vec3> Positions(unsigned int count)
    {
        // Locks the canvas's dynamic vertex buffer for count vertices and copies out their
        // positions, which the comment calls the last batch drawn.
        RenderDynamicVertexBuffer* buffer = running.Graphics().GetCanvas()->GetDynamicVertexBuffer();
        const auto* vertices =
            static_cast<const GraphicsPrimitiveDrawer::Vertex*>(buffer->Lock(count * sizeof(GraphicsPrimitiveDrawer::Vertex)));
        std::vector<Vec3> positions;
        for (unsigned int i = 0; i < count; ++i)
            positions.emplace_back(vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]);
        buffer->Unlock();
        return positions;
    }

    TestSupport::RunningEngine running;
    Camera camera;
    // Matches the frame size, so camera.Project gives pixel coordinates of the whole frame.
    const Viewport viewport{0, 0, kWidth, kHeight};
    DebugRenderManager* debug = nullptr;
};

TEST_F(DebugRenderTest, EachKindOfItemDrawsItsLines)
{
    Region region(ABBox(Vec3(), Vec3(10, 10, 10)));
    GraphicsShader2* basic = running.Graphics().GetBasicShader();
    const Color red(1, 0, 0, 1);
    const Plane up(Vec3(0, 1, 0), -2.0f);      // y >= 2
    const Plane right(Vec3(1, 0, 0), 0.0f);    // x >= 0
    const Plane below(Vec3(0, -1, 0), 0.0f);   // y <= 0: nothing of y >= 2 is left
    // queued is the queue's size right after the call, and lines is the total drawn by the next
    // flush.
    struct Case {
        const char* item;
        std::function<void()> queue;
        std::size_t queued;
        long long lines;
    };
    // A box has 12 edges; a sphere has 16 runs of 32 lines; an arrow has a shaft and two head
    // lines; each plane of a frustum gives a square of 4 lines. Degenerate shapes, such as an
    // arrow along the view or without length, or a line without a shader, still take a queue slot
    // but draw nothing. Calls without a region queue nothing at all.
    const std::vector<Case> cases = {
        {"box", [&] { debug->RenderBox(&region, ABBox(Vec3(), Vec3(1, 1, 1)), red); }, 1, 12},
        {"oriented box", [&] { debug->RenderBox(nullptr, OBBox(Vec3(1, 1, 1), Coords()), red); }, 1, 12},
        {"sphere", [&] { debug->RenderSphere(&region, Sphere(Vec3(), 2.0f), red); }, 1, 16 * 32},
        {"cone", [&] { debug->RenderCone(&region, Vec3(), Vec3(0, 3, 0), 0.5f, red); }, 1, 32},
        {"cone of half-angle 0", [&] { debug->RenderCone(&region, Vec3(), Vec3(0, 3, 0), 0.0f, red); }, 1, 32},
        {"arrow", [&] { debug->RenderArrow(&region, Vec3(5, 0, 0), Vec3(0, 0, 0), red); }, 1, 3},
        {"arrow along the view", [&] { debug->RenderArrow(&region, Vec3(0, 0, 5), Vec3(0, 0, 0), red); }, 1, 0},
        {"arrow within 0.0001 of the view",
         [&] { debug->RenderArrow(&region, Vec3(0.001f, 0, 1), Vec3(0, 0, 0), red); }, 1, 0},
        {"arrow without length", [&] { debug->RenderArrow(&region, Vec3(1, 1, 1), Vec3(1, 1, 1), red); }, 1, 0},
        {"cone without an axis", [&] { debug->RenderCone(&region, Vec3(1, 1, 1), Vec3(), 0.5f, red); }, 1, 0},
        {"line", [&] { debug->RenderLine(&region, Vec3(), Vec3(1, 0, 0), red, basic); }, 1, 1},
        {"line without a shader", [&] { debug->RenderLine(&region, Vec3(), Vec3(1, 0, 0), red, nullptr); }, 1, 0},
        {"frustum of one plane", [&] { debug->RenderFrustum(&region, Frustum{{up}}, red); }, 1, 4},
        {"frustum of two planes", [&] { debug->RenderFrustum(&region, Frustum{{up, right}}, red); }, 1, 8},
        {"a plane cut away whole", [&] { debug->RenderFrustum(&region, Frustum{{up, below}}, red); }, 1, 0},
        {"a plane without a normal",
         [&] { debug->RenderFrustum(&region, Frustum{{Plane(Vec3(), 1.0f), up}}, red); }, 1, 4},
        {"text without a region", [&] { debug->RenderText("x", Vec3(), red); }, 0, 0},
        {"box without a region", [&] { debug->RenderBox(ABBox(Vec3(), Vec3(1, 1, 1)), red); }, 0, 0},
        {"oriented box without a region", [&] { debug->RenderBox(OBBox(), red); }, 0, 0},
        {"sphere without a region", [&] { debug->RenderSphere(Sphere(Vec3(), 1.0f), red); }, 0, 0},
        {"frustum without a region", [&] { debug->RenderFrustum(Frustum{{up}}, red); }, 0, 0},
        {"arrow without a region", [&] { debug->RenderArrow(Vec3(), Vec3(1, 0, 0), red); }, 0, 0},
        {"cone without a region", [&] { debug->RenderCone(Vec3(), Vec3(0, 1, 0), 0.3f, red); }, 0, 0},
        {"while disabled",
         [&] {
             // While disabled, neither shapes nor texts are queued; Enable restores queuing so the
             // later cases are not affected.
             debug->Disable();
             debug->RenderBox(&region, ABBox(Vec3(), Vec3(1, 1, 1)), red);
             debug->RenderText("x", &region, Vec3(), red);
             debug->Enable();
         },
         0, 0},
    };
    for (const Case& c : cases) {
        // The item is queued here rather than inside LinesOf, so the queue size can be checked
        // before the flush.
        c.queue();
        EXPECT_EQ(debug->GetNumQueuedItems(), c.queued) << c.item;
        EXPECT_EQ(LinesOf([] {}), c.lines) << c.item;
        EXPECT_EQ(debug->GetNumQueuedItems(), 0u) << c.item;
        // Each line has two vertices; the read is capped at 1000, and cases with no lines read
        // none.
        for (const Vec3& p : Positions(static_cast<unsigned int>(std::min<long long>(c.lines * 2, 1000))))
            ASSERT_TRUE(p.IsFinite()) << c.item;
    }
}

TEST_F(DebugRenderTest, ShapesHaveTheirGeometry)
{
    const Color red(1, 0, 0, 1);
    // The arrow's head: a fifth of its length back from the tip, a tenth to each side across the
    // view (the camera looks along +z).
    LinesOf([&] { debug->RenderArrow(nullptr, Vec3(10, 0, 0), Vec3(0, 0, 0), red); });
    std::vector<Vec3> arrow = Positions(6);
    EXPECT_EQ(arrow[0], Vec3(10, 0, 0));
    EXPECT_EQ(arrow[1], Vec3(0, 0, 0));
    EXPECT_EQ(arrow[2], Vec3(0, 0, 0));
    EXPECT_NEAR((arrow[3] - Vec3(2, 1, 0)).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((arrow[5] - Vec3(2, -1, 0)).Length(), 0.0f, 1e-5f);

    // One plane: the square of half-size 5000 on it, around its normal's dominant axis.
    LinesOf([&] { debug->RenderFrustum(nullptr, Frustum{{Plane(Vec3(0, 2, 0), -4.0f)}}, red); });
    const std::vector<Vec3> square = Positions(8);
    // Line k runs from corner k to corner k + 1, and the last line wraps back to corner 0.
    const Vec3 corners[4] = {{-5000, 2, -5000}, {5000, 2, -5000}, {5000, 2, 5000}, {-5000, 2, 5000}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(square[2 * k], corners[k]) << k;
        EXPECT_EQ(square[2 * k + 1], corners[(k + 1) % 4]) << k;
    }

    // A sphere's points lie on it; each half-meridian starts at the pole. Its 16 runs of 64
    // vertices go in two batches: 15 runs, then the last one over the start of the first.
    LinesOf([&] { debug->RenderSphere(nullptr, Sphere(Vec3(1, 2, 3), 2.0f), red); });
    // 960 = 15 runs * 64 vertices, the size of the first batch; every one of them must lie at
    // distance 2 from the centre.
    const std::vector<Vec3> sphere = Positions(960);
    for (const Vec3& p : sphere)
        ASSERT_NEAR((p - Vec3(1, 2, 3)).Length(), 2.0f, 1e-4f);
    // The pole is the centre raised by the radius along y: (1, 2 + 2, 3).
    EXPECT_NEAR((sphere[32] - Vec3(1, 4, 3)).Length(), 0.0f, 1e-5f);

    // A cone of half-angle 0 puts its rim on the axis end.
    LinesOf([&] { debug->RenderCone(nullptr, Vec3(1, 1, 1), Vec3(0, 0, 4), 0.0f, red); });
    // With a radius of 0, every one of the 64 vertices is either the apex or the axis end (1, 1, 1
    // + 4).
    for (const Vec3& p : Positions(64))
        ASSERT_TRUE(p == Vec3(1, 1, 1) || (p - Vec3(1, 1, 5)).Length() < 1e-5f);
    // A cone of half-angle 45 degrees has its rim at the height's distance from the axis.
    LinesOf([&] { debug->RenderCone(nullptr, Vec3(), Vec3(0, 4, 0), kPi / 4.0f, red); });
    // tan(45°) = 1, so the rim's radius equals the height of 4, and the first rim vertex lies at y
    // = 4 with x² + z² = 16.
    const std::vector<Vec3> cone = Positions(4);
    EXPECT_NEAR(cone[0].y, 4.0f, 1e-5f);
    EXPECT_NEAR(std::hypot(cone[0].x, cone[0].z), 4.0f, 1e-4f);
    EXPECT_EQ(cone[2], Vec3()) << "then a line from the apex";
}

TEST_F(DebugRenderTest, FlushingNothingTouchesNeitherTheFrameNorTheDevice)
{
    RenderDevice& device = running.Device();
    // Clears a frame to a known colour so the flush can be compared pixel for pixel.
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(Viewport(0, 0, kWidth, kHeight));
    device.SetClearColor(Color(0.2f, 0.4f, 0.6f, 1.0f));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    std::vector<Pixel> before(kWidth * kHeight), after(kWidth * kHeight);
    ASSERT_TRUE(TestSupport::ReadFrame(device, before.data(), kWidth, kHeight));
    // The recorded calls exist only on the recording back end, so each check on them is guarded.
    if (running.Recording())
        running.Control().ClearCalls();
    // The queue is empty, so even a viewport other than the frame's must leave no call and no
    // changed pixel.
    debug->Flush(*running.Graphics().GetCanvas(), nullptr, camera, Viewport(10, 10, 20, 20));
    if (running.Recording()) {
        EXPECT_TRUE(running.Control().GetCalls().empty());
    }
    ASSERT_TRUE(TestSupport::ReadFrame(device, after.data(), kWidth, kHeight));
    EXPECT_EQ(before, after);
    device.EndFrame();
}

TEST_F(DebugRenderTest, TheQueueStopsAtItsCapWithOneWarning)
{
    const Color red(1, 0, 0, 1);
    // Lines without a shader still take a slot, as the "line without a shader" case shows, so this
    // loop fills the queue exactly to its cap.
    for (std::size_t i = 0; i < DebugRenderManager::kMaxQueuedItems; ++i)
        debug->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), red, nullptr);
    // Reaching the cap exactly must not warn; only an item beyond it does.
    EXPECT_FALSE(running.Engine().Logged("dropping"));
    // Two items over the cap, a shape and a text: both are dropped, yet only one warning is
    // logged.
    debug->RenderBox(nullptr, ABBox(), red);
    debug->RenderText("late", Vec2(), red);
    EXPECT_EQ(debug->GetNumQueuedItems(), DebugRenderManager::kMaxQueuedItems);
    int warnings = 0;
    for (const auto& message : running.Engine().Messages())
        warnings += message.text.find("dropping") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

TEST_F(DebugRenderTest, FlushedShapesAndTextsAppearWhereTheCameraProjectsThem)
{
    Region cameraRegion(ABBox(Vec3(), Vec3(100, 100, 100)));
    Region next(ABBox(Vec3(), Vec3(100, 100, 100)));
    // next lies 1003 - 1000 = 3 units further along x than the camera's region, so its points
    // shift by +3 once flushed.
    cameraRegion.SetOffsetFromWorld(IntVec3(1000, 0, 0));
    next.SetOffsetFromWorld(IntVec3(1003, 0, 0));
    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(viewport);
    device.SetClearColor(Color(0, 0, 0, 1));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    // The box is given in the neighbouring region, three units along x from the camera's.
    debug->RenderBox(&next, ABBox(Vec3(-6, 2, 0), Vec3(0.5f, 0.5f, 0.5f)), Color(0, 1, 0, 1));
    // The pole lies at the centre plus the radius along y: (3, 1 + 1, 0).
    debug->RenderSphere(&cameraRegion, Sphere(Vec3(3, 1, 0), 1.0f), Color(0, 0, 1, 1));
    // The shaft runs from x = -3 to x = 0 at y = -2, and its midpoint -1.5 is checked below.
    debug->RenderArrow(&cameraRegion, Vec3(-3, -2, 0), Vec3(0, -2, 0), Color(1, 0, 0, 1));
    // The point (0, -2, 0) in next becomes (3, -2, 0) once flushed, the point projected for the
    // text check.
    debug->RenderText("Hi", &next, Vec3(0, -2, 0), Color(1, 1, 1, 1));
    // A screen text is placed in pixels rather than in a region, and is expected near (5, 80).
    debug->RenderText("Screen", Vec2(5, 80), Color(1, 1, 0, 1));
    if (running.Recording())
        running.Control().ClearCalls();
    // Only the region of the camera moves the items; each item's region is offset against it.
    debug->Flush(*running.Graphics().GetCanvas(), &cameraRegion, camera, viewport);
    // The frame is ended before it is read back.
    device.EndFrame();
    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(TestSupport::ReadFrame(device, frame.data(), kWidth, kHeight));

    // Some pixel within one of the projected point has the colour.
    const auto near = [&](const Vec3& point, Pixel colour) {
        const Vec2 p = camera.Project(point, viewport);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = static_cast<int>(p.x) + dx, y = static_cast<int>(p.y) + dy;
                if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && frame[y * kWidth + x] == colour)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(near(Vec3(-3.0f, 2.0f, -0.5f), 0xFF00FF00u)) << "the box's front face, moved by the regions";
    EXPECT_TRUE(near(Vec3(-2.5f, 2.0f, -0.5f), 0xFF00FF00u));
    EXPECT_FALSE(near(Vec3(-6.0f, 2.0f, -0.5f), 0xFF00FF00u)) << "not where it stands in its own region";
    EXPECT_TRUE(near(Vec3(3.0f, 2.0f, 0.0f), 0xFF0000FFu)) << "the sphere's pole";
    EXPECT_TRUE(near(Vec3(-1.5f, -2.0f, 0.0f), 0xFFFF0000u)) << "the arrow's shaft";
    // A point well above the arrow must not be red, so a frame coloured everywhere would fail.
    EXPECT_FALSE(near(Vec3(0.0f, 5.0f, 0.0f), 0xFFFF0000u));

    // The texts, in the utility font style: the world text where its point projects (the calls
    // are seen on the software back end's recording side only).
    if (!running.Recording())
        return;
    std::vector<SoftRenderCall> texts;
    // Only DrawA calls whose argument 6 is RenderFont::DRAW count as texts; other DrawA calls are
    // skipped.
    for (const SoftRenderCall& call : running.Control().GetCalls("DrawA")) {
        if (call.Int(6) == RenderFont::DRAW)
            texts.push_back(call);
    }
    // The world text is queued before the screen text and is expected first.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].Text(8), "Hi");
    const Vec2 at = camera.Project(Vec3(3, -2, 0), viewport);
    // The drawn position may differ from the floored projection by up to 4 pixels.
    EXPECT_NEAR(texts[0].Real(2), std::floor(at.x), 4.0);
    EXPECT_NEAR(texts[0].Real(3), std::floor(at.y), 4.0);
    EXPECT_EQ(texts[1].Text(8), "Screen");
    EXPECT_NEAR(texts[1].Real(2), 5.0, 4.0);
    EXPECT_NEAR(texts[1].Real(3), 80.0, 4.0);
    int white = 0;
    // Counts white pixels in a window from 2 before the projected point to 16 rows down and 20
    // columns across.
    for (int y = static_cast<int>(at.y) - 2; y < static_cast<int>(at.y) + 16; ++y) {
        for (int x = static_cast<int>(at.x) - 2; x < static_cast<int>(at.x) + 20; ++x)
            white += frame[y * kWidth + x] == 0xFFFFFFFFu ? 1 : 0;
    }
    EXPECT_GT(white, 5) << "the world text's glyphs";
}

TEST(DebugRenderWithoutFont, TextsQueuedBeforeAFontDrawNothing)
{
    // This engine has no font file and no style database, and no fixture.
    TestSupport::RunningEngine running(
        {{"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}});
    DebugRenderManager* debug = DebugRenderManager::Get();
    // Clears any font left from an earlier test, so the texts below are queued while no font is
    // set.
    debug->SetFont(nullptr);
    debug->RenderText("a", Vec2(1, 1), Color(1, 1, 1, 1));
    // A null text still takes a queue slot, so two items are queued.
    debug->RenderText(nullptr, Vec2(1, 1), Color(1, 1, 1, 1));
    EXPECT_EQ(debug->GetNumQueuedItems(), 2u);
    running.Control().ClearCalls();
    debug->Flush(*running.Graphics().GetCanvas(), nullptr, Camera(), Viewport(0, 0, 64, 48));
    // Neither text is drawn without a font, yet the flush still empties the queue.
    EXPECT_EQ(running.Control().CountCalls("DrawA"), 0u);
    EXPECT_EQ(debug->GetNumQueuedItems(), 0u);
}

} // namespace
} // namespace GAME
