/*
 * Checks that a level built around a real terrain answers ground queries from it: height lookups,
 * downward rays cast from its own region and, through the world, from a neighbouring region, and
 * collision contacts for an entity of the neighbouring region. It also saves levels to a byte
 * buffer and loads them back, in the editor form and the run-time form of the ground chunk. It
 * feeds hand-assembled level files of several versions, some of them damaged, to Level::Load. The
 * fixture builds both regions with their levels before each test and tears the world and the
 * singletons down after it.
 */
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/pathing/PathFinder.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainRT.h"
#include "terrain/TerrainType.h"
#include "world/World.h"
#include "world/coords/WorldIntersection.h"
#include "world/coords/WorldRay.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/SectorLayers.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;

// Two regions side by side (offsets (100, 0, -50) and (160, 0, -50)), loaded, each with a level;
// the first has a real 65 by 65 terrain whose height is 0.1 x + 2.
class TerrainLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        World& world = engine.MakeWorld();
        // The two offsets lie 60 apart on x, so a point at x = -30 in the neighbour is at x = 30
        // in the terrain's region; the ray and collision tests rely on this shift.
        region = TestSupport::AddTestRegion(world, "levels/terrain.lvl", IntVec3(100, 0, -50));
        neighbour = TestSupport::AddTestRegion(world, "levels/next.lvl", IntVec3(160, 0, -50));
        // Both regions get a level with a 64 by 64 space; only the first also gets a terrain.
        for (Region* r : {region, neighbour}) {
            auto level = std::make_unique<Level>(r);
            level->NewSpace(Vec2(64, 64));
            if (r == region) {
                auto ground = std::make_unique<Terrain>(r);
                // New(64, 64) gives 65 samples a side, hence the inclusive loops below; at sample
                // x = 10 the height is 0.1 * 10 + 2 = 3.
                ground->New(64, 64);
                for (unsigned z = 0; z <= 64; ++z) {
                    for (unsigned x = 0; x <= 64; ++x)
                        ground->SetBaseHeight(x, z, 0.1f * float(x) + 2.0f);
                }
                // The rectangle covers all 65 by 65 samples, so Update goes over the whole grid
                // after the heights were set.
                ground->AddDirtyRect(DirtyRect(0, 0, 65, 65));
                ground->Update(nullptr, 0, 0);
                // The raw pointer is taken before the move hands the terrain to the level, which
                // owns it from then on; after the move ground is empty.
                terrain = ground.get();
                level->SetTerrain(std::move(ground));
            }
            // PostLoad runs while the fixture still holds the level, before the region takes it
            // over and is marked loaded.
            level->PostLoad(false);
            r->SetLevel(std::move(level));
            world.SetRegionLoaded(r, true);
        }
    }
    void TearDown() override
    {
        // The world is unloaded and pending objects are flushed before the singletons are
        // destroyed, so nothing is left queued in the object manager when it goes.
        engine.GetWorld()->Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    TestEngine engine;
    // Declared after engine, so the engine is built before the data that takes it.
    WorldTestData data{engine};
    Region* region = nullptr;
    Region* neighbour = nullptr;
    Terrain* terrain = nullptr;
};

