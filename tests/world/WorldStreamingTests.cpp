#include "core/objects/ObjectManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/scene/Camera.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/MathTestUtil.h"
#include "support/RecordingPortalRenderer.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;
using Tools::WorldGenerator;

// Two regions far apart in the world, joined only by a doorway between a's high-x face and b's
// low-x face, each a generated level file of rocks; a started engine runs the frames.
class Streaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/s", kRock, 20);
        regions[1].offset = IntVec3(1000, 0, 0);
        std::string error;
        ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/s.wrl", regions, error)) << error;
        data.StartEngine();
        world = engine.GetWorld();
        ASSERT_TRUE(world->Load("worlds/s.wrl", false));
        a = world->GetRegion(0);
        b = world->GetRegion(1);
        TestSupport::JoinByDoorway(*a, *b);
    }
    void TearDown() override { engine.Shutdown(); }

    // One engine frame seen from the camera.
    void Frame(const WorldCoords& camera)
    {
        const WorldFrustum view(camera.GetRegion(), TestSupport::ViewFrustum(camera.GetRegionCoords(), 80.0f));
        engine.Update(&view, true);
    }

    TestEngine engine;
    WorldTestData data{engine};
    World* world = nullptr;
    Region* a = nullptr;
    Region* b = nullptr;
};

