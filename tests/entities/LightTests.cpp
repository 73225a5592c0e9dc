// Placed lights and night lights: what a light hands the scene (colour, radius, shadows, the
// frustum test, a disabled light), editor picking and the editor filter, night lights driven by
// the real ambiance manager and clock, and two lights in pixels through the normal renderer.
#include "entities/lights/Light.h"
#include "entities/lights/NightLight.h"

#include "core/math/Frustum.h"
#include "core/math/Ray.h"
#include "core/objects/ObjectManager.h"
#include "core/text/Options.h"
#include "data/database/LoadTable.h"
#include "entities/editor/EditorFilter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/AmbianceManager.h"
#include "world/DayNightManager.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/GroundFakes.h"
#include "support/LitScene.h"
#include "support/RunningEngine.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// A scene renderer that only collects.
class CollectingRenderer : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas& canvas, GraphicsShader2* shader) override {}
};

// An engine of the tests whose editor mode the test chooses.
class ModeEngine : public TestSupport::TestEngine {
public:
    bool IsEditorMode() const override { return editor; }
    bool editor = false;
};

// A light placed in the region, registered with the object manager.
Light* PlaceLight(Region& region, const Vec3& at, float radius, const Color& colour, Light* light = nullptr)
{
    if (light == nullptr)
        light = new Light;
    light->SetObjectId(ObjectManager::Get()->CreateObjectID());
    ObjectManager::Get()->RegisterObject(light);
    light->SetCoords(WorldCoords(&region, Coords::Translation(at)));
    light->SetColor(colour);
    light->SetRadius(radius);
    return light;
}

void Destroy(Light* light)
{
    light->SetCoords(WorldCoords());
    ObjectManager::Get()->DestroyObjectEx(light, __FILE__, __LINE__);
}

class LightTest : public ::testing::Test {
protected:
    ~LightTest() override
    {
        for (Light* light : lights)
            Destroy(light);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        EditorFilter::Destroy();
    }

    Light* Make(const Vec3& at, float radius = 2.0f, const Color& colour = Color(1.0f, 0.5f, 0.25f, 1.0f))
    {
        lights.push_back(PlaceLight(region, at, radius, colour));
        return lights.back();
    }

    ModeEngine engine;
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
    std::vector<Light*> lights;
};

TEST_F(LightTest, IntensityIsKeptWithinZeroAndOne)
{
    const struct {
        float given;
        float kept;
    } cases[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.3f, 0.3f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {-0.0f, 0.0f}};
    Light light;
    for (const auto& c : cases) {
        light.SetIntensity(c.given);
        EXPECT_EQ(light.GetIntensity(), c.kept) << c.given;
    }
}

// A record without the light's keys gives radius 0 and black, unlike a light made in code
// (radius 10, white); the alpha keeps its value.
TEST_F(LightTest, LoadKeepsTheRecordDefaults)
{
    Light light;
    EXPECT_EQ(light.GetRadius(), 10.0f);
    EXPECT_EQ(light.GetColor(), Color(1, 1, 1, 1));
    LoadTable empty;
    light.Load(empty);
    EXPECT_EQ(light.GetRadius(), 0.0f);
    EXPECT_EQ(light.GetColor(), Color(0, 0, 0, 1));
    EXPECT_FALSE(light.GetShadowCasting());

    const std::string record = "radius,4.5,color.r,0.25,color.g,0.5,color.b,0.75,castsShadows,1,";
    BasicTextParser<char> parser(record.data(), static_cast<unsigned int>(record.size()));
    LoadTable table;
    table.Deserialize(parser);
    light.Load(table);
    EXPECT_EQ(light.GetRadius(), 4.5f);
    EXPECT_EQ(light.GetColor(), Color(0.25f, 0.5f, 0.75f, 1));
    EXPECT_TRUE(light.GetShadowCasting());
}

