#include "graphics/lighting/GraphicsShadowMap.h"

#include "core/math/Frustum.h"
#include "graphics/ConvexGeometry.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/lighting/ShadowMapFit.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "platform/window/Window.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/LitScene.h"
#include "support/MathTestUtil.h"
#include "support/RunningEngine.h"
#include "support/SdlEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BoxRenderable;
using TestSupport::RandomSource;
using TestSupport::RenderableEntity;
using TestSupport::RunningEngine;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A point through a matrix, divided by w.
Vec3 Project(const Mat4& m, const Vec3& p)
{
    float out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = m.At(row, 0) * p.x + m.At(row, 1) * p.y + m.At(row, 2) * p.z + m.At(row, 3);
    return Vec3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

bool IsFinite(const Mat4& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](float x) { return std::isfinite(x); });
}

Camera LookingFrom(const Vec3& eye, const Vec3& direction, float farPlane)
{
    Camera camera;
    camera.SetCoords(Coords::LookInDirection(eye, direction, std::fabs(direction.Unit().y) > 0.99f ? Vec3(0, 0, 1)
                                                                                                     : Vec3(0, 1, 0)));
    camera.SetFarPlane(farPlane);
    return camera;
}

// The volume a directional map is fitted to, built as the map builds it: the view frustum cut
// by a box around the casters, swept towards the light, limited at the nearest caster.
std::vector<Vec3> CasterVolumeCorners(const Frustum& view, const ABBox& casters, const Vec3& shine)
{
    std::vector<Plane> planes = view.planes;
    const Vec3 lo = casters.center - casters.extents;
    const Vec3 hi = casters.center + casters.extents;
    planes.insert(planes.end(), {Plane({1, 0, 0}, -lo.x), Plane({-1, 0, 0}, hi.x), Plane({0, 1, 0}, -lo.y),
                                 Plane({0, -1, 0}, hi.y), Plane({0, 0, 1}, -lo.z), Plane({0, 0, -1}, hi.z)});
    planes = ExtrudePlanes(planes, shine);
    const float nearest = Dot(casters.center, shine) - (std::fabs(casters.extents.x * shine.x) +
                                                        std::fabs(casters.extents.y * shine.y) +
                                                        std::fabs(casters.extents.z * shine.z));
    planes.push_back(Plane(shine, -nearest));
    std::vector<Vec3> corners(GraphicsShadowMap::kMaxVolumeCorners);
    corners.resize(GetConvexVertices(corners.data(), GraphicsShadowMap::kMaxVolumeCorners, planes));
    return corners;
}

// Every fit keeps every corner of the volume on the map, with depth in 0..1, and never gives a
// matrix that is not finite, whatever the view and the light, the view along the light too.
TEST(ShadowMapFitTest, EveryCasterVolumeCornerLandsOnTheMap)
{
    enum Fit { ORTHOGRAPHIC, PERSPECTIVE, TRAPEZOID };
    RandomSource random(2207);
    const Viewport viewport(0, 0, 320, 240);
    int fitted = 0;
    for (int i = 0; i < 300; ++i) {
        const ABBox casters(random.InBox(15.0f), Vec3(random.Uniform(0.0f, 20.0f), random.Uniform(0.0f, 5.0f),
                                                    random.Uniform(0.5f, 20.0f)));
        const Vec3 eye = random.InBox(20.0f);
        // Mostly towards the casters; a fifth of the cases look exactly along or against the light.
        const Vec3 shine = random.UnitVector();
        Vec3 view = (casters.center + random.InBox(5.0f) - eye).Unit();
        if (i % 5 == 0)
            view = (i % 10 == 0) ? shine : -shine;
        const Camera camera = LookingFrom(eye, view, random.Uniform(5.0f, 80.0f));
        const std::vector<Vec3> corners = CasterVolumeCorners(camera.GetFrustum(viewport), casters, shine);
        if (corners.empty())
            continue;
        ++fitted;
        for (const Fit fit : {ORTHOGRAPHIC, PERSPECTIVE, TRAPEZOID}) {
            Mat4 matrix;
            const Vec3 v = camera.GetCoords().zAxis;
            const bool ok = fit == ORTHOGRAPHIC ? FitOrthographicShadow(corners, shine, matrix)
                            : fit == PERSPECTIVE ? FitLightSpacePerspectiveShadow(corners, eye, v, shine, matrix)
                                                 : FitTrapezoidShadow(corners, eye, v, shine, 40.0f, matrix);
            ASSERT_TRUE(ok) << "case " << i << " fit " << fit;
            ASSERT_TRUE(IsFinite(matrix)) << "case " << i << " fit " << fit;
            for (const Vec3& corner : corners) {
                const Vec3 p = Project(matrix, corner);
                const float slack = 1e-3f;
                ASSERT_TRUE(std::fabs(p.x) <= 1 + slack && std::fabs(p.y) <= 1 + slack && p.z >= -slack &&
                            p.z <= 1 + slack)
                    << "case " << i << " fit " << fit << " corner " << corner << " maps to " << p;
            }
        }
    }
    EXPECT_GT(fitted, 150) << "most random views see some of the casters";
}

