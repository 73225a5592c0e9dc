// The reflection manager: which planes share a reflection, element bounds, and what a rendered
// reflection holds (read back from the software back end), including a surface that cannot be
// made.
#include "graphics/lighting/GraphicsReflectionManager.h"

#include "core/math/Frustum.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/LitScene.h"
#include "support/MathTestUtil.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BoxRenderable;
using TestSupport::RenderableEntity;
using TestSupport::RunningEngine;

const Vec3 kUp(0.0f, 1.0f, 0.0f);

// A horizontal water plane at a height of its region, facing up, with a square of bounds.
GraphicsReflectionPlane Water(Region* region, float height, const Vec3& normal = kUp, float halfSize = 10.0f)
{
    GraphicsReflectionPlane plane;
    plane.plane = Plane(normal, -height);
    plane.bounds = ABBox(Vec3(0.0f, height, 0.0f), Vec3(halfSize, 0.0f, halfSize));
    plane.region = region;
    return plane;
}

// A level whose reflecting surfaces the test sets: each hands in its plane and the bounds of
// what it reflects.
class WaterLevel final : public Level {
public:
    struct Surface {
        GraphicsReflectionPlane plane;
        std::vector<ABBox> elements;
    };

    explicit WaterLevel(Region* region) : Level(region) { NewSpace(Vec2(64.0f, 64.0f)); }

    void AddReflectionPlanes(GraphicsReflectionManager& manager, const Frustum& frustum) override
    {
        ++asked;
        for (Surface& surface : surfaces) {
            manager.AddReflectionPlane(surface.plane);
            for (const ABBox& box : surface.elements)
                manager.UpdatePlaneElementBounds(&surface.plane, box);
        }
    }

    // A deque: the manager keeps pointers to the planes.
    std::deque<Surface> surfaces;
    int asked = 0;
};

// A region of the world with its box around its origin and a water level.
WaterLevel* AddWaterRegion(World& world, const IntVec3& offset)
{
    Region* region =
        TestSupport::AddTestRegion(world, "water", offset, ABBox(Vec3(), Vec3(32.0f, 16.0f, 32.0f)));
    auto level = std::make_unique<WaterLevel>(region);
    WaterLevel* raw = level.get();
    region->SetLevel(std::move(level));
    raw->PostLoad(false);
    return raw;
}

