// The portal renderer: the portal fade, the region-list indents, which regions it draws through
// which portals (with masks, scene targets and clipping planes), recursion through cycles and
// long chains, and how each region is lit.
#include "graphics/lighting/GraphicsPortalRenderer.h"

#include "core/text/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/StatisticsOverlay.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/lighting/GraphicsReflectionManager.h"
#include "graphics/lighting/GraphicsTransparencyManager.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/AmbianceManager.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/GroundFakes.h"
#include "support/LitScene.h"
#include "support/MathTestUtil.h"
#include "support/RecordingPortalRenderer.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::DrawnView;
using TestSupport::RecordingPortalRenderer;
using TestSupport::RunningEngine;

const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kEast(1.0f, 0.0f, 0.0f);
const Vec3 kWest(-1.0f, 0.0f, 0.0f);

// A portal standing on its own at the origin of a region, facing +x, its choke point at its
// bottom middle (the origin).
class LonePortal {
public:
    LonePortal()
    {
        portal.SetTriangles(TestSupport::DoorwayTriangles());
        portal.SetCoords(TestSupport::PortalFrame(Vec3(), kEast));
    }
    Portal portal;
};

TEST(PortalFadeTest, FadeFallsFromStartToEndByTheNearerOfTheTwoDistances)
{
    struct Case {
        const char* what;
        float distance, start, end, fade;
    };
    const Case byDistance[] = {
        {"at the portal", 0.0f, 8.0f, 11.0f, 1.0f},
        {"at the start", 8.0f, 8.0f, 11.0f, 1.0f},
        {"half way", 9.5f, 8.0f, 11.0f, 0.5f},
        {"at the end", 11.0f, 8.0f, 11.0f, 0.0f},
        {"beyond the end", 40.0f, 8.0f, 11.0f, 0.0f},
        {"a step: before it", 4.0f, 5.0f, 5.0f, 1.0f},
        {"a step: at it", 5.0f, 5.0f, 5.0f, 1.0f},
        {"a step: just past it", 5.001f, 5.0f, 5.0f, 0.0f},
    };
    for (const Case& c : byDistance)
        EXPECT_FLOAT_EQ(GraphicsPortalRenderer::FadeByDistance(c.distance, c.start, c.end), c.fade) << c.what;

    // Points are given from the choke point (the bottom middle of the portal's box).
    const LonePortal lone;
    const Vec3 choke = lone.portal.GetChokePoint().GetOrigin().GetRegionPosition();
    struct PointCase {
        const char* what;
        Vec3 fromChoke;
        float fade;
    };
    const PointCase byPoint[] = {
        {"in front, on the axis", Vec3(9.5f, 0.0f, 0.0f), 0.5f},
        {"in front and across: the distance across is nearer the end", Vec3(2.0f, 0.0f, 10.0f), 1.0f / 3.0f},
        {"in front more than across", Vec3(10.25f, 0.0f, 9.5f), 0.25f},
        {"across only, on the plane", Vec3(0.0f, 0.0f, 8.0f), 1.0f},
        {"across, above the choke point", Vec3(0.0f, 10.25f, 0.0f), 0.25f},
        {"behind counts as on the plane: only the distance from the choke point", Vec3(-3.0f, 0.0f, 9.0f),
         1.0f - (std::sqrt(90.0f) - 8.0f) / 3.0f},
        {"far behind", Vec3(-30.0f, 0.0f, 0.0f), 0.0f},
        {"just behind, at the choke point", Vec3(-0.5f, 0.0f, 0.0f), 1.0f},
        {"far in front", Vec3(12.0f, 1.0f, 0.0f), 0.0f},
    };
    for (const PointCase& c : byPoint)
        EXPECT_NEAR(GraphicsPortalRenderer::GetPortalFade(lone.portal, choke + c.fromChoke, 8.0f, 11.0f), c.fade,
                    1e-5f)
            << c.what;
    // Equal start and end: no division by zero, a clean step.
    EXPECT_EQ(GraphicsPortalRenderer::GetPortalFade(lone.portal, choke + Vec3(3.0f, 0.0f, 0.0f), 3.0f, 3.0f), 1.0f);
    EXPECT_EQ(GraphicsPortalRenderer::GetPortalFade(lone.portal, choke + Vec3(3.5f, 0.0f, 0.0f), 3.0f, 3.0f), 0.0f);
}