// What the scene gets: a point light at the light's frame with its colour times its intensity
// (alpha 1), its radius and shadow intensity; nothing when it is disabled or its sphere misses
// the frustum. A disabled light keeps its box.
TEST_F(LightTest, TheSceneGetsOnePointLightWhileEnabledAndInTheFrustum)
{
    Light* light = Make(Vec3(3, 1, 2), 2.0f, Color(1.0f, 0.5f, 0.25f, 0.1f));
    light->SetIntensity(0.5f);
    light->SetShadowIntensity(0.7f);
    light->InitialUpdate();
    const ABBox box = light->GetRegionBoundingBox();
    EXPECT_EQ(box.center, Vec3(3, 1, 2));
    EXPECT_EQ(box.extents, Vec3(2, 2, 2));

    Frustum rightOfOne;
    rightOfOne.planes.push_back(Plane(Vec3(1, 0, 0), -1.0f)); // x >= 1
    Frustum rightOfFive;
    rightOfFive.planes.push_back(Plane(Vec3(1, 0, 0), -5.0f)); // x >= 5: touched at x = 5
    const Frustum empty;
    Frustum rightOfSix;
    rightOfSix.planes.push_back(Plane(Vec3(1, 0, 0), -6.0f));
    const struct {
        const char* what;
        bool enabled;
        const Frustum* frustum;
        bool added;
    } cases[] = {
        {"no frustum", true, nullptr, true},
        {"inside", true, &rightOfOne, true},
        {"sphere touching the plane", true, &rightOfFive, true},
        {"sphere outside", true, &rightOfSix, false},
        {"disabled", false, nullptr, false},
        {"empty frustum", true, &empty, false},
    };
    for (const auto& c : cases) {
        c.enabled ? light->Enable() : light->Disable();
        CollectingRenderer renderer;
        light->AddToScene(renderer, c.frustum);
        ASSERT_EQ(renderer.GetLights().size(), c.added ? 1u : 0u) << c.what;
        EXPECT_EQ(light->GetRegionBoundingBox().center, box.center) << c.what;
        EXPECT_EQ(light->GetRegionBoundingBox().extents, box.extents) << c.what;
        if (!c.added)
            continue;
        const GraphicsLight& added = renderer.GetLights()[0];
        EXPECT_EQ(added.GetType(), GraphicsLight::TYPE_POINT);
        EXPECT_EQ(added.GetColor(), Color(0.5f, 0.25f, 0.125f, 1.0f));
        EXPECT_EQ(added.GetRadius(), 2.0f);
        EXPECT_EQ(added.GetShadowIntensity(), 0.7f);
        EXPECT_EQ(added.GetObjectToWorldCoords().GetRegion(), &region);
        EXPECT_EQ(added.GetObjectToWorldCoords().GetRegionCoords().origin, Vec3(3, 1, 2));
        EXPECT_FALSE(added.GetCastsShadows());
    }
}

// Rays pick a light by the sphere of its radius only in the editor, and only when they ask for a
// surface.
TEST_F(LightTest, RaysPickLightsOnlyInEditorMode)
{
    Light* light = Make(Vec3(10, 0, 0), 2.0f);
    const Ray ray(Vec3(0, 0, 0), Vec3(1, 0, 0));
    const struct {
        bool editor;
        PhysicsSurface surface;
        float distance;
    } cases[] = {
        {true, PHYSICS_SURFACE_GRASS, 8.0f},
        {true, PHYSICS_SURFACE_UNWALKABLE, Infinity},
        {false, PHYSICS_SURFACE_GRASS, Infinity},
    };
    for (const auto& c : cases) {
        engine.editor = c.editor;
        Intersection hit;
        hit.distance = 1.0f;
        light->GetIntersection(ray, hit, c.surface);
        EXPECT_EQ(hit.distance, c.distance) << c.editor << " " << c.surface;
        if (std::isfinite(c.distance)) {
            EXPECT_EQ(hit.point, Vec3(8, 0, 0));
        }
    }
    engine.editor = true;
    Intersection miss;
    light->GetIntersection(Ray(Vec3(0, 5, 0), Vec3(1, 0, 0)), miss, PHYSICS_SURFACE_GRASS);
    EXPECT_EQ(miss.distance, Infinity);
}