// Which planes end up together: a table of planes handed in one after the other, and the
// reflections expected as the number of members of each, in order.
TEST(ReflectionMergingTest, PlanesFacingAlikeAtNearlyOneHeightShareAReflection)
{
    World world;
    Region* a = world.GetRegion(world.AddRegion("a", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(32, 16, 32)), RegionId()));
    // Five units higher in the world: its heights read five less.
    Region* b = world.GetRegion(world.AddRegion("b", IntVec3(0, 5, 0), ABBox(Vec3(), Vec3(32, 16, 32)), RegionId()));
    const Vec3 tilted = Vec3(0.0f, 0.9f, 0.4359f).Unit();     // 0.9 from up
    const Vec3 nearlyUp = Vec3(0.0f, 0.97f, 0.2431f).Unit();  // 0.97 from up
    struct Case {
        const char* what;
        std::vector<GraphicsReflectionPlane> planes;
        std::vector<std::size_t> members;
    };
    const Case cases[] = {
        {"0.2 apart", {Water(a, 10.0f), Water(a, 10.2f)}, {2}},
        {"0.3 apart", {Water(a, 10.0f), Water(a, 10.3f)}, {1, 1}},
        {"below by 0.2", {Water(a, 10.0f), Water(a, 9.8f)}, {2}},
        {"normals 0.9 apart", {Water(a, 10.0f), Water(a, 10.0f, tilted)}, {1, 1}},
        {"normals 0.97 apart", {Water(a, 10.0f), Water(a, 10.0f, nearlyUp)}, {2}},
        {"facing down", {Water(a, 10.0f), Water(a, -10.0f, -kUp)}, {1, 1}},
        {"no region", {Water(nullptr, 10.0f)}, {}},
        {"no region beside one", {Water(a, 10.0f), Water(nullptr, 10.0f)}, {1}},
        {"another region, carried by the offsets", {Water(a, 10.0f), Water(b, 5.1f)}, {2}},
        {"another region, 0.3 apart once carried", {Water(a, 10.0f), Water(b, 5.3f)}, {1, 1}},
        {"the first match takes it", {Water(a, 10.0f), Water(a, 10.3f), Water(a, 10.2f)}, {2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<GraphicsReflectionPlane> planes = c.planes;
        GraphicsReflectionManager manager;
        for (GraphicsReflectionPlane& plane : planes)
            manager.AddReflectionPlane(plane);
        const auto& reflections = manager.GetReflections();
        ASSERT_EQ(reflections.size(), c.members.size()) << c.what;
        for (std::size_t i = 0; i < reflections.size(); ++i) {
            EXPECT_EQ(reflections[i].members.size(), c.members[i]) << c.what << " reflection " << i;
            EXPECT_EQ(reflections[i].surface, nullptr) << c.what;
        }
    }

    // A joining plane's bounds, carried into the first plane's region, widen the reflection's.
    std::vector<GraphicsReflectionPlane> planes = {Water(a, 10.0f), Water(b, 5.1f, kUp, 20.0f)};
    GraphicsReflectionManager manager;
    for (GraphicsReflectionPlane& plane : planes)
        manager.AddReflectionPlane(plane);
    ASSERT_EQ(manager.GetReflections().size(), 1u);
    const GraphicsReflectionManager::Reflection& reflection = manager.GetReflections()[0];
    EXPECT_EQ(reflection.region, a);
    EXPECT_EQ(reflection.plane, planes[0].plane);
    EXPECT_NEAR(reflection.bounds.extents.x, 20.0f, 1e-5f);
    EXPECT_NEAR(reflection.bounds.center.y, 10.05f, 1e-5f);
    EXPECT_EQ(reflection.members[1], &planes[1]);
}

// Element bounds go to the reflection holding the plane, carried into its region; bounds for a
// plane it does not hold change nothing.
TEST(ReflectionMergingTest, ElementBoundsGoToTheReflectionOfTheirPlane)
{
    World world;
    Region* a = world.GetRegion(world.AddRegion("a", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(32, 16, 32)), RegionId()));
    Region* b = world.GetRegion(world.AddRegion("b", IntVec3(3, 5, 0), ABBox(Vec3(), Vec3(32, 16, 32)), RegionId()));
    std::vector<GraphicsReflectionPlane> planes = {Water(a, 10.0f), Water(b, 5.1f), Water(a, 0.0f)};
    GraphicsReflectionPlane stranger = Water(a, 10.0f);
    GraphicsReflectionManager manager;
    for (GraphicsReflectionPlane& plane : planes)
        manager.AddReflectionPlane(plane);
    ASSERT_EQ(manager.GetReflections().size(), 2u);

    manager.UpdatePlaneElementBounds(&planes[1], ABBox(Vec3(1, 8, 2), Vec3(1, 2, 3)));
    manager.UpdatePlaneElementBounds(&planes[2], ABBox(Vec3(4, 4, 4), Vec3(1, 1, 1)));
    manager.UpdatePlaneElementBounds(&stranger, ABBox(Vec3(), Vec3(1, 1, 1)));
    manager.UpdatePlaneElementBounds(nullptr, ABBox(Vec3(), Vec3(1, 1, 1)));

    const auto& first = manager.GetReflections()[0].elementBounds;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].center, Vec3(4, 13, 2)) << "carried from b into a";
    EXPECT_EQ(first[0].extents, Vec3(1, 2, 3));
    ASSERT_EQ(manager.GetReflections()[1].elementBounds.size(), 1u);
    EXPECT_EQ(manager.GetReflections()[1].elementBounds[0].center, Vec3(4, 4, 4));
}

// The lit sample shader, whose "reflectionStyle" draws a box's colour times the ambient and the
// light.
std::string LitShader()
{
    return Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitShader());
}