TEST(PortalFadeTest, RegionListIndentGrowsWithDepthUpToFifteen)
{
    const struct {
        int depth;
        std::string indent;
    } cases[] = {{0, "-"}, {1, "--"}, {2, "---"}, {14, std::string(15, '-')}, {16, std::string(15, '-')}};
    for (const auto& c : cases)
        EXPECT_EQ(GraphicsPortalRenderer::GetRegionListIndent(c.depth), c.indent) << "depth " << c.depth;
}

// A running engine and a world of its own whose regions have empty levels, placed far apart so
// that only portals join them.
class PortalRendererTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    // The clock stands at nine in the morning unless a test sets another time.
    PortalRendererTest() : running({}, RunningEngine::Setup::Sized(kWidth, kHeight)), world(std::make_unique<World>())
    {
        GraphicsNormalRenderer::CreateRenderTargets(running.Graphics(), 128, 64);
        DayNightManager::Get()->Enable(false);
        DayNightManager::Get()->SetTime(9.0f);
    }
    ~PortalRendererTest() override
    {
        world.reset();
        DayNightManager::Get()->SetTime(9.0f);
        DayNightManager::Get()->Enable(true);
    }

    // The ambience of the region's environment as a host keeps it: clear air, white.
    void UpdateAmbience(Region* region)
    {
        running.Engine().GetAmbianceManager()->UpdateEnvironmentEffects(WorldVec3(region, Vec3(32, 1, 32)));
    }

    // A region `index` thousand units along x, with an empty level.
    Region* AddRegion(const char* name, int index, bool underground = false)
    {
        return AddRegionAt(name, IntVec3(index * 1000, 0, 0), underground);
    }
    Region* AddRegionAt(const char* name, const IntVec3& offset, bool underground = false)
    {
        Region* region = TestSupport::AddTestRegion(*world, name, offset);
        auto level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64.0f, 64.0f));
        if (underground)
            level->SetGridRegion(std::make_unique<TestSupport::FlatGrid>(TestSupport::FlatSurface{}));
        region->SetLevel(std::move(level));
        region->GetLevelPtr()->PostLoad(false);
        return region;
    }

    // A camera in a region at `eye` looking along `direction`.
    static Camera CameraAt(const Vec3& eye, const Vec3& direction)
    {
        Camera camera;
        camera.SetCoords(Coords::LookInDirection(eye, direction, kUp));
        camera.SetNearPlane(0.1f);
        camera.SetFarPlane(200.0f);
        return camera;
    }

    std::vector<DrawnView> Draw(Region* viewer, const Camera& camera,
                                const GraphicsTransparencyManager* transparency = nullptr, bool underground = false)
    {
        RecordingPortalRenderer renderer(Canvas(), viewer, camera, Viewport(0, 0, kWidth, kHeight), underground);
        renderer.SetTransparencyManager(transparency);
        renderer.Render();
        return renderer.drawn;
    }

    GraphicsCanvas& Canvas() { return *running.Graphics().GetCanvas(); }

    RunningEngine running;
    std::unique_ptr<World> world;
};

// One expected region view: region, depth, mask made, drawn to the scene target, and the
// clipping plane (a zero normal for none).
struct Expected {
    Region* region;
    int depth;
    bool makeMask;
    bool toSceneTarget;
    Plane clip;
};

