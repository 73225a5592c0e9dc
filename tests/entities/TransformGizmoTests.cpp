// The transform gizmo under an orthographic and a perspective camera: picking arrows and circles,
// drags of known pixels, grid snapping, buttons, what cannot be measured, and the drawn arrows.
#include "entities/editor/TransformGizmo.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace GAME {
namespace {

constexpr int kSide = 256;
const Viewport kViewport(0, 0, kSide, kSide);

struct CameraCase {
    const char* name;
    Camera camera;
    // Pixels per world unit in the plane z = 0, seen from (0, 0, -10) along +z.
    float pixelsPerUnit;
};

// Looking along +z from (0, 0, -10): world +x shows to the left, +y up.
std::vector<CameraCase> FrontCameras()
{
    Camera orthographic;
    orthographic.SetType(CAMERA_ORTHOGRAPHIC);
    orthographic.SetWidth(25.6f);
    orthographic.SetHeight(25.6f);
    orthographic.SetCoords(Coords::LookAt(Vec3(0, 0, -10), Vec3(), Vec3(0, 1, 0)));
    Camera perspective;
    perspective.SetFOV(std::numbers::pi_v<float> / 2.0f); // one unit at depth 10 is 12.8 pixels
    perspective.SetCoords(Coords::LookAt(Vec3(0, 0, -10), Vec3(), Vec3(0, 1, 0)));
    return {{"orthographic", orthographic, 10.0f}, {"perspective", perspective, 12.8f}};
}

// A view from above, in front and to the side, in which no axis is seen end-on.
std::vector<CameraCase> ObliqueCameras()
{
    std::vector<CameraCase> cameras = FrontCameras();
    for (CameraCase& c : cameras)
        c.camera.SetCoords(Coords::LookAt(Vec3(6, 8, -10), Vec3(), Vec3(0, 1, 0)));
    return cameras;
}

// A mouse position (viewport fractions) at a pixel.
Vec2 Mouse(const Vec2& pixels)
{
    return {pixels.x / kSide, pixels.y / kSide};
}

Vec2 MouseAt(const Camera& camera, const Vec3& point, const Vec2& offset = Vec2())
{
    return Mouse(camera.Project(point, kViewport) + offset);
}

bool IsFinite(const Coords& c)
{
    return c.xAxis.IsFinite() && c.yAxis.IsFinite() && c.zAxis.IsFinite() && c.origin.IsFinite();
}

TEST(TransformGizmo, HoveringNearTheOriginSelectsAllThreeArrows)
{
    for (const CameraCase& c : ObliqueCameras()) {
        SCOPED_TRACE(c.name);
        TransformGizmo gizmo;
        EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(), Vec2(2, 1))));
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_TRUE(gizmo.IsAxisSelected(axis)) << axis;
        EXPECT_FALSE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(), Vec2(60, 60))));
        EXPECT_FALSE(gizmo.IsAxisSelected(0) || gizmo.IsAxisSelected(1) || gizmo.IsAxisSelected(2));

        // Pressing there drags all three at once.
        ASSERT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, MouseAt(c.camera, Vec3(), Vec2(2, 1))));
        EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(), Vec2(12, 9))));
        const Vec3 moved = gizmo.GetCoords().origin;
        EXPECT_NE(moved.x, 0.0f);
        EXPECT_NE(moved.y, 0.0f);
        EXPECT_NE(moved.z, 0.0f);
    }
}

// An axis seen end-on has no direction on the screen: it is never picked, even at the origin.
TEST(TransformGizmo, AnAxisSeenEndOnIsNotPicked)
{
    for (const CameraCase& c : FrontCameras()) {
        TransformGizmo gizmo;
        gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(), Vec2(1, 1)));
        EXPECT_TRUE(gizmo.IsAxisSelected(0)) << c.name;
        EXPECT_TRUE(gizmo.IsAxisSelected(1)) << c.name;
        EXPECT_FALSE(gizmo.IsAxisSelected(2)) << c.name;
    }
}

// A drag of 64 pixels to the left along the x arrow moves the origin along +x by 64 pixels'
// worth of world units at the gizmo's depth; a drag across the arrow moves nothing.
TEST(TransformGizmo, AMoveDragOfKnownPixelsMovesTheOriginByTheExpectedDistance)
{
    for (const CameraCase& c : FrontCameras()) {
        SCOPED_TRACE(c.name);
        TransformGizmo gizmo;
        gizmo.SetSize(5.0f);
        const Vec2 press = MouseAt(c.camera, Vec3(2, 0, 0));
        ASSERT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, press));
        ASSERT_TRUE(gizmo.IsAxisSelected(0));
        ASSERT_FALSE(gizmo.IsAxisSelected(1));
        EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(2, 0, 0), Vec2(-64, 0))));
        const Vec3 origin = gizmo.GetCoords().origin;
        EXPECT_NEAR(origin.x, 64.0f / c.pixelsPerUnit, 1e-3f);
        EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
        EXPECT_NEAR(origin.z, 0.0f, 1e-5f);
        // Each move starts again from the frame the drag began with.
        EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(2, 0, 0), Vec2(0, 30))));
        EXPECT_NEAR(gizmo.GetCoords().origin.x, 0.0f, 1e-4f);
        EXPECT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 0, press));
        EXPECT_FALSE(gizmo.IsDragging());
    }
}