// A world of a viewer region and a region with water (the same one, or one at another offset):
// a red box above the water, a blue box below it, both among what the water reflects, and a
// camera in the viewer region looking down at the water. Everything is placed in world
// coordinates and moved into its region by the offsets.
class ReflectionRenderTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr int kSize = 512;
    static constexpr float kWaterHeight = 4.0f;

    ReflectionRenderTest() : running({{"Shaders/Lit.ssh", LitShader()}}, RunningEngine::Setup::Sized(kWidth, kHeight))
    {
        shader = running.Graphics().LoadShader2("Shaders/Lit.ssh");
        shader->EnsureAvailable();
        light.SetType(GraphicsLight::TYPE_DIRECTIONAL);
        light.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
    ~ReflectionRenderTest() override
    {
        Clear();
        running.Graphics().UnloadShader2(shader);
    }

    void Clear()
    {
        for (RenderableEntity* entity : entities)
            entity->Remove();
        entities.clear();
        boxes.clear();
        world.reset();
    }

    // The scene with the viewer region at one offset and the water region at another (the same
    // region when they are equal).
    void Build(const IntVec3& viewerOffset, const IntVec3& waterOffset)
    {
        Clear();
        world = std::make_unique<World>();
        water = AddWaterRegion(*world, waterOffset);
        viewer = viewerOffset == waterOffset ? water : AddWaterRegion(*world, viewerOffset);
        const Vec3 toWater = -ToVec3(waterOffset);
        const Vec3 toViewer = -ToVec3(viewerOffset);

        // Two planes at nearly the water's height make one reflection.
        water->surfaces.push_back({Water(water->GetRegion(), kWaterHeight + toWater.y), {}});
        water->surfaces.push_back({Water(water->GetRegion(), kWaterHeight + 0.1f + toWater.y), {}});
        water->surfaces[0].plane.bounds.center += Vec3(toWater.x, 0, toWater.z);
        water->surfaces[1].plane.bounds.center += Vec3(toWater.x, 0, toWater.z);
        const ABBox red(Vec3(-5, 7, 2) + toWater, Vec3(1.5f, 1.5f, 1.5f));
        const ABBox blue(Vec3(3, 1, 2) + toWater, Vec3(1.5f, 1.5f, 1.5f));
        AddBox(red, Color(1, 0, 0, 1));
        AddBox(blue, Color(0, 0, 1, 1));
        water->surfaces[0].elements = {red, blue};

        camera = Camera();
        camera.SetCoords(Coords::LookAt(Vec3(0, 10, -16) + toViewer, Vec3(0, kWaterHeight, 4) + toViewer, kUp));
        camera.SetFarPlane(200.0f);
        light.SetObjectToWorldCoords(
            WorldCoords(viewer->GetRegion(), Coords::LookInDirection(Vec3(), Vec3(0, -1, 0), Vec3(1, 0, 0))));
    }

    void AddBox(const ABBox& box, const Color& colour)
    {
        boxes.push_back(std::make_unique<BoxRenderable>(running.Graphics(), shader, box, colour));
        entities.push_back(RenderableEntity::Place(*water->GetRegion(), box, {boxes.back().get()}));
    }

    int Render(GraphicsReflectionManager& manager)
    {
        const GraphicsReflectionManager::RenderSet set(&camera, viewer->GetRegion(), Viewport(0, 0, kWidth, kHeight),
                                                       &light, &sky, &ground);
        return manager.RenderReflections(Canvas(), set);
    }

    GraphicsCanvas& Canvas() { return *running.Graphics().GetCanvas(); }

    std::vector<Pixel> Read(RenderSurface* surface)
    {
        // Through the surface itself, so that it reads the same on every back end.
        std::vector<Pixel> pixels(std::size_t(kSize) * kSize);
        EXPECT_TRUE(surface->ReadPixels(pixels.data(), kSize, kSize, RENDER_TEXTURE_FORMAT_RGBA));
        return pixels;
    }
    std::vector<Pixel> Frame()
    {
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(TestSupport::ReadFrame(running.Device(), frame.data(), kWidth, kHeight));
        return frame;
    }

    // Where a world point above the water shows in the reflection: its mirror image as the
    // camera sees it, turned left to right.
    Vec2 ReflectedPixel(const Vec3& worldPoint) const
    {
        const Vec3 mirrored(worldPoint.x, 2.0f * kWaterHeight - worldPoint.y, worldPoint.z);
        const Vec2 image =
            camera.ProjectToImageSpace(mirrored - ToVec3(viewer->GetRegion()->GetOffsetFromWorld()),
                                       Viewport(0, 0, kWidth, kHeight));
        return Vec2((1.0f - image.x) * kSize, image.y * kSize);
    }

    static int Channel(Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }
    static bool IsRed(Pixel p) { return Channel(p, 16) > 200 && Channel(p, 8) < 50 && Channel(p, 0) < 50; }
    static bool IsBlue(Pixel p) { return Channel(p, 0) > 100 && Channel(p, 0) > Channel(p, 16); }

    RunningEngine running;
    std::unique_ptr<World> world;
    GraphicsShader2* shader = nullptr;
    WaterLevel* water = nullptr;
    WaterLevel* viewer = nullptr;
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
    std::vector<RenderableEntity*> entities;
    Camera camera;
    GraphicsLight light;
    Color sky{0.0f, 0.0f, 0.0f, 1.0f};
    Color ground{0.0f, 0.0f, 0.0f, 1.0f};
};