void ExpectSequence(const std::vector<DrawnView>& drawn, const std::vector<Expected>& expected, const char* what)
{
    ASSERT_EQ(drawn.size(), expected.size()) << what;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(std::string(what) + ", view " + std::to_string(i));
        EXPECT_EQ(drawn[i].region, expected[i].region) << drawn[i].region->GetName();
        EXPECT_EQ(drawn[i].depth, expected[i].depth);
        EXPECT_EQ(drawn[i].makeMask, expected[i].makeMask);
        EXPECT_EQ(drawn[i].toSceneTarget, expected[i].toSceneTarget);
        const bool clipped = expected[i].clip.normal != Vec3();
        EXPECT_EQ(drawn[i].clipped, clipped);
        if (clipped && drawn[i].clipped) {
            EXPECT_NEAR(Dot(drawn[i].clip.normal, expected[i].clip.normal), 1.0f, 1e-5f);
            EXPECT_NEAR(drawn[i].clip.d, expected[i].clip.d, 1e-4f);
        }
    }
}

// Two regions joined by a doorway on a's high-x face (x = 64, facing into a) and b's low-x face
// (x = 0, facing into b), the viewer in a. Which region views are drawn, in order, for viewers
// far from the doorway, looking through it, and behind it.
TEST_F(PortalRendererTest, RegionViewsThroughADoorway)
{
    Region* a = AddRegion("a", 0);
    Region* b = AddRegion("b", 1);
    TestSupport::JoinByDoorway(*a, *b);
    const Plane none(Vec3(), 0.0f);
    // b's portal plane (x = 0, facing +x) moved 3 units back; a's (x = 64, facing -x) likewise.
    const Plane clipB(kEast, 3.0f);
    const Plane clipA(kWest, 64.0f + 3.0f);
    struct Case {
        const char* what;
        Vec3 eye;
        Vec3 direction;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"far from the doorway, looking away", Vec3(10, 1, 32), kWest, {{a, 0, false, false, none}}},
        {"far from the doorway, looking along the wall", Vec3(30, 1, 10), Vec3(0, 0, -1), {{a, 0, false, false, none}}},
        {"near the doorway, looking through it",
         Vec3(58, 1, 32),
         kEast,
         {{b, 1, true, false, clipB}, {a, 0, false, true, none}}},
        {"near the doorway, looking away from it",
         Vec3(58, 1, 32),
         kWest,
         {{b, 1, true, false, clipB}, {a, 0, false, true, none}}},
        {"far from the doorway, seeing it",
         Vec3(30, 1, 32),
         kEast,
         {{b, 1, true, false, clipB}, {a, 0, false, true, none}}},
        {"just through the doorway, not yet out of a",
         Vec3(65, 1, 32),
         kEast,
         {{a, 0, true, false, clipA}, {b, 1, false, true, none}}},
        {"behind the doorway far away, looking back at it: no clipping",
         Vec3(80, 1, 32),
         kWest,
         {{a, 0, true, false, none}, {b, 1, false, true, none}}},
    };
    for (const Case& c : cases)
        ExpectSequence(Draw(a, CameraAt(c.eye, c.direction)), c.expected, c.what);
}

