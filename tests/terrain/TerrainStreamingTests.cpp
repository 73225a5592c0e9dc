/*
 * Builds a world of three regions on disk and replaces the middle region's level file with a
 * hand-built terrain level. It then streams that level on the region's loading thread while the
 * main thread keeps querying the two outer regions. TerrainLevelFile builds the terrain, saves the
 * level through BinaryWriter and returns the bytes. The test writes those bytes after
 * WorldGenerator::WriteWorld, so they replace the generated file. After streaming, LoadLevel and
 * PostLoadLevel finish the middle region. The checks then read back its layers, opacity and
 * height, unload the world and expect no objects to remain.
 */
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/Terrain.h"
#include "world/World.h"
#include "world/coords/WorldIntersection.h"
#include "world/coords/WorldRay.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/Watchdog.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using Tools::WorldGenerator;

// The level file of a level with no entities and a 65 by 65 terrain of two layers whose height
// is 0.1 x + 2.
std::string TerrainLevelFile()
{
    auto terrain = std::make_unique<Terrain>(nullptr);
    // New takes cell counts, so 64 by 64 cells give the 65 sample rows and columns that the loops
    // below walk, with x and z running to 64 inclusive.
    terrain->New(64, 64);
    EXPECT_TRUE(terrain->AddLayer(kGrassType));
    EXPECT_TRUE(terrain->AddLayer(kDirtType));
    for (unsigned z = 0; z <= 64; ++z) {
        for (unsigned x = 0; x <= 64; ++x) {
            terrain->SetBaseHeight(x, z, 0.1f * float(x) + 2.0f);
            // Opacity is stored per cell, so the last sample row and column are skipped. The
            // largest value written, 63 * 4 = 252, still fits the byte.
            if (x < 64 && z < 64)
                terrain->SetLayerOpacity(1, x, z, std::uint8_t(x * 4));
        }
    }
    Level level(nullptr);
    level.NewSpace(Vec2(32, 32));
    level.SetTerrain(std::move(terrain));
    BinaryWriter writer;
    EXPECT_TRUE(level.SaveToBuffer(writer));
    // Copies GetSize bytes out of the writer, so the returned string stays valid after the writer
    // goes away.
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// Three regions in a row, generated with entities; the middle one's level is replaced by one
// with a terrain. It loads on its region's loading thread while the main thread asks the other
// two for entities, rays and ground heights. Run under ThreadSanitizer as well.
TEST(TerrainStreaming, ATerrainLevelLoadsOnItsThreadWhileOtherRegionsAreQueried)
{
    TestSupport::Watchdog watchdog(std::chrono::seconds(120), "a terrain level streaming in");
    TestEngine engine;
    WorldTestData data(engine);
    engine.SetSavePath(data.folder.File("save/"));
    std::vector<WorldGenerator::Region> regions;
    for (int r = 0; r < 3; ++r) {
        // The first region of the generated pair serves as a template. Its level path, offset and
        // id are then overridden so the three regions are distinct and sit at x = 0, 64 and 128.
        WorldGenerator::Region region = WorldGenerator::TwoRegions("levels/t", kRock, 20)[0];
        region.level = "levels/t/r" + std::to_string(r) + ".lvl";
        region.offset = IntVec3(64 * r, 0, 0);
        region.id = RegionId(0x6000u + r, 1, 1, 1);
        regions.push_back(region);
    }
    std::string error;
    ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/t.wrl", regions, error)) << error;
    // This must come after WriteWorld, which wrote its own r1.lvl; in the other order the
    // generated level would stay in place.
    data.folder.Write("levels/t/r1.lvl", TerrainLevelFile());
    // Flushes objects queued while the world was written, so the object count checked after Unload
    // starts from here.
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);

    data.StartEngine();
    World& world = *engine.GetWorld();
    ASSERT_TRUE(world.Load("worlds/t.wrl", false));
    Region* outer[2] = {world.GetRegion(0), world.GetRegion(2)};
    Region* middle = world.GetRegion(1);
    // The outer levels are loaded before the middle one starts streaming, so the queries below run
    // against finished levels while only the middle region is loading.
    for (Region* region : outer)
        ASSERT_NE(region->GuaranteedGetLevel(false), nullptr);

    middle->BackgroundLoadLevel(true, true);
    int rounds = 0;
    // A do-while loop, so at least one round of queries runs even if the load ends before
    // IsLoading is first checked.
    do {
        for (Region* region : outer) {
            std::vector<Entity*> found;
            world.GetEntitiesInBox(found, ABBox(Vec3(32, 1, 32), Vec3(30, 10, 30)), region, false, ENTITY_LIST_ALL);
            // 20 is the entity count passed to TwoRegions for each generated region.
            EXPECT_EQ(found.size(), 20u);
            WorldIntersection hit;
            world.GetIntersection(WorldRay(WorldVec3(region, Vec3(20, 5, 20)), Vec3(0, -1, 0)), hit,
                                  PHYSICS_SURFACE_OTHER, true);
            EXPECT_EQ(region->GetLevelPtr()->GetGroundHeight(20, 20), 0.0f) << "no ground there";
        }
        ++rounds;
    } while (middle->IsLoading());
    EXPECT_GT(rounds, 0);

    // Called once IsLoading turns false, so LoadLevel picks up the level that was streamed in the
    // background rather than starting a new load.
    ASSERT_TRUE(middle->LoadLevel(true));
    Level* level = middle->GetLevelPtr();
    ASSERT_NE(level, nullptr);
    const auto* terrain = dynamic_cast<const Terrain*>(level->GetTerrain());
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetNumTextureLayers(), 2u);
    // Cell x = 10 got 10 * 4 = 40 in TerrainLevelFile.
    EXPECT_EQ(terrain->GetLayerOpacity(1, 10, 3), 40u);
    // The height depends only on x, so z = 20 does not matter. Between samples 10 (3.0) and 11
    // (3.1) the linear slope interpolates exactly to 0.1 * 10.5 + 2 = 3.05.
    EXPECT_NEAR(level->GetGroundHeight(10.5f, 20), 3.05f, 1e-5f);
    middle->PostLoadLevel(false);
    EXPECT_TRUE(middle->IsLevelLoaded());

    world.Unload();
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), 0u) << "the terrain's types went with its level";
    engine.Shutdown();
}

} // namespace
} // namespace GAME