// In the editor a light's first update registers it as a light with the filter, which then hides
// it; a destroyed light leaves the filter, so that a later object with its id is not taken for
// it. Outside the editor nothing registers.
TEST_F(LightTest, LightsRegisterAsCategoryFourInTheEditorAndLeaveWhenDestroyed)
{
    Light* game = Make(Vec3());
    game->Update(16);
    EXPECT_EQ(EditorFilter::Get()->GetNumFilterObjects(), 0);

    engine.editor = true;
    Light* placed = Make(Vec3(1, 0, 0));
    placed->Update(16);
    EditorFilter& filter = *EditorFilter::Get();
    ASSERT_EQ(filter.GetNumFilterObjects(), 1);
    filter.SetFilter(EditorFilter::EDITOR_FILTER_LIGHT, true);
    // The filter's clock started with it; the sync waits for more than half a second of it.
    struct Clock : Timer {
        Clock() { Start(); }
        int GetInternalTime() const override { return now; }
        int now = 0;
    };
    auto clock = std::make_unique<Clock>();
    Clock* time = clock.get();
    filter.SetTimer(std::move(clock));
    time->now = 501;
    filter.Sync();
    EXPECT_TRUE(filter.IsObjectFiltered(placed->GetObjectId()));
    EXPECT_FALSE(placed->GetVisibility());

    const unsigned int id = placed->GetObjectId();
    lights.erase(std::find(lights.begin(), lights.end(), placed));
    Destroy(placed);
    EXPECT_EQ(filter.GetNumFilterObjects(), 0);
    EXPECT_FALSE(filter.IsObjectFiltered(id));
}

// A light destroyed after the filter went (as at shut-down) does not bring the filter back.
TEST_F(LightTest, ALightOutlivingTheFilterLeavesItAlone)
{
    engine.editor = true;
    Light* light = Make(Vec3());
    light->Update(16);
    EditorFilter::Destroy();
    lights.clear();
    Destroy(light);
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_FALSE(EditorFilter::HasInstantiated());
}

// Shadows: a light casts them when set to, unless the graphics engine uses low-quality lighting
// and the light is not forced.
TEST(LightShadows, CastWhenSetUnlessLowQualityLightingAndNotForced)
{
    RunningEngine running;
    Options& options = *running.Engine().GetOptions();
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
    Light light;
    light.SetCoords(WorldCoords(&region, Coords()));
    const struct {
        bool casts;
        bool lowQuality;
        bool forced;
        bool shadows;
    } cases[] = {
        {false, false, false, false}, {false, false, true, false}, {false, true, true, false},
        {true, false, false, true},   {true, false, true, true},   {true, true, false, false},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        options.SetQuality(Options::DETAIL_LEVEL, c.lowQuality ? Options::QUALITY_LOW : Options::QUALITY_HIGH);
        running.Frame();
        ASSERT_EQ(running.Graphics().UseLowQualityLighting(), c.lowQuality);
        light.SetShadowCasting(c.casts);
        light.SetForceShadows(c.forced);
        CollectingRenderer renderer;
        light.AddToScene(renderer, nullptr);
        ASSERT_EQ(renderer.GetLights().size(), 1u);
        EXPECT_EQ(renderer.GetLights()[0].GetCastsShadows(), c.shadows)
            << "casts " << c.casts << " low quality " << c.lowQuality << " forced " << c.forced;
    }
    light.SetCoords(WorldCoords());
}