TEST_F(TerrainLevel, GroundHeightAndRaysComeFromTheTerrain)
{
    const Level* level = region->GetLevelPtr();
    ASSERT_EQ(level->GetTerrain(), terrain);
    // 0.1 * 10.5 + 2 = 3.05, between samples 10 and 11.
    EXPECT_NEAR(level->GetGroundHeight(10.5f, 20), 3.05f, 1e-5f);
    // x = -10 lies before the first sample; the height returned is the one at x = 0, which is 2.
    EXPECT_NEAR(level->GetGroundHeight(-10, 20), 2.0f, 1e-5f) << "held to the grid";

    Intersection hit;
    // Straight down from (30, 40, 30): the ground there is 0.1 * 30 + 2 = 5, so the hit is 40 - 5
    // = 35 away.
    level->GetIntersection(Ray(Vec3(30, 40, 30), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER, true);
    EXPECT_NEAR(hit.distance, 35.0f, 1e-4f);

    // The world finds the same ground from a point of the neighbouring region.
    WorldIntersection found;
    // (-30, 40, 30) in the neighbour is (30, 40, 30) in the terrain's region, so the same 35 comes
    // back.
    engine.GetWorld()->GetIntersection(WorldRay(WorldVec3(neighbour, Vec3(-30, 40, 30)), Vec3(0, -1, 0)), found,
                                       PHYSICS_SURFACE_OTHER, true);
    EXPECT_NEAR(found.distance, 35.0f, 1e-4f);

    // A hidden cell lets the ray through.
    terrain->SetInvisible(30, 30, true);
    // The ray at x, z = 30.5 falls inside cell (30, 30); hit still holds 35 from the earlier call,
    // so Infinity shows the call overwrites it when nothing is struck.
    level->GetIntersection(Ray(Vec3(30.5f, 40, 30.5f), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER, true);
    EXPECT_EQ(hit.distance, Infinity);
}

TEST_F(TerrainLevel, EntityBoxesAreMovedIntoTheTerrainsRegion)
{
    // A body of the neighbouring region, 2 units past the shared border: in the terrain's region
    // it stands at x = 62, where the ground is at 8.2.
    auto* body = ObjectManager::Get()->CreateObjectFromFile<WorldTestEntity>(kRock);
    body->size = 1.0f;
    body->hasProxy = true;
    body->collisionBoxes = 1;
    // Neighbour x = 2 is world x = 162 and region x = 62; the body is placed at the ground height
    // there.
    neighbour->GetLevelPtr()->AddEntity(body, Coords::Translation(Vec3(2, 8.2f, 10)));

    CollisionContact contacts[32];
    // Contacts are sought with the terrain's own region as the frame; up to 32 are written.
    const int count = terrain->FindCollisions(body, contacts, 32, region, PHYSICS_SURFACE_OTHER);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        // A body of size 1 around x = 62 gives contacts within 61 to 63, with 1e-3 allowed for
        // rounding, and each lies on the ground plane.
        EXPECT_GE(contacts[i].position.x, 61.0f - 1e-3f);
        EXPECT_LE(contacts[i].position.x, 63.0f + 1e-3f);
        EXPECT_NEAR(contacts[i].position.y, 0.1f * contacts[i].position.x + 2.0f, 1e-3f);
    }
    // With room for only 3 contacts, exactly 3 come back rather than a failure.
    EXPECT_EQ(terrain->FindCollisions(body, contacts, 3, region, PHYSICS_SURFACE_OTHER), 3) << "stops at max";
    EXPECT_EQ(terrain->FindCollisions(body, contacts, 32, neighbour, PHYSICS_SURFACE_OTHER), 0)
        << "seen from its own region the body is far from this ground";
}

// The payload of the level file's first chunk of that id; empty when there is none.
std::string ChunkPayload(const std::string& file, std::uint32_t id)
{
    // The first 4 bytes, the tag and version byte as GroundLevel writes them, are skipped; each
    // chunk then starts with an id word and a size word, 8 bytes in all.
    BinaryReader reader(file.data() + 4, file.size() - 4);
    while (reader.GetRemaining() >= 8) {
        const std::uint32_t at = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        // A size running past the buffer ends the walk, so a damaged file yields an empty string.
        if (size > reader.GetRemaining())
            break;
        if (at == id)
            return file.substr(4 + reader.Tell(), size);
        reader.Seek(reader.Tell() + size);
    }
    return std::string();
}

std::string SavedLevel(const Level& level, bool runTimeTerrain)
{
    BinaryWriter writer;
    // A failed save is recorded as a test failure, but the bytes written so far are still
    // returned.
    EXPECT_TRUE(level.SaveToBuffer(writer, runTimeTerrain));
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// A level file of the version with one ground chunk (the kind word from version 11), after it an
// entity chunk placing one rock, and the sector layers.
std::string GroundLevel(int version, const std::string& terrain)
{
    BinaryWriter writer;
    // Three tag bytes and one version byte: the 4-byte header ChunkPayload skips.
    writer.WriteBytes("LVL", 3);
    writer.WriteUInt8(std::uint8_t(version));
    writer.BeginBlock(6);
    // Before version 11 the terrain bytes follow the block start directly; kind 0 is the editor
    // form, as TheTerrainGoesThroughTheLevelFile checks.
    if (version >= 11)
        writer.WriteUInt32(0);
    writer.WriteBytes(terrain.data(), terrain.size());
    writer.EndBlock();
    writer.BeginBlock(5);
    // The entity chunk's values are kept exactly as they stand; version 12 and later carry one
    // more word after the coords.
    writer.WriteUInt32(1);
    writer.WriteString(kRock);
    writer.WriteUInt32(1);
    writer.WriteUInt32(0);
    writer.WriteCoords(Coords::Translation({3, 0, 3}));
    if (version >= 12)
        writer.WriteUInt32(0);
    writer.EndBlock();
    // Chunk 23 holds an empty SectorLayers, written with its own Save.
    writer.BeginBlock(23);
    SectorLayers().Save(writer);
    writer.EndBlock();
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

TEST_F(TerrainLevel, TheTerrainGoesThroughTheLevelFile)
{
    // Two layers, with layer 1's opacity at (5, 6) set to 200, give the round trip something
    // beyond heights to carry.
    ASSERT_TRUE(terrain->AddLayer(kGrassType));
    ASSERT_TRUE(terrain->AddLayer(kDirtType));
    terrain->SetLayerOpacity(1, 5, 6, 200);
    const std::string editorFile = SavedLevel(*region->GetLevelPtr(), false);
    EXPECT_EQ(ChunkPayload(editorFile, 6).substr(0, 4), std::string(4, '\0')) << "kind 0, the editor form";

    Level loaded(region);
    // Loading into a second Level of the same region leaves the fixture's own level untouched.
    ASSERT_TRUE(loaded.Load(editorFile.data(), editorFile.size(), false));
    const auto* ground = dynamic_cast<const Terrain*>(loaded.GetTerrain());
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->GetNumXSamples(), 65u);
    EXPECT_EQ(ground->GetNumTextureLayers(), 2u);
    EXPECT_EQ(ground->GetLayerOpacity(1, 5, 6), 200u);
    EXPECT_NEAR(loaded.GetGroundHeight(10.5f, 20), 3.05f, 1e-5f);
    // Only chunk 6 is compared, so the other chunks may differ between the two saves.
    EXPECT_EQ(ChunkPayload(SavedLevel(loaded, false), 6), ChunkPayload(editorFile, 6)) << "saved again, the same";

    // The run-time form loads as a run-time terrain with the same ground, and the level writes
    // its chunk back as it was read.
    const std::string runTimeFile = SavedLevel(*region->GetLevelPtr(), true);
    const std::string runTimeGround = ChunkPayload(runTimeFile, 6);
    ASSERT_GE(runTimeGround.size(), 8u);
    // The 8 bytes are two 32-bit words stored low byte first.
    EXPECT_EQ(runTimeGround.substr(0, 8), std::string("\2\0\0\0\1\0\0\0", 8)) << "kind 2, form version 1";
    Level runTime(region);
    ASSERT_TRUE(runTime.Load(runTimeFile.data(), runTimeFile.size(), false));
    ASSERT_NE(dynamic_cast<const TerrainRT*>(runTime.GetTerrain()), nullptr);
    EXPECT_NEAR(runTime.GetGroundHeight(10.5f, 20), 3.05f, 1e-5f);
    // Saved without the run-time flag, the TerrainRT still writes back the chunk it read.
    EXPECT_EQ(ChunkPayload(SavedLevel(runTime, false), 6), runTimeGround);
    // Both local levels are unloaded before the fixture tears the world down.
    runTime.Unload(false);
    loaded.Unload(false);
}

TEST_F(TerrainLevel, GroundChunksOfEveryVersionAndDamagedOnes)
{
    // A 2 by 2 cell terrain with no region: 3 samples a side and one stone layer.
    Terrain small(nullptr);
    small.New(2, 2);
    ASSERT_TRUE(small.AddLayer(kStoneType));
    BinaryWriter writer;
    small.Save(writer);
    const std::string terrainBytes(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
    // The last 16 bytes of the saved terrain are dropped for the version 12 and 10 cases, which
    // the case names give as having no impassable flags.
    const std::size_t impassableBytes = 4 * 4;
    const std::string noImpassable = terrainBytes.substr(0, terrainBytes.size() - impassableBytes);

    // Each case gives a file version, the ground chunk's bytes and whether Load succeeds; "junk"
    // adds 4 bytes past the terrain, and the last case swaps the terrain's first 8 bytes for two
    // other words.
    const struct {
        const char* name;
        int version;
        std::string ground;
        bool loads;
    } cases[] = {
        {"version 13", 13, terrainBytes, true},
        {"version 12 has no impassable flags", 12, noImpassable, true},
        {"version 10 has no kind word", 10, noImpassable, true},
        {"bytes after the terrain are stepped over", 13, terrainBytes + "junk", true},
        {"short", 13, terrainBytes.substr(0, terrainBytes.size() - 1), false},
        {"no terrain after the kind", 13, std::string(), false},
        {"not a power of two", 13, std::string("\4\0\0\0\5\0\0\0", 8) + terrainBytes.substr(8), false},
    };
    for (const auto& c : cases) {
        const std::string file = GroundLevel(c.version, c.ground);
        Level level(region);
        // A failing ground chunk fails the whole load: there is no terrain and, as checked below,
        // no entity either.
        ASSERT_EQ(level.Load(file.data(), file.size(), false), c.loads) << c.name;
        if (c.loads) {
            const auto* ground = dynamic_cast<const Terrain*>(level.GetTerrain());
            ASSERT_NE(ground, nullptr) << c.name;
            EXPECT_EQ(ground->GetNumTextureLayers(), 1u) << c.name;
            EXPECT_EQ(ground->GetNumXSamples(), 3u) << c.name;
            // The entity chunk follows the ground chunk, so the one rock shows that the walk went
            // on past it.
            EXPECT_EQ(level.GetNumEntities(), 1u) << c.name << ": the walk goes on after the ground";
        } else {
            EXPECT_EQ(level.GetTerrain(), nullptr) << c.name;
            EXPECT_EQ(level.GetNumEntities(), 0u) << c.name;
        }
        // Each case uses a fresh Level, unloaded before the next case.
        level.Unload(false);
    }
    // The 4 bytes of "junk" produce the first message; the failing cases produce the second.
    EXPECT_TRUE(engine.Logged("leaves 4 bytes of its chunk unread"));
    EXPECT_TRUE(engine.Logged("Level chunk 6 (ground): the terrain could not be loaded"));
}

} // namespace
} // namespace GAME