TEST_F(Streaming, WalkingThroughADoorwayStreamsTheNextLevelInAndTheLastOneOut)
{
    a->BackgroundLoadLevel(true, false);
    a->WaitForLoadingToFinish();
    engine.ClearMessages();

    // Walk along x through the doorway at a's x = 64, looking ahead.
    WorldCoords camera(WorldVec3(a, {40, 1, 32}), {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    int frame = 0;
    int bSeenLoadingAt = -1;
    int waited = 0;
    while (camera.GetRegion() == a && frame < 5000) {
        Frame(camera);
        if (bSeenLoadingAt < 0 && (b->IsLoading() || b->GetLevelPtr() != nullptr))
            bSeenLoadingAt = frame;
        ++frame;
        // Frames take real time: at the doorway the walk waits (running frames) for b's thread,
        // however busy the machine is.
        if (camera.GetOrigin().GetRegionPosition().x > 63.5f && !b->IsLevelLoaded()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++waited;
            continue;
        }
        camera.Translate({0.2f, 0, 0});
    }
    ASSERT_EQ(camera.GetRegion(), b) << "the camera went through the doorway";
    EXPECT_GE(bSeenLoadingAt, 0);
    EXPECT_LT(bSeenLoadingAt, 5) << "b starts loading as soon as the doorway is in view";
    EXPECT_TRUE(b->IsLevelLoaded()) << "streamed in and finished before the camera arrived";
    EXPECT_LT(waited, 4000);
    EXPECT_FALSE(engine.Logged("Forcing load of level levels/s/b.lvl")) << "b was loaded on its thread";
    EXPECT_FALSE(engine.Logged("Main thread sleeping"));

    // The frame carries across: same height, same z, just past b's doorway, axes kept.
    EXPECT_TRUE(TestSupport::Near(camera.GetOrigin().GetRegionPosition(), Vec3(0.0f, 1, 32), 0.25f));
    EXPECT_EQ(camera.GetZAxis(), Vec3(1, 0, 0));

    // An entity walked the same way ends up in b's level.
    Level* levelA = a->GetLevelPtr();
    auto* walker = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kRock);
    ASSERT_TRUE(world->AddEntity(walker, WorldCoords(a, Coords::Translation({63, 1, 32.5f})), true));
    WorldCoords step = walker->GetCoords();
    step.Translate({2, 0, 0});
    world->SetCoords(walker, step);
    EXPECT_EQ(walker->GetRegion(), b);
    EXPECT_TRUE(TestSupport::Near(walker->GetCoords().GetOrigin().GetRegionPosition(), Vec3(1, 1, 32.5f), 1e-3f));
    EXPECT_FALSE(levelA->IsInNetworkList(walker));
    EXPECT_EQ(b->GetLevelPtr()->GetNumEntities(), 21u);

    // Looking on into b from its far side, a is no longer used: its level goes after its 601st
    // unused frame. (Nearer the doorway than the level-load reach, a would be loaded again at once.)
    const int crossed = frame;
    camera.SetOrigin(WorldVec3(b, {60, 1, 32}));
    while (a->GetLevelPtr() != nullptr && frame < crossed + 700) {
        Frame(camera);
        ++frame;
    }
    EXPECT_GE(frame - crossed, 595);
    EXPECT_LE(frame - crossed, 605);
    EXPECT_EQ(a->GetLevelPtr(), nullptr);
    EXPECT_TRUE(a->HasSavedState());
    EXPECT_TRUE(b->IsLevelLoaded());
    EXPECT_EQ(world->GetLoadedRegions(), std::vector<Region*>{b});
}

// The same walk with every frame drawn through the portal renderer: frames keep rendering while
// b streams in on its thread, b is drawn through the doorway (without its level while that is
// still loading) and never loaded on the main thread, and once through, the camera's region is b.
TEST_F(Streaming, WalkingThroughADoorwayRendersEveryFrameWhileTheNextLevelStreamsIn)
{
    a->BackgroundLoadLevel(true, false);
    a->WaitForLoadingToFinish();
    engine.ClearMessages();
    GraphicsCanvas* canvas = engine.GetGraphicsEngine()->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    const Viewport viewport(0, 0, 64, 64);

    WorldCoords camera(WorldVec3(a, {40, 1, 32}), {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    int frame = 0;
    int bDrawn = 0;
    int bDrawnLoading = 0;
    int throughDoorway = 0;
    bool crossed = false;
    while (frame < 5000) {
        Frame(camera);
        Camera view;
        view.SetCoords(camera.GetRegionCoords());
        view.SetNearPlane(0.1f);
        TestSupport::RecordingPortalRenderer renderer(*canvas, camera.GetRegion(), view, viewport, false);
        renderer.Render();
        ++frame;

        ASSERT_FALSE(renderer.drawn.empty()) << "frame " << frame;
        const TestSupport::DrawnView& own =
            *std::find_if(renderer.drawn.begin(), renderer.drawn.end(),
                          [](const TestSupport::DrawnView& d) { return d.depth == 0; });
        EXPECT_EQ(own.region, camera.GetRegion()) << "frame " << frame;
        const float x = camera.GetOrigin().GetRegionPosition().x;
        for (const TestSupport::DrawnView& d : renderer.drawn) {
            if (d.region != b || camera.GetRegion() != a)
                continue;
            ++bDrawn;
            if (!b->IsLevelLoaded()) {
                ++bDrawnLoading;
                EXPECT_EQ(d.renderables, 0u);
            }
        }
        // Within the fade distance of the doorway, the region on its other side is drawn.
        if ((camera.GetRegion() == a && x > 57.0f) || (camera.GetRegion() == b && x < 7.0f)) {
            ++throughDoorway;
            EXPECT_EQ(renderer.drawn.size(), 2u) << "frame " << frame << " at x " << x;
        }
        if (camera.GetRegion() == b) {
            if (x > 10.0f)
                break;
            crossed = true;
        }
        if (camera.GetRegion() == a && x > 63.5f && !b->IsLevelLoaded()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        camera.Translate({0.2f, 0, 0});
    }
    EXPECT_TRUE(crossed) << "the camera went through the doorway";
    EXPECT_EQ(camera.GetRegion(), b);
    EXPECT_GT(bDrawn, 0);
    EXPECT_GT(throughDoorway, 60);
    EXPECT_FALSE(engine.Logged("Forcing load of level levels/s/b.lvl")) << "b was loaded on its thread";
    EXPECT_TRUE(b->IsLevelLoaded());
    RecordProperty("FramesDrawingBWhileItLoaded", bDrawnLoading);
}

} // namespace
} // namespace GAME
