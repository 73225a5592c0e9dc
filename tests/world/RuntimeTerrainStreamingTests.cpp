// A generated world whose levels hold baked run-time terrain: one region's level loads on its
// region's thread while the main thread updates and draws the other (run under ThreadSanitizer
// as well).
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/scene/Camera.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainRT.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/MathTestUtil.h"
#include "support/RecordingPortalRenderer.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using Tools::WorldGenerator;

// The ground chunk of a baked 64 x 64-cell terrain of two layers, a ridge along x.
std::string BakedGround()
{
    // The terrain has no region and is unloaded once saved; only the copied bytes of the writer's
    // buffer leave this function.
    Terrain terrain(nullptr);
    terrain.New(64, 64);
    terrain.AddLayer(kGrassType);
    terrain.AddLayer(kDirtType);
    // Heights are set on the 65 x 65 corners of the 64 x 64 cells, hence the inclusive bounds;
    // only x = 31, 32 and 33 rise to 3, so the ridge is three samples wide.
    for (unsigned int z = 0; z <= 64; ++z) {
        for (unsigned int x = 0; x <= 64; ++x)
            terrain.SetBaseHeight(x, z, x > 30 && x < 34 ? 3.0f : 0.0f);
    }
    BinaryWriter writer;
    writer.WriteUInt32(2); // the run-time form
    terrain.SaveRunTimeFormat(writer);
    terrain.Unload();
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

class RuntimeTerrainStreaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/t", kRock, 4);
        // The second region is set 1000 units along x from the first.
        regions[1].offset = IntVec3(1000, 0, 0);
        const std::string ground = BakedGround();
        // Both regions get the same baked ground, so the checks at the end hold for each.
        for (WorldGenerator::Region& region : regions)
            region.ground = ground;
        std::string error;
        ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/t.wrl", regions, error)) << error;
        // The engine starts only after the world files are written, and the world is loaded from
        // them next.
        data.StartEngine();
        world = engine.GetWorld();
        ASSERT_TRUE(world->Load("worlds/t.wrl", false));
        a = world->GetRegion(0);
        b = world->GetRegion(1);
    }
    void TearDown() override
    {
        engine.Shutdown();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    TestSupport::TestEngine engine;
    TestSupport::WorldTestData data{engine};
    World* world = nullptr;
    Region* a = nullptr;
    Region* b = nullptr;
};

TEST_F(RuntimeTerrainStreaming, ALevelLoadsOnItsThreadWhileAnotherIsDrawn)
{
    // Region a is loaded first and waited for, so that b's load below is the only one running
    // while a is drawn.
    a->BackgroundLoadLevel(true, false);
    a->WaitForLoadingToFinish();
    const WorldCoords camera(WorldVec3(a, {32, 20, -10}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const WorldFrustum view(a, TestSupport::ViewFrustum(camera.GetRegionCoords(), 80.0f));
    // The main thread takes the loaded level over in a frame.
    for (int i = 0; i < 100 && !a->IsLevelLoaded(); ++i)
        engine.Update(&view, true);
    // Up to 100 updates are allowed for the main thread to take a's level over; failing that, the
    // test stops here.
    ASSERT_TRUE(a->IsLevelLoaded());
    GraphicsCanvas* canvas = engine.GetGraphicsEngine()->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    const Viewport viewport(0, 0, 64, 64);

    // Loading b is started without waiting, so every frame of the loop below overlaps b's
    // background load.
    b->BackgroundLoadLevel(true, false);
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    // A steady-clock limit of 20 seconds ends the loop if b never finishes, and the check after
    // the loop then fails.
    while (!b->IsLevelLoaded() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        engine.Update(&view, true);
        Camera eye;
        eye.SetCoords(camera.GetRegionCoords());
        // A fresh camera and renderer each frame draw region a only, while b's level is still
        // being built.
        TestSupport::RecordingPortalRenderer renderer(*canvas, a, eye, viewport, false);
        renderer.Render();
        ++frames;
        // The pause gives the loading thread time between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(b->IsLevelLoaded());
    // At least one frame must have been drawn, so b was not already loaded when the loop began.
    EXPECT_GT(frames, 0);
    for (Region* region : {a, b}) {
        const Level* level = region->GetLevelPtr();
        ASSERT_NE(level, nullptr);
        const auto* terrain = dynamic_cast<const TerrainRT*>(level->GetTerrain());
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->GetNumTextureLayers(), 2u);
        // Sample (32, 5) lies on the ridge, so the height 3 must come through the run-time form
        // unchanged.
        EXPECT_EQ(terrain->GetHeight(32, 5), 3.0f);
        EXPECT_TRUE(terrain->IsRenderDataLoaded());
    }
    EXPECT_FALSE(engine.Logged("Forcing load of level levels/t/b.lvl")) << "b was loaded on its thread";
}

} // namespace
} // namespace GAME