// Night lights with the engine's ambiance manager and day-and-night clock: dark above ground at
// noon, full at midnight, full underground at any hour once the manager has eased into the
// cave; their shadow intensity follows the manager's across dusk and dawn.
class NightLightTest : public ::testing::Test {
protected:
    NightLightTest() : ambiance(*running.Engine().GetAmbianceManager()), dayNight(*DayNightManager::Get())
    {
        outside = AddRegion("outside", IntVec3(0, 0, 0), false);
        cave = AddRegion("cave", IntVec3(1000, 0, 0), true);
        dayNight.Enable(false);
    }
    ~NightLightTest() override
    {
        for (Light* light : lights)
            Destroy(light);
    }

    Region* AddRegion(const char* name, const IntVec3& offset, bool underground)
    {
        Region* region = TestSupport::AddTestRegion(*running.Engine().GetWorld(), name, offset);
        auto level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64, 64));
        level->GetSectorLayers().Initialize(64, 64);
        if (underground)
            level->SetGridRegion(std::make_unique<TestSupport::FlatGrid>(TestSupport::FlatSurface{}));
        region->SetLevel(std::move(level));
        region->GetLevelPtr()->PostLoad(false);
        return region;
    }
    NightLight* Make(Region& region)
    {
        auto* light = new NightLight;
        lights.push_back(PlaceLight(region, Vec3(5, 1, 5), 3.0f, Color(1, 1, 1, 1), light));
        return light;
    }
    // One frame of the manager and the light at the time of day.
    void At(float hours, NightLight& light)
    {
        dayNight.SetTime(hours);
        ambiance.Update(16);
        light.Update(16);
    }

    RunningEngine running;
    AmbianceManager& ambiance;
    DayNightManager& dayNight;
    Region* outside = nullptr;
    Region* cave = nullptr;
    std::vector<Light*> lights;
};

TEST_F(NightLightTest, IntensityAndShadowsFollowTheNightAboveGroundAndStayFullUnderground)
{
    NightLight& light = *Make(*outside);
    ambiance.SetTargetPosition(WorldVec3(outside, Vec3(5.5f, 0, 5.5f)));
    const float sunrise = dayNight.GetSunrise();
    const float sunset = dayNight.GetSunset();
    const struct {
        const char* when;
        float hours;
        float intensity;
        float shadow;
    } times[] = {
        {"noon", 12.0f, 0.0f, 0.0f},
        {"half an hour before sunset", sunset - 0.5f, 0.5f, 0.0f},
        {"three minutes after sunset", sunset + 0.05f, 1.0f, 0.5f},
        {"midnight", 0.0f, 1.0f, 1.0f},
        {"three minutes before sunrise", sunrise - 0.05f, 1.0f, 0.5f},
        {"half an hour after sunrise", sunrise + 0.5f, 0.5f, 0.0f},
    };
    for (const auto& t : times) {
        At(t.hours, light);
        EXPECT_NEAR(light.GetIntensity(), t.intensity, 1e-3f) << t.when;
        EXPECT_NEAR(light.GetShadowIntensity(), t.shadow, 1e-3f) << t.when;
        CollectingRenderer renderer;
        light.AddToScene(renderer, nullptr);
        // A black light is no light to the scene.
        EXPECT_EQ(renderer.GetLights().size(), t.intensity > 0.0f ? 1u : 0u) << t.when;
    }

    NightLight& below = *Make(*cave);
    ambiance.SetTargetPosition(WorldVec3(cave, Vec3(5.5f, 0, 5.5f)));
    for (int i = 0; i < 100; ++i)
        At(12.0f, below);
    for (const auto& t : times) {
        At(t.hours, below);
        EXPECT_EQ(below.GetIntensity(), 1.0f) << "underground, " << t.when;
    }
}