// Snapping, seen through a drag that does not move: the frame becomes the drag's start frame
// snapped. One zero spacing turns snapping off.
TEST(TransformGizmo, SnapTable)
{
    const struct {
        Vec3 spacing;
        Vec3 start;
        Vec3 snapped;
    } cases[] = {
        {Vec3(1, 1, 1), Vec3(1.4f, -1.6f, 2.5f), Vec3(1, -2, 3)},
        {Vec3(0.5f, 2, 0.25f), Vec3(1.2f, 2.9f, -0.3f), Vec3(1, 2, -0.25f)},
        {Vec3(1, 0, 1), Vec3(1.4f, -1.6f, 2.5f), Vec3(1.4f, -1.6f, 2.5f)},
        {Vec3(0, 0, 0), Vec3(0.3f, 0.3f, 0.3f), Vec3(0.3f, 0.3f, 0.3f)},
        {Vec3(-1, 1, 1), Vec3(1.4f, 0, 0), Vec3(1, 0, 0)},
    };
    for (const CameraCase& c : FrontCameras()) {
        for (const auto& s : cases) {
            TransformGizmo gizmo;
            gizmo.SetSize(5.0f);
            gizmo.SetGridSpacing(s.spacing);
            gizmo.SetCoords(Coords::Translation(s.start));
            const Vec2 press = MouseAt(c.camera, s.start + Vec3(2, 0, 0));
            ASSERT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, press)) << c.name;
            gizmo.HandleMouseMove(c.camera, kViewport, press);
            const Vec3 got = gizmo.GetCoords().origin;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], s.snapped[i], 1e-5f) << c.name << " spacing " << s.spacing.x << " " << s.spacing.y
                                                         << " " << s.spacing.z << " axis " << i;
        }
    }
}

// Circles: the one nearest the mouse within 10 pixels is picked; two at the same distance pick
// nothing. Seen along z, the x and y circles are lines through the centre.
TEST(TransformGizmo, ACircleTieSelectsNothing)
{
    for (const CameraCase& c : FrontCameras()) {
        SCOPED_TRACE(c.name);
        TransformGizmo gizmo;
        gizmo.SetMode(TransformGizmo::MODE_ROTATE);
        gizmo.SetSize(5.0f);
        const Vec2 centre = c.camera.Project(Vec3(), kViewport);
        ASSERT_EQ(centre.x, 128.0f);
        ASSERT_EQ(centre.y, 128.0f);
        EXPECT_FALSE(gizmo.HandleMouseMove(c.camera, kViewport, Mouse(Vec2(131, 131))));
        EXPECT_FALSE(gizmo.IsAxisSelected(0) || gizmo.IsAxisSelected(1) || gizmo.IsAxisSelected(2));
        EXPECT_FALSE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, Mouse(Vec2(131, 131))));

        EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, Mouse(Vec2(131, 129))));
        EXPECT_TRUE(gizmo.IsAxisSelected(1)) << "the y circle lies along the screen's x";
        EXPECT_FALSE(gizmo.IsAxisSelected(0) || gizmo.IsAxisSelected(2));
        const float onCircle = 5.0f * std::sqrt(0.5f);
        EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(-onCircle, onCircle, 0))));
        EXPECT_TRUE(gizmo.IsAxisSelected(2));
        EXPECT_FALSE(gizmo.HandleMouseMove(c.camera, kViewport, Mouse(Vec2(128 + 30, 128 + 80))));
    }
}