// The surface holds the box above the water at its mirrored place and nothing of the box below
// it; both member planes carry it; the frame is not touched. Wherever the water's region lies
// relative to the viewer's, the picture is the same.
TEST_F(ReflectionRenderTest, ReflectionShowsWhatIsAboveTheWaterAtItsMirroredPlace)
{
    struct Case {
        const char* what;
        IntVec3 viewer, water;
    };
    const Case cases[] = {
        {"one region", IntVec3(0, 0, 0), IntVec3(0, 0, 0)},
        {"water in a region below", IntVec3(0, 0, 0), IntVec3(0, -6, 0)},
        {"water in a region beside and above", IntVec3(0, 0, 0), IntVec3(5, 3, -4)},
        {"the viewer's region shifted", IntVec3(-7, 2, 9), IntVec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.viewer, c.water);
        Canvas().ClearRenderSurface(nullptr, Color(0.0f, 0.5f, 0.0f, 1.0f), RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        const std::vector<Pixel> before = Frame();

        GraphicsReflectionManager manager;
        ASSERT_EQ(Render(manager), 1);
        EXPECT_EQ(water->asked, 1);
        ASSERT_EQ(manager.GetReflections().size(), 1u);
        RenderSurface* surface = manager.GetReflections()[0].surface;
        ASSERT_NE(surface, nullptr);
        for (const WaterLevel::Surface& member : water->surfaces)
            EXPECT_EQ(member.plane.reflectionSurface, surface);

        const std::vector<Pixel> pixels = Read(surface);
        const auto at = [&](const Vec2& p) {
            const int x = std::clamp(static_cast<int>(p.x), 0, kSize - 1);
            const int y = std::clamp(static_cast<int>(p.y), 0, kSize - 1);
            return pixels[std::size_t(y) * kSize + std::size_t(x)];
        };
        // The red box's centre and points well inside its faces.
        const Vec3 red(-5, 7, 2);
        for (const Vec3& offset : {Vec3(), Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0)})
            EXPECT_TRUE(IsRed(at(ReflectedPixel(red + offset)))) << "at " << ReflectedPixel(red + offset);
        // Not where the picture would have it without turning round.
        const Vec2 mirrored = ReflectedPixel(red);
        EXPECT_FALSE(IsRed(at(Vec2(kSize - mirrored.x, mirrored.y))));
        // Nothing of the blue box anywhere, and the cleared background around the red box.
        EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), IsBlue), 0);
        EXPECT_EQ(at(Vec2(2, 2)), 0u);

        EXPECT_EQ(Frame(), before);
        EXPECT_EQ(Canvas().GetTargetSurface(), Canvas().GetPrimarySurface());
        EXPECT_EQ(Canvas().GetViewport().width, kWidth);
    }
}