// A volume seen edge-on along the light has no width in one direction of the map, which the fit
// gives it; far from the origin that width is a few units of rounding, and the corners must still
// land on the map however the arithmetic is ordered.
TEST(ShadowMapFitTest, AVolumeSeenEdgeOnStaysOnTheMap)
{
    RandomSource random(61);
    int checked = 0;
    for (const float distance : {10.0f, 300.0f, 3000.0f, 30000.0f}) {
        for (int i = 0; i < 40; ++i) {
            const Vec3 shine = random.UnitVector();
            const Vec3 across = Cross(shine, random.UnitVector()).Unit();
            // A flat quad in the plane of the light and one direction across it.
            const Vec3 centre = random.UnitVector() * distance;
            const float length = random.Uniform(0.5f, 40.0f);
            const float depth = random.Uniform(0.5f, 40.0f);
            std::vector<Vec3> corners;
            for (const float a : {-1.0f, 1.0f})
                for (const float b : {-1.0f, 1.0f})
                    corners.push_back(centre + across * (a * length) + shine * (b * depth));
            Mat4 matrix;
            ASSERT_TRUE(FitOrthographicShadow(corners, shine, matrix));
            const Vec3 eye = centre - shine * (2.0f * depth);
            Mat4 perspective;
            ASSERT_TRUE(FitLightSpacePerspectiveShadow(corners, eye, shine, shine, perspective));
            for (const Mat4& fit : {matrix, perspective}) {
                for (const Vec3& corner : corners) {
                    const Vec3 p = Project(fit, corner);
                    const float slack = 1e-3f;
                    ASSERT_TRUE(std::fabs(p.x) <= 1 + slack && std::fabs(p.y) <= 1 + slack && p.z >= -slack &&
                                p.z <= 1 + slack)
                        << "distance " << distance << " case " << i << " corner " << corner << " maps to " << p;
                }
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 160);
}

// Depth grows away from the light in every fit: of two points on one line of light, the one
// nearer the light has the smaller depth at the same place on the map.
TEST(ShadowMapFitTest, DepthGrowsAwayFromTheLight)
{
    const Vec3 shine = Vec3(0.3f, -1.0f, 0.2f).Unit();
    const std::vector<Vec3> corners = {{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}, {10, 0, 10},
                                       {-10, 8, -10}, {10, 8, -10}, {-10, 8, 10}, {10, 8, 10}};
    const Vec3 eye(0, 5, -20);
    const Vec3 view = Vec3(0, -0.3f, 1).Unit();
    Mat4 fits[3];
    ASSERT_TRUE(FitOrthographicShadow(corners, shine, fits[0]));
    ASSERT_TRUE(FitLightSpacePerspectiveShadow(corners, eye, view, shine, fits[1]));
    ASSERT_TRUE(FitTrapezoidShadow(corners, eye, view, shine, 40.0f, fits[2]));
    const Vec3 low(1, 1, 2);
    const Vec3 high = low - shine * 5.0f;
    for (const Mat4& fit : fits) {
        const Vec3 a = Project(fit, high);
        const Vec3 b = Project(fit, low);
        EXPECT_NEAR(a.x, b.x, 1e-3f);
        EXPECT_NEAR(a.y, b.y, 1e-3f);
        EXPECT_LT(a.z, b.z);
    }
}

TEST(ShadowMapFitTest, NoPointsOrPointsThatAreNotFiniteFitNothing)
{
    Mat4 matrix;
    matrix.At(0, 0) = 7.0f;
    const std::vector<Vec3> none;
    const std::vector<Vec3> broken = {{0, 0, 0}, {1, kNaN, 0}};
    EXPECT_FALSE(FitOrthographicShadow(none, Vec3(0, -1, 0), matrix));
    EXPECT_FALSE(FitLightSpacePerspectiveShadow(broken, Vec3(), Vec3(0, 0, 1), Vec3(0, -1, 0), matrix));
    EXPECT_FALSE(FitTrapezoidShadow(broken, Vec3(), Vec3(0, 0, 1), Vec3(0, -1, 0), 40.0f, matrix));
    EXPECT_EQ(matrix.At(0, 0), 7.0f) << "left alone";
    // One point has no extent at all: it still gets a finite matrix.
    const std::vector<Vec3> single = {{3, 4, 5}};
    ASSERT_TRUE(FitLightSpacePerspectiveShadow(single, Vec3(), Vec3(0, 0, 1), Vec3(0, -1, 0), matrix));
    EXPECT_TRUE(IsFinite(matrix));
}

// A ground quad with a box above it under a slanted sun, in a region of its own, drawn through
// the lit sample shader.
class ShadowMapTest : public ::testing::Test {
protected:
    ShadowMapTest()
        : running({{"Shaders/Lit.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitShader())}}),
          region(ABBox(Vec3(), Vec3(100, 100, 100)))
    {
        shader = running.Graphics().LoadShader2("Shaders/Lit.ssh");
        shader->EnsureAvailable();
        ground = std::make_unique<BoxRenderable>(running.Graphics(), shader, groundBox, Color(0.5f, 0.8f, 0.3f, 1));
        box = std::make_unique<BoxRenderable>(running.Graphics(), shader, boxBox, Color(0.8f, 0.2f, 0.2f, 1));
        groundEntity = RenderableEntity::Place(region, groundBox, {ground.get()});
        boxEntity = RenderableEntity::Place(region, boxBox, {box.get()});
        sun.SetType(GraphicsLight::TYPE_DIRECTIONAL);
        sun.SetObjectToWorldCoords(WorldCoords(&region, Coords::LookInDirection(Vec3(), shine, Vec3(1, 0, 0))));
        sun.SetCastsShadows(true);
        camera = LookingFrom(Vec3(0, 12, -18), Vec3(0, -0.6f, 1).Unit(), 60.0f);
        surface = running.Graphics().GetCanvas()->CreateTextureSurface(256, 256, RENDER_TEXTURE_FORMAT_RGBA,
                                                                        RENDER_TEXTURE_FORMAT_D16);
    }
    ~ShadowMapTest() override
    {
        running.Graphics().GetCanvas()->DestroySurface(surface);
        groundEntity->Remove();
        boxEntity->Remove();
        ground.reset();
        box.reset();
        running.Graphics().UnloadShader2(shader);
    }

    static RenderablePass Pass(const ABBox& bounds)
    {
        RenderablePass pass;
        pass.boundingBox = bounds;
        return pass;
    }
    std::vector<float> Depth(RenderSurface* of, int& width, int& height)
    {
        std::vector<float> depth;
        EXPECT_TRUE(running.Control().ReadDepthTexture(of->GetDepthTexture(), depth, width, height));
        return depth;
    }
    // The stored depth where the matrix puts a point, and the point's own depth.
    float StoredAt(const std::vector<float>& depth, int width, int height, const Mat4& worldToShadow, const Vec3& p,
                   float* own = nullptr)
    {
        const Vec3 q = Project(worldToShadow, p);
        if (own != nullptr)
            *own = q.z;
        const int x = std::clamp(static_cast<int>(q.x * width), 0, width - 1);
        const int y = std::clamp(static_cast<int>(q.y * height), 0, height - 1);
        return depth[std::size_t(y) * width + x];
    }

    RunningEngine running;
    Region region;
    GraphicsShader2* shader = nullptr;
    const ABBox groundBox{Vec3(0, 0, 0), Vec3(10, 0, 10)};
    const ABBox boxBox{Vec3(0, 3, 0), Vec3(1, 1, 1)};
    const Vec3 shine = Vec3(0.5f, -1.0f, 0.3f).Unit();
    std::unique_ptr<BoxRenderable> ground;
    std::unique_ptr<BoxRenderable> box;
    RenderableEntity* groundEntity = nullptr;
    RenderableEntity* boxEntity = nullptr;
    GraphicsLight sun;
    Camera camera;
    RenderSurface* surface = nullptr;
};

TEST_F(ShadowMapTest, DirectionalMapHoldsTheBoxNearerTheLightThanTheGroundBesideIt)
{
    GraphicsShadowMap map(sun, &region);
    ASSERT_TRUE(map.AddSurface(Pass(groundBox)));
    ASSERT_TRUE(map.AddSurface(Pass(boxBox)));
    const Viewport viewport(0, 0, 320, 240);
    Mat4 worldToShadow;
    ASSERT_TRUE(map.RenderDirectional(*running.Graphics().GetCanvas(), camera, camera.GetFrustum(viewport),
                                      GraphicsShadowMap::ALGORITHM_LIGHT_SPACE_PERSPECTIVE, surface, worldToShadow));
    EXPECT_EQ(groundEntity->addedToScene, 1);
    EXPECT_EQ(boxEntity->addedToScene, 1);
    EXPECT_EQ(box->drawnStyles.size(), 1u) << "the caster drawn once, in the shadow style";

    int width = 0, height = 0;
    const std::vector<float> depth = Depth(surface, width, height);
    ASSERT_EQ(width, 256);
    float boxDepth = 0.0f, groundDepth = 0.0f;
    // The top of the box, and the ground beside the box's shadow.
    const float onBox = StoredAt(depth, width, height, worldToShadow, Vec3(0, 4, 0), &boxDepth);
    const float beside = StoredAt(depth, width, height, worldToShadow, Vec3(-4, 0, -2), &groundDepth);
    EXPECT_NEAR(onBox, boxDepth, 0.01f) << "the box's own depth is stored where it maps";
    EXPECT_NEAR(beside, groundDepth, 0.01f) << "the ground's own depth is stored beside it";
    EXPECT_LT(onBox, beside) << "the box is nearer the light";
    // The ground under the box's shadow lies deeper than what the map holds there.
    const Vec3 shadowed = Vec3(0, 3, 0) + shine * (3.0f / -shine.y);
    float groundInShadow = 0.0f;
    const float stored = StoredAt(depth, width, height, worldToShadow, shadowed, &groundInShadow);
    EXPECT_LT(stored + 0.01f, groundInShadow);

    // Every corner of the volume it was fitted to lands on the map.
    std::vector<Vec3> corners(GraphicsShadowMap::kMaxVolumeCorners);
    corners.resize(GetConvexVertices(corners.data(), GraphicsShadowMap::kMaxVolumeCorners, map.GetCasterVolume().planes));
    ASSERT_FALSE(corners.empty());
    for (const Vec3& corner : corners) {
        const Vec3 p = Project(worldToShadow, corner);
        EXPECT_TRUE(p.x >= -1e-3f && p.x <= 1.001f && p.y >= -1e-3f && p.y <= 1.001f) << corner << " -> " << p;
    }
    // With no actors among the casters, the near limit is the casters' bounds nearest the light.
    const Plane& nearLimit = map.GetCasterVolume().planes.back();
    EXPECT_TRUE(TestSupport::Near(nearLimit.normal, shine, 1e-5f));
}

TEST_F(ShadowMapTest, RefusalsDrawNothing)
{
    running.Control().ClearCalls();
    GraphicsShadowMap map(sun, &region);
    ASSERT_TRUE(map.AddSurface(Pass(boxBox)));
    Mat4 worldToShadow;
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    const Frustum view = camera.GetFrustum(Viewport(0, 0, 320, 240));
    EXPECT_FALSE(map.RenderDirectional(canvas, camera, view, GraphicsShadowMap::ALGORITHM_ORTHOGRAPHIC, nullptr,
                                       worldToShadow));
    EXPECT_FALSE(map.RenderDirectional(canvas, camera, view, static_cast<GraphicsShadowMap::Algorithm>(3), surface,
                                       worldToShadow));
    EXPECT_FALSE(map.RenderPoint(canvas, Vec3(0, -1, 0), nullptr, worldToShadow));
    EXPECT_EQ(running.Control().CountCalls("Clear"), 0u);
    EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), 0u);

    // A box that is not finite is refused before it widens any bound.
    const Vec3 before = map.GetLightSpaceMax();
    EXPECT_FALSE(map.AddSurface(Pass(ABBox(Vec3(0, kNaN, 0), Vec3(1, 1, 1)))));
    EXPECT_FALSE(map.AddSurface(Pass(ABBox(Vec3(0, 0, 0), Vec3(1, 1e30f * 1e30f, 1)))));
    EXPECT_EQ(map.GetNumSurfaces(), 1);
    EXPECT_TRUE(TestSupport::Near(map.GetLightSpaceMax(), before, 0.0f));
}

// A light straight down has a frame all the same, and a map without surfaces is only cleared.
TEST_F(ShadowMapTest, SunStraightDownAndNoSurfaces)
{
    sun.SetObjectToWorldCoords(WorldCoords(&region, Coords::LookInDirection(Vec3(), Vec3(0, -1, 0), Vec3(1, 0, 0))));
    GraphicsShadowMap empty(sun, &region);
    EXPECT_TRUE(empty.GetLightToSceneCoords().xAxis.IsFinite());
    Mat4 worldToShadow;
    worldToShadow.At(0, 0) = kNaN;
    ASSERT_TRUE(empty.RenderDirectional(*running.Graphics().GetCanvas(), camera,
                                        camera.GetFrustum(Viewport(0, 0, 320, 240)),
                                        GraphicsShadowMap::ALGORITHM_LIGHT_SPACE_PERSPECTIVE, surface, worldToShadow));
    EXPECT_TRUE(IsFinite(worldToShadow));
    EXPECT_EQ(box->drawnStyles.size(), 0u);

    GraphicsShadowMap map(sun, &region);
    map.AddSurface(Pass(groundBox));
    map.AddSurface(Pass(boxBox));
    ASSERT_TRUE(map.RenderDirectional(*running.Graphics().GetCanvas(), camera,
                                      camera.GetFrustum(Viewport(0, 0, 320, 240)),
                                      GraphicsShadowMap::ALGORITHM_LIGHT_SPACE_PERSPECTIVE, surface, worldToShadow));
    EXPECT_TRUE(IsFinite(worldToShadow));
    int width = 0, height = 0;
    const std::vector<float> depth = Depth(surface, width, height);
    EXPECT_LT(StoredAt(depth, width, height, worldToShadow, Vec3(0, 4, 0)),
              StoredAt(depth, width, height, worldToShadow, Vec3(-4, 0, -2)));
}

// A point map draws what lies within its radius; one with nothing in range comes back cleared,
// with no depth of an earlier light left in it.
TEST_F(ShadowMapTest, PointMapWithNothingInRangeIsCleared)
{
    GraphicsLight lamp;
    lamp.SetObjectToWorldCoords(WorldCoords(&region, Coords::Translation(Vec3(0, 8, 0))));
    lamp.SetRadius(12.0f);
    lamp.SetCastsShadows(true);
    Mat4 worldToShadow;
    GraphicsShadowMap near(lamp, &region);
    ASSERT_TRUE(near.RenderPoint(*running.Graphics().GetCanvas(), Vec3(0, -1, 0), surface, worldToShadow));
    EXPECT_EQ(boxEntity->addedToScene, 1);
    // The matrix is the view at the light: the light's own position goes to the origin.
    EXPECT_TRUE(TestSupport::Near(Project(worldToShadow, Vec3(0, 8, 0)), Vec3(), 1e-5f));

    lamp.SetObjectToWorldCoords(WorldCoords(&region, Coords::Translation(Vec3(60, 60, 60))));
    lamp.SetRadius(5.0f);
    GraphicsShadowMap far(lamp, &region);
    ASSERT_TRUE(far.RenderPoint(*running.Graphics().GetCanvas(), Vec3(0, -1, 0), surface, worldToShadow));
    EXPECT_EQ(boxEntity->addedToScene, 1) << "nothing in range";
    int width = 0, height = 0;
    const std::vector<float> depth = Depth(surface, width, height);
    EXPECT_TRUE(std::all_of(depth.begin(), depth.end(), [](float d) { return d == 1.0f; }));
}

} // namespace
} // namespace GAME

namespace GAME {
namespace {

// The trapezoid fit works from a copy of the camera that caps lock freezes: with caps lock on,
// a moving camera leaves the fit where it was; off, the fit follows it. Caps lock comes from the
// engine's own device reading a window.
TEST(TrapezoidFitTest, CapsLockFreezesTheFittingView)
{
    Window window;
    ASSERT_TRUE(window.Initialize("Caps lock", 64, 48, nullptr, Window::STYLE_FIXED));
    RunningEngine::Setup setup;
    setup.editorMode = false;
    setup.window = window.GetSystemWindow();
    RunningEngine running({}, setup);
    const TestSupport::SdlEvents events(window.GetSystemWindow());
    const auto frame = [&] {
        window.ProcessMessages();
        running.Frame();
    };

    Region region(ABBox(Vec3(), Vec3(100, 100, 100)));
    GraphicsLight sun;
    sun.SetType(GraphicsLight::TYPE_DIRECTIONAL);
    sun.SetObjectToWorldCoords(
        WorldCoords(&region, Coords::LookInDirection(Vec3(), Vec3(0.5f, -1.0f, 0.3f).Unit(), Vec3(1, 0, 0))));
    RenderSurface* surface = running.Graphics().GetCanvas()->CreateTextureSurface(
        64, 64, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D16);
    const Camera here = LookingFrom(Vec3(0, 12, -18), Vec3(0, -0.6f, 1).Unit(), 60.0f);
    const Camera there = LookingFrom(Vec3(6, 10, -15), Vec3(0.3f, -0.5f, 1).Unit(), 60.0f);
    // One view volume for both cameras: only the camera the fit works from differs.
    const Frustum view = here.GetFrustum(Viewport(0, 0, 320, 240));
    const auto fit = [&](const Camera& camera) {
        GraphicsShadowMap map(sun, &region);
        RenderablePass pass;
        pass.boundingBox = ABBox(Vec3(0, 0, 0), Vec3(10, 2, 10));
        map.AddSurface(pass);
        Mat4 worldToShadow;
        EXPECT_TRUE(map.RenderDirectional(*running.Graphics().GetCanvas(), camera, view,
                                          GraphicsShadowMap::ALGORITHM_TRAPEZOID, surface, worldToShadow));
        return map.GetFittedMatrix();
    };
    const auto same = [](const Mat4& a, const Mat4& b) {
        return std::equal(std::begin(a.m), std::end(a.m), std::begin(b.m));
    };

    const Mat4 atHere = fit(here);
    const Mat4 atThere = fit(there);
    ASSERT_FALSE(same(atHere, atThere)) << "caps lock off: the fit follows the camera";

    events.Key(SDL_SCANCODE_CAPSLOCK, true, KMOD_CAPS);
    events.Key(SDL_SCANCODE_CAPSLOCK, false, KMOD_CAPS);
    frame();
    EXPECT_TRUE(same(fit(here), atThere)) << "caps lock on: the camera moved back, the fit stayed";

    events.Key(SDL_SCANCODE_CAPSLOCK, true);
    frame();
    EXPECT_TRUE(same(fit(here), atHere)) << "off again: it follows";
    running.Graphics().GetCanvas()->DestroySurface(surface);
}

} // namespace
} // namespace GAME