// Without a transparency manager every portal blends fully (2) and the viewer not at all; with
// one, the viewer blends by its region's amount and back-facing portals by their fade from the
// manager's target, which then decides alone whether a portal fades.
TEST_F(PortalRendererTest, BlendsAndFadesFollowTheTransparencyTarget)
{
    Region* a = AddRegion("a", 0);
    Region* b = AddRegion("b", 1);
    TestSupport::JoinByDoorway(*a, *b);
    const Camera behind = CameraAt(Vec3(65, 1, 32), kEast);

    std::vector<DrawnView> drawn = Draw(a, behind);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].blend, 0.0f);
    EXPECT_EQ(drawn[1].blend, 2.0f);
    EXPECT_TRUE(drawn[1].blendTexture);

    // The target stands 9.5 in front of a's portal: fade 0.5.
    GraphicsTransparencyManager transparency;
    transparency.SetTargetPosition(WorldVec3(a, Vec3(64.0f - 9.5f, 0.0f, 32.0f)));
    const float amount = transparency.GetRegionBlendAmount(a);
    drawn = Draw(a, behind, &transparency);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FLOAT_EQ(drawn[0].blend, 1.0f - amount);
    EXPECT_FLOAT_EQ(drawn[1].blend, 1.0f - 0.5f + amount);

    // 12 in front: the portal neither fades nor is in view, and a is drawn alone.
    transparency.SetTargetPosition(WorldVec3(a, Vec3(64.0f - 12.0f, 0.0f, 32.0f)));
    drawn = Draw(a, behind, &transparency);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(drawn[0].makeMask);

    // Looking through the portal from in front, the far region blends by a's amount.
    drawn = Draw(a, CameraAt(Vec3(58, 1, 32), kEast), &transparency);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].region, b);
    EXPECT_FLOAT_EQ(drawn[0].blend, transparency.GetRegionBlendAmount(a));
}

// Regions in a row, each with a portal facing +x at its origin side ("in") and one facing -x at
// the same place ("out"), each out joined to the next region's in: a viewer standing just behind
// every out portal sees through it into the next region, and again from there. A cycle closes
// the row (the last out to the first in).
void BuildRow(const std::vector<Region*>& regions, bool cycle)
{
    std::vector<Portal*> ins, outs;
    for (Region* region : regions) {
        Portal* in = region->CreatePortal();
        Portal* out = region->CreatePortal();
        for (Portal* portal : {in, out})
            portal->SetTriangles(TestSupport::DoorwayTriangles());
        in->SetCoords(TestSupport::PortalFrame(Vec3(0, 0, 32), kEast));
        out->SetCoords(TestSupport::PortalFrame(Vec3(0, 0, 32), kWest));
        ins.push_back(in);
        outs.push_back(out);
    }
    const std::size_t n = regions.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 == n && !cycle)
            break;
        const std::size_t next = (i + 1) % n;
        outs[i]->SetConnectedRegionId(regions[next]->GetId());
        outs[i]->SetConnectedPortalId(ins[next]->GetId());
        ins[next]->SetConnectedRegionId(regions[i]->GetId());
        ins[next]->SetConnectedPortalId(outs[i]->GetId());
    }
}

// A cycle of three regions ends with each region drawn at most once a chain of portals (the
// region it was entered from and every region further up are left out); a long chain stops at
// the depth cap.
TEST_F(PortalRendererTest, PortalRecursionEndsInCyclesAndAtTheDepthCap)
{
    std::vector<Region*> cycle;
    for (int i = 0; i < 3; ++i)
        cycle.push_back(AddRegion(("cycle" + std::to_string(i)).c_str(), i));
    BuildRow(cycle, true);
    std::vector<DrawnView> drawn = Draw(cycle[0], CameraAt(Vec3(1, 1, 32), kEast));
    // The region behind the viewer's in portal first, then the viewer, then the chain through
    // its out portal until it would come back round to the viewer.
    const std::vector<std::pair<Region*, int>> expected = {{cycle[2], 1}, {cycle[0], 0}, {cycle[1], 1}, {cycle[2], 2}};
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].region, expected[i].first) << i;
        EXPECT_EQ(drawn[i].depth, expected[i].second) << i;
    }

    world = std::make_unique<World>();
    std::vector<Region*> chain;
    for (int i = 0; i < 12; ++i)
        chain.push_back(AddRegion(("chain" + std::to_string(i)).c_str(), i));
    BuildRow(chain, false);
    drawn = Draw(chain[0], CameraAt(Vec3(1, 1, 32), kEast));
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(GraphicsPortalRenderer::kMaxDepth) + 1);
    for (int i = 0; i <= GraphicsPortalRenderer::kMaxDepth; ++i) {
        EXPECT_EQ(drawn[i].region, chain[i]);
        EXPECT_EQ(drawn[i].depth, i);
    }
}