// Two placed lights of different colours over a grey ground quad, drawn by the normal renderer
// with sky ambient only: under each light the ground shows the ambient plus that light's
// colour, far from both only the ambient.
TEST(LightScreenshot, TwoPlacedLightsAddTheirColoursOnTheGroundBeneathThem)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    RunningEngine running({{"Shaders/Scene.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(
                                                     Tools::MakeLitShader(0, false))}},
                          RunningEngine::Setup::Sized(kWidth, kHeight));
    GraphicsEngine& graphics = running.Graphics();
    GraphicsShader2* shader = graphics.LoadShader2("Shaders/Scene.ssh");
    ASSERT_NE(shader, nullptr);
    shader->EnsureAvailable();
    GraphicsNormalRenderer::CreateRenderTargets(graphics, 256, 128);
    Region region(ABBox(Vec3(), Vec3(100, 100, 100)));
    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(0, 14, -16), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    camera.SetFarPlane(100.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);
    {
        TestSupport::BoxRenderable ground(graphics, shader, ABBox(Vec3(), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1));
        Light* red = PlaceLight(region, Vec3(6, 0.5f, -3), 2.0f, Color(0.8f, 0.0f, 0.0f, 1));
        Light* blue = PlaceLight(region, Vec3(-6, 0.5f, -3), 2.0f, Color(0.0f, 0.0f, 0.8f, 1));
        red->Update(16);
        blue->Update(16);

        GraphicsNormalRenderer renderer;
        const Frustum frustum = camera.GetFrustum(viewport);
        renderer.SetViewer(&region, camera, viewport, frustum);
        renderer.SetGenerationId(graphics.GetGenerationId());
        renderer.AddRegionToScene(&region);
        renderer.AddRenderable(&ground, &region);
        renderer.SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
        renderer.SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        red->AddToScene(renderer, &frustum);
        blue->AddToScene(renderer, &frustum);
        ASSERT_EQ(renderer.GetLights().size(), 2u);
        graphics.GetCanvas()->SetTargetSurface(nullptr);
        renderer.Render(*graphics.GetCanvas(), false, false);
        ASSERT_TRUE(graphics.SaveScreenShot("placed-lights.tga"));

        std::vector<Pixel> frame(kWidth * kHeight);
        ASSERT_TRUE(running.Device().ReadFrameBuffer(frame.data(), kWidth, kHeight));
        const auto onGround = [&](const Vec3& p) {
            const Vec2 at = camera.Project(p, viewport);
            return frame[std::size_t(std::clamp(static_cast<int>(at.y), 0, kHeight - 1)) * kWidth +
                         std::size_t(std::clamp(static_cast<int>(at.x), 0, kWidth - 1))];
        };
        const auto channel = [](Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
        // Ambient: 0.5 x 0.3 of 255.
        const int ambient = 38;
        // Beneath a light 0.5 above the ground with radius 2: 0.5 x 0.8 x (1 - 0.25 / 4)^2 more.
        const int lit = ambient + static_cast<int>(0.5f * 0.8f * (1.0f - 0.0625f) * (1.0f - 0.0625f) * 255.0f);
        const struct {
            const char* where;
            Vec3 point;
            int red, green, blue;
        } samples[] = {
            {"beneath the red light", Vec3(6, 0, -3), lit, ambient, ambient},
            {"beneath the blue light", Vec3(-6, 0, -3), ambient, ambient, lit},
            {"far from both", Vec3(0, 0, 6), ambient, ambient, ambient},
            {"just beyond the red light's radius", Vec3(6, 0, -0.5f), ambient, ambient, ambient},
        };
        for (const auto& s : samples) {
            const Pixel pixel = onGround(s.point);
            EXPECT_NEAR(channel(pixel, 16), s.red, 4) << s.where;
            EXPECT_NEAR(channel(pixel, 8), s.green, 4) << s.where;
            EXPECT_NEAR(channel(pixel, 0), s.blue, 4) << s.where;
        }
        red->SetCoords(WorldCoords());
        blue->SetCoords(WorldCoords());
        ObjectManager::Get()->DestroyObjectEx(red, __FILE__, __LINE__);
        ObjectManager::Get()->DestroyObjectEx(blue, __FILE__, __LINE__);
    }
    graphics.UnloadShader2(shader);
}

} // namespace
} // namespace GAME