// A drag along the z circle by a tenth of a unit turns the frame by ten degrees about its z axis.
TEST(TransformGizmo, ARotateDragTurnsByTheExpectedAngle)
{
    for (const CameraCase& c : FrontCameras()) {
        SCOPED_TRACE(c.name);
        TransformGizmo gizmo;
        gizmo.SetMode(TransformGizmo::MODE_ROTATE);
        gizmo.SetSize(5.0f);
        const float onCircle = 5.0f * std::sqrt(0.5f);
        const Vec3 grab(-onCircle, onCircle, 0);
        ASSERT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, MouseAt(c.camera, grab)));
        ASSERT_TRUE(gizmo.IsAxisSelected(2));
        // Seen from -z the circle's axis is reversed, so a turn about +z shows as the mouse moving
        // along (1, 1, 0) from this grab point.
        const Vec3 tangent = Vec3(1, 1, 0).Unit();
        for (const float travel : {0.1f, -0.05f}) {
            EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, grab + tangent * travel)));
            // The grab point lies on the drawn chord, a little off the true circle.
            const float expected = travel * 100.0f * std::numbers::pi_v<float> / 180.0f;
            const float angle = gizmo.GetAngle();
            EXPECT_NEAR(angle, expected, 2e-3f) << travel;
            const Coords& turned = gizmo.GetCoords();
            EXPECT_NEAR(turned.xAxis.x, std::cos(angle), 1e-5f);
            EXPECT_NEAR(turned.xAxis.y, std::sin(angle), 1e-5f);
            EXPECT_NEAR(turned.zAxis.z, 1.0f, 1e-6f);
            EXPECT_EQ(turned.origin, Vec3());
        }
    }
}

// Only button 0 is handled: other buttons neither start nor end a drag; states other than press
// and release are not handled.
TEST(TransformGizmo, ButtonsOtherThanZeroAreNotHandled)
{
    const CameraCase c = FrontCameras()[0];
    TransformGizmo gizmo;
    gizmo.SetSize(5.0f);
    const Vec2 onArrow = MouseAt(c.camera, Vec3(2, 0, 0));
    EXPECT_FALSE(gizmo.HandleMouseButton(c.camera, kViewport, 1, 1, onArrow));
    EXPECT_FALSE(gizmo.IsDragging());
    ASSERT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, onArrow));
    EXPECT_FALSE(gizmo.HandleMouseButton(c.camera, kViewport, 2, 0, onArrow));
    EXPECT_TRUE(gizmo.IsDragging()) << "releasing another button does not end the drag";
    EXPECT_FALSE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 2, onArrow));
    EXPECT_TRUE(gizmo.IsDragging());
    EXPECT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 0, onArrow));
    EXPECT_FALSE(gizmo.IsDragging());
    EXPECT_FALSE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, Mouse(Vec2(10, 10)))) << "nothing under it";

    // A mode change ends a drag; other modes pick nothing new and change nothing.
    ASSERT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, onArrow));
    gizmo.SetMode(static_cast<TransformGizmo::Mode>(5));
    EXPECT_FALSE(gizmo.IsDragging());
    EXPECT_TRUE(gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, onArrow));
    EXPECT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, Mouse(Vec2(0, 0))));
    EXPECT_EQ(gizmo.GetCoords(), Coords());
}

// What cannot be measured moves nothing: a gizmo behind a perspective camera picks nothing, and
// drags that end in rays along an axis or in a circle's plane, or far off the screen, keep the
// frame finite.
TEST(TransformGizmo, TheFrameNeverHoldsANaN)
{
    Camera behind;
    behind.SetFOV(std::numbers::pi_v<float> / 2.0f);
    behind.SetCoords(Coords::LookAt(Vec3(0, 0, 10), Vec3(0, 0, 20), Vec3(0, 1, 0)));
    for (const TransformGizmo::Mode mode : {TransformGizmo::MODE_MOVE, TransformGizmo::MODE_ROTATE}) {
        TransformGizmo gizmo;
        gizmo.SetMode(mode);
        for (float x = 0.0f; x <= 1.0f; x += 0.05f) {
            for (float y = 0.0f; y <= 1.0f; y += 0.05f)
                EXPECT_FALSE(gizmo.HandleMouseMove(behind, kViewport, Vec2(x, y))) << mode << " " << x << " " << y;
        }
    }

    for (const CameraCase& c : ObliqueCameras()) {
        for (const TransformGizmo::Mode mode : {TransformGizmo::MODE_MOVE, TransformGizmo::MODE_ROTATE}) {
            TransformGizmo gizmo;
            gizmo.SetMode(mode);
            gizmo.SetSize(3.0f);
            gizmo.SetGridSpacing(Vec3(0.5f, 0.5f, 0.5f));
            const Vec3 handle = mode == TransformGizmo::MODE_MOVE ? Vec3(1.5f, 0, 0) : Vec3(0, 3, 0);
            if (!gizmo.HandleMouseButton(c.camera, kViewport, 0, 1, MouseAt(c.camera, handle)))
                continue;
            for (float x = -20.0f; x <= 20.0f; x += 0.37f) {
                for (float y = -20.0f; y <= 20.0f; y += 0.41f) {
                    gizmo.HandleMouseMove(c.camera, kViewport, Vec2(x, y));
                    ASSERT_TRUE(IsFinite(gizmo.GetCoords())) << c.name << " mode " << mode << " at " << x << ", " << y;
                }
            }
        }
    }

    // A turn whose mouse ray meets the circle's plane only behind a perspective camera (the
    // camera looks along the plane, slightly away from it) turns nothing.
    {
        Camera grazing;
        grazing.SetFOV(std::numbers::pi_v<float> / 2.0f);
        grazing.SetCoords(Coords::LookAt(Vec3(0, 1, -10), Vec3(0, 1.5f, 0), Vec3(0, 1, 0)));
        TransformGizmo turner;
        turner.SetMode(TransformGizmo::MODE_ROTATE);
        turner.SetSize(5.0f);
        const Vec2 press = MouseAt(grazing, Vec3(-5, 0, 0));
        if (turner.HandleMouseButton(grazing, kViewport, 0, 1, press) && turner.IsAxisSelected(1)) {
            // Looking above the horizon of the plane y = 0: the rays rise and meet it behind.
            EXPECT_TRUE(turner.HandleMouseMove(grazing, kViewport, Vec2(0.5f, 0.1f)));
            EXPECT_EQ(turner.GetAngle(), 0.0f);
            EXPECT_EQ(turner.GetCoords(), Coords());
        } else {
            ADD_FAILURE() << "the y circle is not under the mouse";
        }
    }

    // A ray along the dragged axis: the orthographic camera looks along x, the x arrow is seen
    // end-on and cannot be dragged; a turn about y with the view in the y circle's plane neither.
    Camera side;
    side.SetType(CAMERA_ORTHOGRAPHIC);
    side.SetWidth(25.6f);
    side.SetHeight(25.6f);
    side.SetCoords(Coords::LookAt(Vec3(-10, 0, 0), Vec3(), Vec3(0, 1, 0)));
    TransformGizmo gizmo;
    gizmo.SetSize(5.0f);
    gizmo.HandleMouseMove(side, kViewport, MouseAt(side, Vec3(), Vec2(1, 1)));
    EXPECT_FALSE(gizmo.IsAxisSelected(0));
}