// The region-list texts, in the order the regions are drawn, indented by their depth.
TEST_F(PortalRendererTest, RegionListTextsFollowTheDrawing)
{
    Region* a = AddRegion("a", 0);
    Region* b = AddRegion("b", 1);
    TestSupport::JoinByDoorway(*a, *b);
    StatisticsOverlay& overlay = *running.Engine().GetStatisticsOverlay();
    const auto texts = [&] {
        std::vector<std::string> lines;
        for (const StatisticsOverlay::Entry& entry : overlay.GetEntries()) {
            if (entry.text.find("Rendering") != std::string::npos)
                lines.push_back(entry.text);
        }
        overlay.Clear();
        return lines;
    };
    overlay.Clear();
    Draw(a, CameraAt(Vec3(58, 1, 32), kEast));
    EXPECT_TRUE(texts().empty()) << "the list is off";

    running.Graphics().EnableRegionList(true);
    Draw(a, CameraAt(Vec3(58, 1, 32), kEast));
    const std::vector<std::string> expected = {
        "-- Rendering FRONT facing portals of region a",
        "--> Rendering Region b",
        "--- Rendering BACK facing portals of region b",
        "-> Rendering Region a",
    };
    EXPECT_EQ(texts(), expected);
    running.Graphics().EnableRegionList(false);
}

