// The ambiance manager while levels stream: a camera walks from one region through a doorway
// into another and back, the levels loading and unloading on their own threads, while every
// frame the ambience follows the camera (its target, the environment at it and behind the
// doorways it sees). Run under ThreadSanitizer as well.
#include "world/AmbianceManager.h"

#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldFrustum.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/FogSectorData.h"
#include "world/sectors/NameSectorData.h"
#include "world/sectors/SectorDataManager.h"
#include "world/sectors/SectorLayers.h"

#include "WorldGenerator/WorldGenerator.h"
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
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using Tools::WorldGenerator;

// A level file's sector-layer chunk: the whole region one name sector, and one fog sector when
// given.
std::string SectorChunk(const UniqueId& name, const UniqueId* fog)
{
    SectorLayers layers;
    layers.Initialize(64, 64);
    EXPECT_TRUE(layers.PrimeForEdit(SECTOR_NAME, name));
    layers.Fill();
    if (fog != nullptr) {
        EXPECT_TRUE(layers.PrimeForEdit(SECTOR_FOG, *fog));
        layers.Fill();
    }
    BinaryWriter writer;
    writer.BeginBlock(23);
    layers.Save(writer);
    writer.EndBlock();
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// Region a (west) and b (east, misty) far apart in the world, joined by a doorway between a's
// high-x face and b's low-x face; their level files carry painted sector layers and the world's
// sector data names the sectors.
class AmbianceStreaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        data.StartEngine();
        SectorDataManager& records = engine.GetSectorDataManager();
        records.NewSectorData(SECTOR_NAME);
        records.NewSectorData(SECTOR_NAME);
        records.NewSectorData(SECTOR_FOG);
        auto& west = static_cast<NameSectorData&>(*records.GetSectorData(SECTOR_NAME, 0u));
        auto& east = static_cast<NameSectorData&>(*records.GetSectorData(SECTOR_NAME, 1u));
        auto& mist = static_cast<FogSectorData&>(*records.GetSectorData(SECTOR_FOG, 0u));
        west.displayName = "tagWest";
        east.displayName = "tagEast";
        mist.depthFogDensity = 0.5f;
        const UniqueId mistId = mist.GetId();

        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/s", kRock, 10);
        regions[1].offset = IntVec3(1000, 0, 0);
        std::string error;
        ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/s.wrl", regions, error)) << error;
        data.folder.Write("levels/s/a.lvl", WorldGenerator::LevelFile(regions[0].entities) + SectorChunk(west.GetId(), nullptr));
        data.folder.Write("levels/s/b.lvl", WorldGenerator::LevelFile(regions[1].entities) + SectorChunk(east.GetId(), &mistId));
        ASSERT_TRUE(records.Save("worlds/s.sd"));

        world = engine.GetWorld();
        ASSERT_TRUE(world->Load("worlds/s.wrl", false));
        ASSERT_EQ(records.GetNumSectorData(SECTOR_NAME), 2u) << "the world's own sector data";
        a = world->GetRegion(0);
        b = world->GetRegion(1);
        TestSupport::JoinByDoorway(*a, *b);
        ambiance = engine.GetAmbianceManager();
    }
    void TearDown() override { engine.Shutdown(); }

    // One frame of a host whose ambience follows the camera.
    void Frame(const WorldCoords& camera)
    {
        const WorldFrustum view(camera.GetRegion(), TestSupport::ViewFrustum(camera.GetRegionCoords(), 80.0f));
        ambiance->SetTargetPosition(camera.GetOrigin());
        engine.Update(&view, true);
        ambiance->UpdateEnvironmentEffects(camera.GetOrigin());
        ambiance->UpdateEnvironmentEffects(view);
        if (engine.GetCinematicText() == "tagEast")
            sawEast = true;
    }

    // Walks along x until the camera is in `to`, waiting at the doorway for `to`'s level.
    int WalkInto(WorldCoords& camera, Region* to, int& frame)
    {
        int waited = 0;
        while (camera.GetRegion() != to && frame < 20000) {
            Frame(camera);
            ++frame;
            const float x = camera.GetOrigin().GetRegionPosition().x;
            const bool atDoorway = camera.GetRegion() == a ? x > 63.5f : x < 0.5f;
            if (atDoorway && !to->IsLevelLoaded()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++waited;
                continue;
            }
            camera.Translate({camera.GetRegion() == a ? 0.25f : -0.25f, 0, 0});
        }
        return waited;
    }

    TestEngine engine;
    WorldTestData data{engine};
    World* world = nullptr;
    Region* a = nullptr;
    Region* b = nullptr;
    AmbianceManager* ambiance = nullptr;
    bool sawEast = false;
};

TEST_F(AmbianceStreaming, TheAmbienceFollowsTheCameraWhileLevelsStreamInAndOut)
{
    a->BackgroundLoadLevel(true, false);
    a->WaitForLoadingToFinish();
    GraphicsEngine& graphics = *engine.GetGraphicsEngine();

    // Looking away from the doorway at first: once b's level has come, its mist seen through the
    // doorway would be measured too, and how soon it comes depends on the machine.
    WorldCoords camera(WorldVec3(a, {40, 1, 32}), {0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    int frame = 0;
    // The level counts as there once its post-load stages have run, one a frame.
    while (!a->IsLevelLoaded() && frame < 100) {
        Frame(camera);
        ++frame;
    }
    ASSERT_TRUE(a->IsLevelLoaded());
    EXPECT_EQ(engine.GetCinematicText(), "") << "nothing is measured in a level still loading";
    Frame(camera);
    ++frame;
    EXPECT_EQ(engine.GetCinematicText(), "tagWest");
    EXPECT_FALSE(graphics.IsFogEnabled());

    camera = WorldCoords(camera.GetOrigin(), {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    WalkInto(camera, b, frame);
    ASSERT_EQ(camera.GetRegion(), b) << "through the doorway";
    for (int i = 0; i < 5; ++i, ++frame)
        Frame(camera);
    EXPECT_EQ(engine.GetCinematicText(), "tagEast");
    EXPECT_TRUE(sawEast);
    EXPECT_TRUE(graphics.IsFogEnabled()) << "the mist of b";
    EXPECT_FALSE(engine.Logged("Forcing load of level levels/s/b.lvl")) << "b was loaded on its thread";

    // Deep in b looking away, a goes after some 600 unused frames.
    camera.SetOrigin(WorldVec3(b, {60, 1, 32}));
    const int crossed = frame;
    while (a->GetLevelPtr() != nullptr && frame < crossed + 800) {
        Frame(camera);
        ++frame;
    }
    ASSERT_EQ(a->GetLevelPtr(), nullptr);

    // Turning back towards the doorway streams a in again while the ambience looks through it.
    camera = WorldCoords(WorldVec3(b, {20, 1, 32}), {0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    WalkInto(camera, a, frame);
    ASSERT_EQ(camera.GetRegion(), a);
    for (int i = 0; i < 5; ++i, ++frame)
        Frame(camera);
    EXPECT_EQ(engine.GetCinematicText(), "tagWest");
    EXPECT_EQ(engine.GetCinematicTextAlpha(), 0.0f) << "seen before: shown once";
    EXPECT_FALSE(engine.Logged("Forcing load of level levels/s/a.lvl"));
}

} // namespace
} // namespace GAME