// A reflection whose surface cannot be made is skipped: its planes get none, it is not counted,
// and nothing is drawn into the frame in its place; the next reflection renders.
TEST_F(ReflectionRenderTest, ReflectionWithoutASurfaceIsSkipped)
{
    Build(IntVec3(0, 0, 0), IntVec3(0, 0, 0));
    // A second reflection, lower down.
    water->surfaces.push_back({Water(water->GetRegion(), -3.0f), {}});
    Canvas().ClearRenderSurface(nullptr, Color(0.0f, 0.5f, 0.0f, 1.0f), RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    const std::vector<Pixel> before = Frame();

    running.Control().FailNextCreate(SoftResourceKind::TextureSurface, false);
    GraphicsReflectionManager manager;
    EXPECT_EQ(Render(manager), 1);
    const auto& reflections = manager.GetReflections();
    ASSERT_EQ(reflections.size(), 2u);
    EXPECT_EQ(reflections[0].surface, nullptr);
    EXPECT_EQ(water->surfaces[0].plane.reflectionSurface, nullptr);
    EXPECT_EQ(water->surfaces[1].plane.reflectionSurface, nullptr);
    ASSERT_NE(reflections[1].surface, nullptr);
    EXPECT_EQ(water->surfaces[2].plane.reflectionSurface, reflections[1].surface);
    EXPECT_EQ(Frame(), before);
    EXPECT_EQ(Canvas().GetTargetSurface(), Canvas().GetPrimarySurface());

    // Without any surface, nothing is rendered at all.
    running.Control().FailNextCreate(SoftResourceKind::TextureSurface, false);
    running.Control().FailNextCreate(SoftResourceKind::TextureSurface, false);
    // (The surface made above stays in use until the next frame, so both are made anew.)
    GraphicsReflectionManager starved;
    EXPECT_EQ(Render(starved), 0);
    EXPECT_EQ(starved.GetReflections().size(), 2u);
    EXPECT_EQ(Frame(), before);
}

// A view without a camera, region or light renders nothing and asks no level.
TEST_F(ReflectionRenderTest, IncompleteViewRendersNothing)
{
    Build(IntVec3(0, 0, 0), IntVec3(0, 0, 0));
    GraphicsReflectionManager manager;
    const Viewport viewport(0, 0, kWidth, kHeight);
    EXPECT_EQ(manager.RenderReflections(Canvas(), {nullptr, viewer->GetRegion(), viewport, &light, &sky, &ground}), 0);
    EXPECT_EQ(manager.RenderReflections(Canvas(), {&camera, nullptr, viewport, &light, &sky, &ground}), 0);
    EXPECT_EQ(manager.RenderReflections(Canvas(), {&camera, viewer->GetRegion(), viewport, nullptr, &sky, &ground}), 0);
    EXPECT_EQ(water->asked, 0);
    EXPECT_TRUE(manager.GetReflections().empty());
}

// Levels as they are read today have no reflecting surfaces: a view over them renders no
// reflection and asks for no surface.
TEST_F(ReflectionRenderTest, PlainLevelsHandInNoPlanes)
{
    world = std::make_unique<World>();
    Region* region = TestSupport::AddTestRegion(*world, "plain", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(32, 16, 32)));
    auto level = std::make_unique<Level>(region);
    level->NewSpace(Vec2(64.0f, 64.0f));
    region->SetLevel(std::move(level));
    region->GetLevelPtr()->PostLoad(false);
    camera.SetCoords(Coords::LookAt(Vec3(0, 10, -16), Vec3(0, 0, 4), kUp));
    const int surfaces = Canvas().GetNumTemporarySurfaces();
    GraphicsReflectionManager manager;
    EXPECT_EQ(manager.RenderReflections(
                  Canvas(), {&camera, region, Viewport(0, 0, kWidth, kHeight), &light, &sky, &ground}),
              0);
    EXPECT_TRUE(manager.GetReflections().empty());
    EXPECT_EQ(Canvas().GetNumTemporarySurfaces(), surfaces);
}

// The debug view: a box per member plane and per element bound, and one per reflection.
TEST_F(ReflectionRenderTest, ActivePlaneBoundsQueueABoxForEachPart)
{
    Build(IntVec3(0, 0, 0), IntVec3(0, 0, 0));
    GraphicsReflectionManager manager;
    Render(manager);
    DebugRenderManager* debug = DebugRenderManager::Get();
    const std::size_t queued = debug->GetNumQueuedItems();
    manager.RenderActivePlaneBounds();
    // Two members, two element bounds, one reflection.
    EXPECT_EQ(debug->GetNumQueuedItems() - queued, 5u);
}

} // namespace
} // namespace GAME