// The sun and ambience a region is lit with: the time of day's outside (without shadows at night
// in low quality), black and left out underground with white ambience.
TEST_F(PortalRendererTest, RegionsAreLitByTheTimeOfDayOrTheUndergroundAmbience)
{
    Region* outside = AddRegion("outside", 0);
    Region* cave = AddRegion("cave", 1, true);
    UpdateAmbience(outside);
    UpdateAmbience(cave);
    DayNightManager& dayNight = *DayNightManager::Get();
    struct Case {
        const char* what;
        float hours;
        bool lowQuality;
        bool shadows;
    };
    // Nine in the morning, and half past midnight by the moon.
    const Case cases[] = {
        {"day", 9.0f, false, true},
        {"day, low quality", 9.0f, true, true},
        {"night", 0.5f, false, true},
        {"night, low quality", 0.5f, true, false},
    };
    Options& options = *running.Engine().GetOptions();
    const Camera camera = CameraAt(Vec3(32, 4, 10), Vec3(0, 0, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.SetQuality(Options::DETAIL_LEVEL, c.lowQuality ? Options::QUALITY_LOW : Options::QUALITY_HIGH);
        running.Frame();
        ASSERT_EQ(running.Graphics().UseLowQualityLighting(), c.lowQuality);
        dayNight.SetTime(c.hours);
        ASSERT_EQ(dayNight.IsDay(), c.hours == 9.0f);
        const std::vector<DrawnView> drawn = Draw(outside, camera);
        ASSERT_EQ(drawn.size(), 1u);
        ASSERT_EQ(drawn[0].lights.size(), 1u);
        const GraphicsLight& sun = drawn[0].lights[0];
        EXPECT_EQ(sun.GetType(), GraphicsLight::TYPE_DIRECTIONAL);
        EXPECT_EQ(sun.GetCastsShadows(), c.shadows);
        EXPECT_EQ(sun.GetColor(), dayNight.GetLightColor());
        EXPECT_EQ(sun.GetObjectToWorldCoords().GetRegion(), outside);
        EXPECT_TRUE(
            TestSupport::Near(sun.GetObjectToWorldCoords().GetZAxis(), dayNight.GetLightDirection().Unit(), 1e-5f));
        EXPECT_EQ(drawn[0].sky, dayNight.GetSkyAmbientColor());
        EXPECT_EQ(drawn[0].ground, dayNight.GetGroundAmbientColor());
    }
    dayNight.SetTime(9.0f);
    EXPECT_EQ(dayNight.GetLightColor(), Color(0.94f, 0.82f, 0.65f, 1.0f));

    dayNight.SetTime(0.5f);
    const std::vector<DrawnView> drawn = Draw(cave, camera);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(drawn[0].lights.empty()) << "a black sun is not added";
    EXPECT_EQ(drawn[0].sky, Color(1, 1, 1, 1));
    EXPECT_EQ(drawn[0].ground, Color(1, 1, 1, 1));

    // Half way between sunrise and sunset the sun stands straight overhead: its frame is still
    // sound.
    dayNight.SetTime(12.5f);
    ASSERT_TRUE(TestSupport::Near(dayNight.GetLightDirection(), kUp, 1e-6f));
    const std::vector<DrawnView> overhead = Draw(outside, camera);
    ASSERT_EQ(overhead.size(), 1u);
    ASSERT_EQ(overhead[0].lights.size(), 1u);
    const WorldCoords& frame = overhead[0].lights[0].GetObjectToWorldCoords();
    EXPECT_TRUE(TestSupport::Near(frame.GetZAxis(), kUp, 1e-6f));
    EXPECT_NEAR(frame.GetXAxis().Length(), 1.0f, 1e-5f);
}

// A level with one water plane facing up at height 2, reflecting a box above it.
class PondLevel final : public Level {
public:
    explicit PondLevel(Region* region) : Level(region)
    {
        NewSpace(Vec2(64.0f, 64.0f));
        pond.plane = Plane(kUp, -2.0f);
        pond.bounds = ABBox(Vec3(32, 2, 32), Vec3(10, 0, 10));
        pond.region = region;
    }
    void AddReflectionPlanes(GraphicsReflectionManager& manager, const Frustum&) override
    {
        manager.AddReflectionPlane(pond);
        manager.UpdatePlaneElementBounds(&pond, ABBox(Vec3(32, 5, 32), Vec3(1, 1, 1)));
    }
    GraphicsReflectionPlane pond;
};

// Each region's reflections are rendered before it, and counted by the graphics engine, when
// reflections are on and the hardware's pixel shaders are newer than version 1.3.
TEST_F(PortalRendererTest, ReflectionsAreRenderedWhenEnabledOnCapableHardware)
{
    Region* region = TestSupport::AddTestRegion(*world, "pond", IntVec3(0, 0, 0));
    auto level = std::make_unique<PondLevel>(region);
    PondLevel* pond = level.get();
    region->SetLevel(std::move(level));
    pond->PostLoad(false);
    const Camera camera = CameraAt(Vec3(32, 8, 10), Vec3(0, -0.4f, 1).Unit());

    struct Case {
        const char* what;
        bool enabled;
        Options::Quality detail;
        int reflections;
    };
    const Case cases[] = {
        {"on, pixel shaders 3.0", true, Options::QUALITY_HIGH, 1},
        {"off", false, Options::QUALITY_HIGH, 0},
        {"on, pixel shaders 1.1", true, Options::QUALITY_MEDIUM, 0},
    };
    Options& options = *running.Engine().GetOptions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.SetQuality(Options::DETAIL_LEVEL, c.detail);
        running.Frame();
        running.Graphics().EnableReflections(c.enabled);
        pond->pond.reflectionSurface = nullptr;
        Draw(region, camera);
        EXPECT_EQ(pond->pond.reflectionSurface != nullptr, c.reflections > 0);
        running.Frame();
        GraphicsStats stats;
        running.Graphics().GetStats(stats);
        EXPECT_EQ(stats.reflections, c.reflections);
    }
    running.Graphics().EnableReflections(true);
}

