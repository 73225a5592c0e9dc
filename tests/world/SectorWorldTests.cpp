// Sectors across a world: the sector records of map files (each map brings its own) and the
// validation of every loaded level's sector layers, which leaves a level that is still loading
// on its thread alone.
#include "data/files/File.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/SectorDataManager.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using Tools::WorldGenerator;

std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// A map file of no regions whose sector-data chunk holds the records of `sectors`.
std::string MapOfSectors(const SectorDataManager& sectors)
{
    BinaryWriter chunks;
    chunks.BeginBlock(1);
    chunks.WriteUInt32(0);
    chunks.EndBlock();
    chunks.BeginBlock(24);
    sectors.Save(chunks);
    chunks.EndBlock();
    BinaryWriter map;
    map.WriteBytes("MAP", 3);
    map.WriteUInt8(6);
    map.WriteUInt32(static_cast<std::uint32_t>(chunks.GetSize()));
    map.WriteBytes(chunks.GetBuffer(), chunks.GetSize());
    return Bytes(map);
}

// The map with the level of the named region replaced by `level`, appended at its end.
std::string WithLevel(std::string map, const std::string& region, const std::string& level)
{
    std::string name(4, '\0');
    const auto length = static_cast<std::uint32_t>(region.size());
    std::memcpy(name.data(), &length, 4);
    name += region;
    const std::size_t at = map.find(name);
    EXPECT_NE(at, std::string::npos) << region;
    EXPECT_EQ(map.find(name, at + 1), std::string::npos) << region;
    const std::uint32_t place[2] = {static_cast<std::uint32_t>(map.size()), static_cast<std::uint32_t>(level.size())};
    std::memcpy(map.data() + at + name.size(), place, 8);
    return map + level;
}

class SectorWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data.StartEngine();
        world = engine.GetWorld();
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override { engine.Shutdown(); }

    SectorDataManager& Records() { return engine.GetSectorDataManager(); }

    TestEngine engine;
    WorldTestData data{engine};
    World* world = nullptr;
};

// Each map file's records replace those of the world before: none are kept, and none would be
// saved again with the next world.
TEST_F(SectorWorldTest, EachMapHoldsOnlyItsOwnSectorRecords)
{
    SectorDataManager first;
    first.NewSectorData(SECTOR_FOG);
    first.NewSectorData(SECTOR_BOSS);
    SectorDataManager second;
    second.NewSectorData(SECTOR_NAME);
    data.folder.Write("worlds/one.map", MapOfSectors(first));
    data.folder.Write("worlds/two.map", MapOfSectors(second));

    Records().NewSectorData(SECTOR_AMBIENT); // what the editor held before
    ASSERT_TRUE(world->Load("worlds/one.map", false));
    EXPECT_EQ(Records().GetNumSectorData(SECTOR_FOG), 1u);
    EXPECT_EQ(Records().GetNumSectorData(SECTOR_BOSS), 1u);
    EXPECT_EQ(Records().GetNumSectorData(SECTOR_AMBIENT), 0u);
    EXPECT_NE(Records().GetSectorData(SECTOR_FOG, first.GetSectorData(SECTOR_FOG, 0u)->GetId()), nullptr);

    ASSERT_TRUE(world->Load("worlds/two.map", false));
    for (const SectorKind kind : {SECTOR_FOG, SECTOR_BOSS, SECTOR_AMBIENT})
        EXPECT_EQ(Records().GetNumSectorData(kind), 0u) << kind;
    ASSERT_EQ(Records().GetNumSectorData(SECTOR_NAME), 1u);
    EXPECT_EQ(Records().GetSectorData(SECTOR_NAME, 0u)->GetId(), second.GetSectorData(SECTOR_NAME, 0u)->GetId());

    // The same map twice: still one of each.
    ASSERT_TRUE(world->Load("worlds/two.map", false));
    EXPECT_EQ(Records().GetNumSectorData(SECTOR_NAME), 1u);
}

// Validation reaches every level that is there, and passes over a level whose thread is still
// reading it (here held at the map file); once read, that level is validated like the others.
TEST_F(SectorWorldTest, ValidationReachesLoadedLevelsAndPassesOverALoadingOne)
{
    // b's level file paints a name sector that no record of the world names.
    const UniqueId ghost = UniqueId::Generate();
    std::string levelB;
    {
        Level level(nullptr);
        level.NewSpace(Vec2(32, 32));
        SectorLayers& layers = level.GetSectorLayers();
        layers.Initialize(64, 64);
        ASSERT_TRUE(layers.PrimeForEdit(SECTOR_NAME, ghost));
        layers.Edit(5, 6, true);
        BinaryWriter writer;
        ASSERT_TRUE(level.SaveToBuffer(writer));
        levelB = Bytes(writer);
    }
    const std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/v", "", 0);
    data.folder.Write("worlds/v.map", WithLevel(WorldGenerator::MapFile(regions, {1, 1, 1}), "levels/v/b.lvl", levelB));
    ASSERT_TRUE(world->Load("worlds/v.map", true));
    Region* a = world->GetRegion(0);
    Region* b = world->GetRegion(1);
    ASSERT_NE(a->GuaranteedGetLevel(false), nullptr);
    a->PostLoadLevel(false);

    // a: two sectors painted, then one of them deleted.
    Records().NewSectorData(SECTOR_NAME);
    Records().NewSectorData(SECTOR_NAME);
    const UniqueId gone = Records().GetSectorData(SECTOR_NAME, 0u)->GetId();
    const UniqueId kept = Records().GetSectorData(SECTOR_NAME, 1u)->GetId();
    SectorLayers& layersA = a->GetLevelPtr()->GetSectorLayers();
    ASSERT_TRUE(layersA.PrimeForEdit(SECTOR_NAME, gone));
    layersA.Edit(1, 1, true);
    ASSERT_TRUE(layersA.PrimeForEdit(SECTOR_NAME, kept));
    layersA.Edit(2, 2, true);
    Records().DeleteSectorData(SECTOR_NAME, 0);

    // b's thread takes b's lock and waits for the map file, which the test holds.
    File* map = world->LockMapFile();
    ASSERT_NE(map, nullptr);
    b->BackgroundLoadLevel(false, true);
    ASSERT_TRUE(b->IsLoading());
    world->ValidateSectorLayers();
    EXPECT_TRUE(b->IsLoading());
    world->UnlockMapFile();

    EXPECT_TRUE(layersA.GetTargetId(SECTOR_NAME, 1, 1).IsNull());
    EXPECT_EQ(layersA.GetTargetId(SECTOR_NAME, 2, 2), kept);
    ASSERT_EQ(layersA.GetMappings(SECTOR_NAME).size(), 1u);

    b->WaitForLoadingToFinish();
    ASSERT_NE(b->GetLevelPtr(), nullptr);
    SectorLayers& layersB = b->GetLevelPtr()->GetSectorLayers();
    EXPECT_EQ(layersB.GetTargetId(SECTOR_NAME, 5, 6), ghost) << "read as the file has it";
    world->ValidateSectorLayers();
    EXPECT_TRUE(layersB.GetTargetId(SECTOR_NAME, 5, 6).IsNull());
    EXPECT_EQ(layersB.GetValue(SECTOR_NAME, 5, 6), 0);
    EXPECT_TRUE(layersB.GetMappings(SECTOR_NAME).empty());
    EXPECT_EQ(layersA.GetTargetId(SECTOR_NAME, 2, 2), kept);
}

} // namespace
} // namespace GAME