// The move arrows in pixels: red, green and blue along the projected axes out to their tips, the
// one under the mouse yellow.
TEST(TransformGizmo, ScreenshotOfTheArrows)
{
    TestSupport::RunningEngine running(
        {{"Shaders/Basic.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}},
        TestSupport::RunningEngine::Setup::Sized(kSide, kSide));
    running.Graphics().GetBasicShader()->EnsureAvailable();
    for (const CameraCase& c : ObliqueCameras()) {
        SCOPED_TRACE(c.name);
        TransformGizmo gizmo;
        gizmo.SetSize(4.0f);
        // Hover over the middle of the y arrow.
        ASSERT_TRUE(gizmo.HandleMouseMove(c.camera, kViewport, MouseAt(c.camera, Vec3(0, 2.5f, 0))));
        ASSERT_TRUE(gizmo.IsAxisSelected(1));
        ASSERT_FALSE(gizmo.IsAxisSelected(0) || gizmo.IsAxisSelected(2));

        RenderDevice& device = running.Device();
        ASSERT_TRUE(device.BeginFrame());
        device.SetViewport(kViewport);
        device.SetClearColor(Color(0, 0, 0, 1));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        gizmo.Render(*running.Graphics().GetCanvas(), c.camera, kViewport);
        device.EndFrame();
        std::vector<Pixel> frame(kSide * kSide);
        ASSERT_TRUE(device.ReadFrameBuffer(frame.data(), kSide, kSide));
        ASSERT_TRUE(running.Graphics().SaveScreenShot((std::string("gizmo-") + c.name + ".tga").c_str()));

        // Whether a pixel of the colour lies within a pixel of the point.
        const auto shows = [&](const Vec3& point, Pixel colour) {
            const Vec2 p = c.camera.Project(point, kViewport);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = static_cast<int>(p.x) + dx;
                    const int y = static_cast<int>(p.y) + dy;
                    if (x >= 0 && y >= 0 && x < kSide && y < kSide && frame[std::size_t(y) * kSide + std::size_t(x)] == colour)
                        return true;
                }
            }
            return false;
        };
        const Pixel red = 0xFFFF0000u, yellow = 0xFFFFFF00u, blue = 0xFF0000FFu, green = 0xFF00FF00u;
        for (const float along : {1.0f, 2.0f, 3.5f, 4.0f}) {
            EXPECT_TRUE(shows(Vec3(along, 0, 0), red)) << along;
            EXPECT_TRUE(shows(Vec3(0, along, 0), yellow)) << along;
            EXPECT_TRUE(shows(Vec3(0, 0, along), blue)) << along;
        }
        EXPECT_FALSE(shows(Vec3(0, 3, 0), green)) << "the selected arrow is yellow, not green";
        EXPECT_FALSE(shows(Vec3(6, 0, 0), red)) << "nothing beyond the tip";
        EXPECT_FALSE(shows(Vec3(0, -2, 0), yellow));
    }
}

} // namespace
} // namespace GAME