// The underground flag: an underground region asks the world only for the regions connected to
// it, so a region beside it that nothing joins is not drawn; without the flag, or above ground,
// it is.
TEST_F(PortalRendererTest, UndergroundRegionsSeeOnlyConnectedRegions)
{
    for (const bool underground : {false, true}) {
        for (const bool flag : {false, true}) {
            SCOPED_TRACE(std::string(underground ? "underground" : "outside") + (flag ? ", flag set" : ""));
            world = std::make_unique<World>();
            Region* here = AddRegionAt("here", IntVec3(0, 0, 0), underground);
            // 10 units further along x: in view, not touching.
            Region* beside = AddRegionAt("beside", IntVec3(74, 0, 0));
            RecordingPortalRenderer renderer(Canvas(), here, CameraAt(Vec3(32, 4, 32), kEast),
                                             Viewport(0, 0, kWidth, kHeight), flag);
            renderer.Render();
            ASSERT_EQ(renderer.drawn.size(), 1u);
            const std::vector<Region*> expected =
                underground && flag ? std::vector<Region*>{here} : std::vector<Region*>{here, beside};
            EXPECT_EQ(renderer.drawn[0].regions, expected);
        }
    }
}

// Two generated regions far apart in the world, joined by a doorway (a's x = 64, b's x = 0), a
// red box in a and blue boxes in b: one just beyond the doorway, one beside its line of sight.
class PortalScreenshotTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    PortalScreenshotTest()
        : running({{"Shaders/Lit.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitShader())},
                   {"Shaders/PortalMask.ssh",
                    Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                   {"Shaders/Filter.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeFilterShader())}},
                  RunningEngine::Setup::Sized(kWidth, kHeight))
    {
    }
    void SetUp() override
    {
        std::vector<Tools::WorldGenerator::Region> regions = Tools::WorldGenerator::TwoRegions("levels/p", "", 0);
        regions[1].offset = IntVec3(1000, 0, 0);
        std::string error;
        ASSERT_TRUE(Tools::WorldGenerator::WriteWorld(running.Folder().File("data"), "worlds/p.wrl", regions, error))
            << error;
        world = running.Engine().GetWorld();
        ASSERT_NE(world, nullptr);
        ASSERT_TRUE(world->Load("worlds/p.wrl", false));
        a = world->GetRegion(0);
        b = world->GetRegion(1);
        TestSupport::JoinByDoorway(*a, *b);
        shader = running.Graphics().LoadShader2("Shaders/Lit.ssh");
        shader->EnsureAvailable();
        // The outline shader loads with the engine, on the loader's thread.
        ASSERT_NE(GraphicsSceneRenderer::GetPortalMaskShader(), nullptr);
        GraphicsSceneRenderer::GetPortalMaskShader()->EnsureAvailable();
        AddBox(*a, kRed, Color(1, 0, 0, 1));
        AddBox(*b, kNear, Color(0, 0, 1, 1));
        AddBox(*b, kBeside, Color(0, 0, 1, 1));
        // The host keeps the ambience of the view: clear air above ground, white.
        running.Engine().GetAmbianceManager()->UpdateEnvironmentEffects(WorldVec3(a, Vec3(54, 1, 32)));
    }
    void TearDown() override
    {
        for (TestSupport::RenderableEntity* entity : entities)
            entity->Remove();
        boxes.clear();
        if (shader != nullptr)
            running.Graphics().UnloadShader2(shader);
    }

    void AddBox(Region& region, const ABBox& box, const Color& colour)
    {
        boxes.push_back(std::make_unique<TestSupport::BoxRenderable>(running.Graphics(), shader, box, colour));
        entities.push_back(TestSupport::RenderableEntity::Place(region, box, {boxes.back().get()}));
    }

    std::vector<Pixel> Frame()
    {
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(TestSupport::ReadFrame(running.Device(), frame.data(), kWidth, kHeight));
        return frame;
    }
    static int Channel(Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }
    static bool IsBlue(Pixel p) { return Channel(p, 0) > 150 && Channel(p, 16) < 60 && Channel(p, 8) < 60; }
    // Red lit by the sun, or by the ambient light alone where the box lies in its own shadow: the
    // sun of a world without light setups shines straight up, so the box's bottom hides its sides.
    static bool IsRed(Pixel p) { return Channel(p, 16) > 100 && Channel(p, 8) < 60 && Channel(p, 0) < 60; }

    // Boxes of b, and where they lie seen from a through the doorway (b's x = 0 is a's x = 64).
    const ABBox kRed{Vec3(60, 3, 30), Vec3(0.5f, 0.5f, 0.5f)};
    const ABBox kNear{Vec3(5, 1, 32), Vec3(0.6f, 0.6f, 0.6f)};
    const ABBox kBeside{Vec3(5, 1, 37), Vec3(0.6f, 0.6f, 0.6f)};
    static Vec3 SeenInA(const Vec3& inB) { return inB + Vec3(64, 0, 0); }

    RunningEngine running;
    World* world = nullptr;
    Region* a = nullptr;
    Region* b = nullptr;
    GraphicsShader2* shader = nullptr;
    std::vector<std::unique_ptr<TestSupport::BoxRenderable>> boxes;
    std::vector<TestSupport::RenderableEntity*> entities;
};

// Looking through the doorway, the far box shows where the camera projects it, and b shows only
// through the doorway; a's own box is drawn over its own background. From far away, looking at a
// wall beside the doorway, nothing of b is drawn.
TEST_F(PortalScreenshotTest, FarBoxShowsThroughTheDoorwayWhereTheCameraProjectsIt)
{
    Camera camera;
    camera.SetCoords(Coords::LookInDirection(Vec3(54, 1.2f, 32), kEast, kUp));
    camera.SetNearPlane(0.1f);
    camera.SetFarPlane(200.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    canvas.SetTargetSurface(nullptr);
    canvas.ClearRenderSurface(nullptr, Color(0.0f, 0.5f, 0.0f, 1.0f), RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);

    RecordingPortalRenderer renderer(canvas, a, camera, viewport, false);
    renderer.Render();
    ASSERT_TRUE(running.Graphics().SaveScreenShot("portal.tga"));
    const std::vector<Pixel> frame = Frame();
    const auto at = [&](const Vec3& point) {
        const Vec2 p = camera.Project(point, viewport);
        const int x = std::clamp(static_cast<int>(p.x), 0, kWidth - 1);
        const int y = std::clamp(static_cast<int>(p.y), 0, kHeight - 1);
        return frame[std::size_t(y) * kWidth + std::size_t(x)];
    };
    ASSERT_EQ(renderer.drawn.size(), 2u);
    EXPECT_EQ(renderer.drawn[0].region, b);
    EXPECT_EQ(renderer.drawn[0].renderables, 2u);
    EXPECT_EQ(renderer.drawn[1].region, a);

    EXPECT_TRUE(IsBlue(at(SeenInA(kNear.center)))) << std::hex << at(SeenInA(kNear.center));
    for (const Vec3& corner : {Vec3(0.4f, 0.4f, 0), Vec3(-0.4f, -0.4f, 0), Vec3(0, 0.4f, 0.4f)})
        EXPECT_TRUE(IsBlue(at(SeenInA(kNear.center + corner)))) << corner;
    EXPECT_FALSE(IsBlue(at(SeenInA(kBeside.center)))) << "only through the doorway";
    EXPECT_TRUE(IsRed(at(kRed.center)));
    // Beside the doorway: a's background, black.
    EXPECT_EQ(at(Vec3(64, 4, 36)) & 0xFFFFFFu, 0u);

    // Far from the doorway, looking past it: b is not drawn and nothing blue shows.
    camera.SetCoords(Coords::LookInDirection(Vec3(20, 1.2f, 32), Vec3(0.3f, 0, -1).Unit(), kUp));
    RecordingPortalRenderer away(canvas, a, camera, viewport, false);
    away.Render();
    ASSERT_EQ(away.drawn.size(), 1u);
    const std::vector<Pixel> second = Frame();
    EXPECT_EQ(std::count_if(second.begin(), second.end(), IsBlue), 0);
}

} // namespace
} // namespace GAME
