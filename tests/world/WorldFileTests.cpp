/*
 * Checks the binary forms of world data: the sector data manager's versioned sections, the
 * instance group manager's records, world files in their legacy, version 5 and current chunked
 * forms, and map files, whose chunk area is followed by blocks of level data. Streams come either
 * from WorldGenerator or from words written by hand. The tests then damage them by cutting them
 * short or by overwriting single words found with ChunkAt and PutWord. They check that loading
 * fails, logs a message naming the fault, and keeps nothing. Singletons and the engine's sector
 * data manager are shared across tests, so the fixtures destroy them in TearDown.
 */
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "entities/pathing/PathFinder.h"
#include "world/World.h"
#include "world/WorldFile.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/Level.h"
#include "world/regions/MapChunkCallback.h"
#include "world/regions/Region.h"
#include "world/sectors/AmbientSectorData.h"
#include "world/sectors/FogSectorData.h"
#include "world/sectors/NameSectorData.h"
#include "world/sectors/SectorDataManager.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/MemoryFile.h"
#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::WorldGenerator;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;

// Copies the whole written buffer so that streams can be compared byte for byte or cut to any
// length.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// A chunked writer is read back through a MemoryFile, taking the bytes it writes there.
std::string Bytes(const ChunkedBinaryWriter& writer)
{
    TestSupport::MemoryFile file;
    writer.WriteToFile(file);
    return file.bytes;
}

TEST(SectorData, AnEmptyManagerWritesFortyBytesAndRecordsRoundTrip)
{
    // A manager with no records must write exactly the generator's empty sector data.
    SectorDataManager empty;
    BinaryWriter nothing;
    empty.Save(nothing);
    EXPECT_EQ(Bytes(nothing), WorldGenerator::EmptySectorData());

    SectorDataManager manager;
    // One record is created for each of kinds 0 to 4, which marks the manager modified.
    for (unsigned kind = 0; kind < 5; ++kind)
        manager.NewSectorData(kind);
    EXPECT_TRUE(manager.IsModified());
    // The index overload is used here: index 0 is the first fog record. The static_cast relies on
    // fog records being FogSectorData.
    auto* fog = static_cast<FogSectorData*>(manager.GetSectorData(SECTOR_FOG, 0u));
    fog->SetName("Swamp");
    fog->fogColor = {0.1f, 0.2f, 0.3f, 1};
    fog->depthFogDensity = 0.25f;
    fog->heightFogParameter2 = 77;
    auto* name = static_cast<NameSectorData*>(manager.GetSectorData(SECTOR_NAME, 0u));
    name->displayName = "tagSwamp";
    name->onlyShowOnce = false;
    name->textCinematic = true;
    auto* ambient = static_cast<AmbientSectorData*>(manager.GetSectorData(SECTOR_AMBIENT, 0u));
    ambient->musicPlaylist = "music.dbr";
    ambient->eventMusic = "event.dbr";
    BinaryWriter writer;
    manager.Save(writer);

    SectorDataManager loaded;
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    ASSERT_TRUE(loaded.Load(reader));
    // Loading leaves the manager unmodified.
    EXPECT_FALSE(loaded.IsModified());
    for (unsigned kind = 0; kind < 4; ++kind)
        ASSERT_EQ(loaded.GetNumSectorData(kind), 1u);
    const auto* fogBack = static_cast<FogSectorData*>(loaded.GetSectorData(SECTOR_FOG, fog->GetId()));
    ASSERT_NE(fogBack, nullptr);
    EXPECT_EQ(fogBack->GetName(), "Swamp");
    EXPECT_EQ(fogBack->fogColor, fog->fogColor);
    EXPECT_EQ(fogBack->depthFogDensity, 0.25f);
    EXPECT_EQ(fogBack->heightFogParameter2, 77);
    // The render colour and alpha derived from the fog's fields come back equal too.
    EXPECT_EQ(fogBack->GetRenderColorAlpha(), fog->GetRenderColorAlpha());
    const auto* nameBack = static_cast<NameSectorData*>(loaded.GetSectorData(SECTOR_NAME, 0u));
    EXPECT_EQ(nameBack->displayName, "tagSwamp");
    EXPECT_FALSE(nameBack->onlyShowOnce);
    EXPECT_TRUE(nameBack->textCinematic);
    EXPECT_EQ(static_cast<AmbientSectorData*>(loaded.GetSectorData(SECTOR_AMBIENT, 0u))->eventMusic, "event.dbr");

    // Loading appends; lookups by id find the first.
    BinaryReader again(writer.GetBuffer(), writer.GetSize());
    // A second load appends, giving two fog records with the same id. A lookup by that id returns
    // the one at index 0.
    ASSERT_TRUE(loaded.Load(again));
    EXPECT_EQ(loaded.GetNumSectorData(SECTOR_FOG), 2u);
    EXPECT_EQ(loaded.GetSectorData(SECTOR_FOG, fog->GetId()), loaded.GetSectorData(SECTOR_FOG, 0u));
    // An unknown id yields a default Color, and index 9, past the two records, yields null.
    EXPECT_EQ(loaded.GetRenderColorAlpha(SECTOR_FOG, UniqueId(1, 2, 3, 4)), Color());
    EXPECT_EQ(loaded.GetSectorData(SECTOR_FOG, 9u), nullptr);
    // Deletion by index 0 leaves one fog record.
    loaded.DeleteSectorData(SECTOR_FOG, 0);
    EXPECT_EQ(loaded.GetNumSectorData(SECTOR_FOG), 1u);
}

TEST(SectorData, OlderSectionsKeepDefaultsAndDamageKeepsWhatCameBefore)
{
    BinaryWriter writer;
    writer.WriteUInt32(1);
    // Four sections follow, each made of a version word and a record count: fog, name, ambient and
    // a last empty one.
    writer.WriteUInt32(4);
    writer.WriteUInt32(1); // fog section, no records
    writer.WriteUInt32(0);
    writer.WriteUInt32(1); // name section version 1: no onlyShowOnce
    writer.WriteUInt32(1);
    NameSectorData name;
    name.displayName = "tagOld";
    name.onlyShowOnce = false; // not written in version 1, so it comes back true
    BinaryWriter record;
    // Write gives the current record form. The cut below trims it to what a version 1 section
    // holds.
    name.Write(record);
    const std::string full = Bytes(record);
    writer.WriteBytes(full.data(), full.size() - 4); // drop the onlyShowOnce word
    writer.WriteUInt32(1);                            // ambient section version 1: no event music
    writer.WriteUInt32(1);
    AmbientSectorData ambient;
    ambient.musicPlaylist = "m";
    BinaryWriter ambientRecord;
    ambient.Write(ambientRecord);
    const std::string ambientBytes = Bytes(ambientRecord);
    // As with the name record, the last four bytes come off, so the ambient record matches version
    // 1.
    writer.WriteBytes(ambientBytes.data(), ambientBytes.size() - 4);
    // The fourth section: version 1 with no records.
    writer.WriteUInt32(1);
    writer.WriteUInt32(0);

    SectorDataManager manager;
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    ASSERT_TRUE(manager.Load(reader));
    const auto* loaded = static_cast<NameSectorData*>(manager.GetSectorData(SECTOR_NAME, 0u));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->displayName, "tagOld");
    // Version 1 does not store onlyShowOnce, so the field keeps its default of true even though
    // false was set before writing.
    EXPECT_TRUE(loaded->onlyShowOnce);
    EXPECT_EQ(static_cast<AmbientSectorData*>(manager.GetSectorData(SECTOR_AMBIENT, 0u))->musicPlaylist, "m");

    const std::string bytes = Bytes(writer);
    // Every prefix of the stream is loaded. Load may fail, but it must not crash and may keep at
    // most the one name record that came before the cut.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SectorDataManager partial;
        BinaryReader shortReader(bytes.data(), cut);
        partial.Load(shortReader);
        EXPECT_LE(partial.GetNumSectorData(SECTOR_NAME), 1u);
    }
    BinaryWriter huge;
    huge.WriteUInt32(1);
    huge.WriteUInt32(4);
    huge.WriteUInt32(1);
    // A count far beyond the remaining bytes must make Load return false.
    huge.WriteUInt32(0x7FFFFFFF); // a count the data cannot hold
    BinaryReader hugeReader(huge.GetBuffer(), huge.GetSize());
    EXPECT_FALSE(manager.Load(hugeReader));
}

class InstanceGroups : public ::testing::Test {
protected:
    // TearDown destroys the singleton so that the next test does not see these groups. The
    // reference in the member is fetched anew for each test.
    void TearDown() override { InstanceGroupManager::Destroy(); }
    InstanceGroupManager& groups = *InstanceGroupManager::Get();
};

TEST_F(InstanceGroups, GroupsRoundTripAndOldRecordsKeepTheirNewIds)
{
    InstanceGroup* patrol = groups.CreateNewGroup();
    patrol->SetName("Patrol");
    InstanceGroup* camp = groups.CreateNewGroup();
    camp->SetName("Camp");
    // Adding the same child twice keeps one link.
    patrol->AddChild(camp);
    patrol->AddChild(camp);
    EXPECT_EQ(patrol->GetNumChildren(), 1u);

    // Members come from the file form (adding entities needs group types).
    ChunkedBinaryWriter members(64);
    // The leading words match the version-1 record written below except the third, 2. This form
    // also adds a group id and a children count after the members.
    members.WriteUInt32(0);
    members.WriteUInt32(1);
    members.WriteUInt32(2);
    members.WriteString("Guards");
    members.WriteString("spawn");
    members.WriteUInt32(2);
    // Each member is an entity id, a region id and a position.
    for (std::uint32_t i = 0; i < 2; ++i) {
        members.WriteUniqueId(UniqueId(i + 1, 0, 0, 9));
        RegionId(7, 7, 7, i).Write(members);
        members.WriteVec3({float(i), 2, 3});
    }
    members.WriteUniqueId(UniqueId(5, 5, 5, 5));
    members.WriteUInt32(0);
    const std::string memberBytes = Bytes(members);
    BinaryReader memberReader(memberBytes.data(), memberBytes.size());
    // Loading with true keeps the two groups made above and adds Guards, so there are three.
    // Loading with false, as below, replaces them: after the version-1 load only one group is
    // left.
    ASSERT_TRUE(groups.Load(memberReader, true));
    ASSERT_EQ(groups.GetNumGroups(), 3);
    const InstanceGroup* guards = groups.GetGroup("Guards");
    ASSERT_NE(guards, nullptr);
    EXPECT_EQ(guards->GetGroupID(), UniqueId(5, 5, 5, 5));
    EXPECT_EQ(guards->GetNumID(), 2);
    // Member 1 is the second written, so its region id ends in 1.
    EXPECT_EQ(guards->GetEntityData(1).regionId, RegionId(7, 7, 7, 1));
    EXPECT_TRUE(guards->ListContains(UniqueId(2, 0, 0, 9)));

    ChunkedBinaryWriter writer(32);
    groups.Save(writer);
    const std::string saved = Bytes(writer);
    BinaryReader reader(saved.data(), saved.size());
    // Loading the saved bytes and saving again must give the same bytes.
    ASSERT_TRUE(groups.Load(reader, false));
    ChunkedBinaryWriter again(32);
    groups.Save(again);
    EXPECT_EQ(Bytes(again), saved) << "load then save gives the same bytes";
    // A child link is stored as the child's group id, so after the reload the patrol's child id
    // equals the camp's.
    EXPECT_EQ(groups.GetGroup("Patrol")->GetChildId(0), groups.GetGroup("Camp")->GetGroupID());

    // Index 1 is the camp, the second group made, because load and save keep the groups' order.
    groups.DeleteGroup(1); // the camp: the patrol's link to it goes too
    EXPECT_EQ(groups.GetGroup("Patrol")->GetNumChildren(), 0u);

    // A version-1 record: name, type, members, no id and no children.
    ChunkedBinaryWriter old(32);
    old.WriteUInt32(0);
    old.WriteUInt32(1);
    old.WriteUInt32(1);
    old.WriteString("Old");
    old.WriteString("t");
    old.WriteUInt32(0);
    const std::string oldBytes = Bytes(old);
    BinaryReader oldReader(oldBytes.data(), oldBytes.size());
    ASSERT_TRUE(groups.Load(oldReader, false));
    ASSERT_EQ(groups.GetNumGroups(), 1);
    // A version-1 record has no id, so the group gets one at load time rather than staying at the
    // default UniqueId.
    EXPECT_FALSE(groups.GetGroup(0)->GetGroupID() == UniqueId()) << "keeps the id made at load";
    EXPECT_EQ(groups.GetGroup(0)->GetType(), "t");

    // Each prefix of a good save is loaded; the results are ignored, and the loop only has to
    // finish without a crash.
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        BinaryReader shortReader(saved.data(), cut);
        groups.Load(shortReader, false);
    }
}

// The engine's world reads what the generator wrote, and writes it back byte for byte.
class WorldFiles : public ::testing::Test {
protected:
    // The world is unloaded first, and its pending objects are destroyed before the singletons go.
    // Destroying the singletons means each test starts without objects, ids, path data or groups
    // left by the last one.
    void TearDown() override
    {
        engine.GetWorld()->Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
        InstanceGroupManager::Destroy();
    }

    TestEngine engine;
    WorldTestData data{engine};
    // Declared after engine and data, so the world is made once the test data exists.
    World& world = engine.MakeWorld();
};

TEST_F(WorldFiles, AWorldFileRoundTripsThroughLoadAndSave)
{
    auto regions = WorldGenerator::TwoRegions("levels/w", TestSupport::WorldRecords::kRock, 3);
    regions[1].zoneRecord = "records/zones/east.dbr";
    std::string error;
    // The generator writes the world file into the temporary folder, and its bytes are kept as the
    // reference for the save below.
    ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/w.wrl", regions, error)) << error;
    const std::string original = TestSupport::TempFolder::Read(data.folder.File("worlds/w.wrl"));

    ASSERT_TRUE(world.Load("worlds/w.wrl", false));
    ASSERT_EQ(world.GetNumRegions(), 2);
    const Region* east = world.GetRegion(1);
    EXPECT_EQ(east->GetName(), "levels/w/b.lvl");
    EXPECT_EQ(east->GetId(), regions[1].id);
    // The offset, id, box and zone record must match what the generator was given for region 1.
    EXPECT_EQ(east->GetOffsetFromWorld(), IntVec3(64, 0, 0));
    EXPECT_EQ(east->GetBoundingBox(), regions[1].box);
    EXPECT_EQ(east->GetZoneRecord(), "records/zones/east.dbr");
    EXPECT_EQ(world.GetRegionById(regions[0].id, false), world.GetRegion(0));

    world.SetFileName("worlds/copy.wrl");
    ASSERT_TRUE(world.Save());
    // Saving under a new name must reproduce the generator's bytes exactly. With no records, the
    // .sd file beside it holds the empty sector data.
    EXPECT_EQ(TestSupport::TempFolder::Read(data.folder.File("worlds/copy.wrl")), original);
    EXPECT_EQ(TestSupport::TempFolder::Read(data.folder.File("worlds/copy.sd")), WorldGenerator::EmptySectorData());

    // Quest files, a second load and the sector data beside the file.
    world.SetNumQuestFiles(2);
    world.SetQuestFile(1, "quests/main.qst");
    // A boss record goes into the engine's sector data manager before the save. After the reload
    // the count is one, so a world load replaces the manager's records, unlike
    // SectorDataManager::Load, which appends.
    gEngine->GetSectorDataManager().NewSectorData(SECTOR_BOSS);
    ASSERT_TRUE(world.Save());
    ASSERT_TRUE(world.Load("worlds/copy.wrl", false));
    EXPECT_EQ(world.GetNumQuestFiles(), 2u);
    EXPECT_EQ(world.GetQuestFile(1), "quests/main.qst");
    EXPECT_EQ(gEngine->GetSectorDataManager().GetNumSectorData(SECTOR_BOSS), 1u) << "loaded anew, not appended";
}

TEST_F(WorldFiles, OlderAndUnusualWorldFilesAreRead)
{
    // Version 4, the legacy form: offsets are floats truncated toward zero, no ids.
    BinaryWriter legacy;
    // The header is the three letters followed by a version byte, four bytes in all.
    legacy.WriteBytes("WRL", 3);
    legacy.WriteUInt8(4);
    legacy.WriteString("ignored");
    legacy.WriteUInt32(2);
    for (const float x : {2.9f, -2.9f}) {
        legacy.WriteString("levels/old.lvl");
        legacy.WriteVec3({1, 1, 1});
        legacy.WriteVec3({1, 1, 1});
        // The offset x and its negation as z: 2.9 gives (2, 0, -2) and -2.9 gives (-2, 0, 2),
        // which shows truncation toward zero rather than rounding down.
        legacy.WriteVec3({x, 0, -x});
    }
    WorldFile file;
    BinaryReader reader(legacy.GetBuffer(), legacy.GetSize());
    ASSERT_TRUE(file.Read(reader));
    ASSERT_EQ(file.GetNumRegions(), 2u);
    EXPECT_EQ(file.GetRegion(0).offset, IntVec3(2, 0, -2));
    EXPECT_EQ(file.GetRegion(1).offset, IntVec3(-2, 0, 2));
    // The legacy form stores no ids, so the region's id reads as invalid.
    EXPECT_TRUE(file.GetRegion(0).id.IsInvalid());

    // Version 5 has ids but no zone records; chunks 18 and 40 are stepped over.
    BinaryWriter v5;
    v5.WriteBytes("WRL", 3);
    v5.WriteUInt8(5);
    // Chunks 18 and 40 carry data the reader must skip; only chunk 19 holds the region.
    v5.BeginBlock(18);
    v5.WriteUInt32(0xDEADBEEF);
    v5.EndBlock();
    v5.BeginBlock(19);
    v5.WriteUInt32(1);
    v5.WriteString("levels/five.lvl");
    v5.WriteVec3({0, 0, 0});
    v5.WriteVec3({5, 5, 5});
    for (int i = 0; i < 3; ++i)
        v5.WriteUInt32(static_cast<std::uint32_t>(-10));
    RegionId(1, 2, 3, 4).Write(v5);
    v5.EndBlock();
    v5.BeginBlock(40);
    v5.EndBlock();
    WorldFile five;
    BinaryReader fiveReader(v5.GetBuffer(), v5.GetSize());
    ASSERT_TRUE(five.Read(fiveReader));
    ASSERT_EQ(five.GetNumRegions(), 1u);
    EXPECT_EQ(five.GetRegion(0).id, RegionId(1, 2, 3, 4));
    EXPECT_EQ(five.GetRegion(0).offset, IntVec3(-10, -10, -10));
    EXPECT_TRUE(five.GetRegion(0).zoneRecord.empty());

    // The world check accepts version byte 6 and refuses 5; the map check accepts 4 and refuses
    // 0x83.
    EXPECT_TRUE(World::IsValidWorldFile("WRL\x06"));
    EXPECT_FALSE(World::IsValidWorldFile("WRL\x05"));
    EXPECT_TRUE(World::IsValidMapFile("MAP\x04"));
    EXPECT_FALSE(World::IsValidMapFile("MAP\x83"));

    WorldFile bad;
    // Wrong letters are refused even with a valid version byte.
    BinaryReader badReader("WRX\x06", 4);
    EXPECT_FALSE(bad.Read(badReader));
    // A file that does not exist fails to load.
    EXPECT_FALSE(world.Load("worlds/none.wrl", false));
}

void PutWord(std::string& file, std::size_t at, std::uint32_t value)
{
    // Writes a native-order word at a byte offset; the caller keeps at + 4 within the string.
    std::memcpy(file.data() + at, &value, 4);
}

std::uint32_t GetWord(const std::string& file, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}

// Where the header of the first chunk of the id lies, walking chunks from `from` to `end`.
std::size_t ChunkAt(const std::string& file, std::uint32_t id, std::size_t from, std::size_t end)
{
    // Each chunk is an 8-byte header of id and size followed by its payload, so the walk steps 8 +
    // size. If the id is missing, a failure is recorded and 0 is returned so the test can go on.
    for (std::size_t at = from; at + 8 <= end; at += 8 + GetWord(file, at + 4)) {
        if (GetWord(file, at) == id)
            return at;
    }
    ADD_FAILURE() << "no chunk " << id;
    return 0;
}

TEST_F(WorldFiles, DamagedWorldFilesNeverCrash)
{
    auto regions = WorldGenerator::TwoRegions("levels/w", TestSupport::WorldRecords::kRock, 1);
    // A third region copies the second under another level name, so the file holds three regions.
    regions.push_back(regions[1]);
    regions[2].level = "levels/w/c.lvl";
    const std::string good = WorldGenerator::WorldFile(regions, {"q1", "q2"});
    // The reader is given only the first size bytes, so a cut needs no copy of the string.
    const auto read = [](const std::string& bytes, std::size_t size, WorldFile& file) {
        BinaryReader reader(bytes.data(), size);
        return file.Read(reader);
    };
    {
        WorldFile whole;
        ASSERT_TRUE(read(good, good.size(), whole));
        EXPECT_EQ(whole.GetNumRegions(), 3u);
    }

    // Cut anywhere, at a chunk's end too, the file is refused and says why.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        engine.ClearMessages();
        WorldFile file;
        EXPECT_FALSE(read(good, cut, file)) << "cut at " << cut << " of " << good.size();
        EXPECT_TRUE(engine.Logged(cut < 4 ? "Not a world file" : "chunk")) << "cut at " << cut;
    }

    // The search starts at 4, after the header.
    const std::size_t regionChunk = ChunkAt(good, 19, 4, good.size());
    const std::size_t questChunk = ChunkAt(good, 27, 4, good.size());
    const std::size_t iconChunk = ChunkAt(good, 21, 4, good.size());
    // Version 3: a region's skipped bytes run past the end.
    BinaryWriter legacy;
    legacy.WriteBytes("WRL", 3);
    legacy.WriteUInt8(3);
    legacy.WriteString("ignored");
    legacy.WriteUInt32(1);
    legacy.WriteString("levels/old.lvl");
    for (int i = 0; i < 9; ++i)
        legacy.WriteFloat(1.0f);
    legacy.WriteUInt32(0);
    // After a name, nine floats and a zero word, the 100 is the skip length that the expected
    // message quotes, and only three bytes follow it.
    legacy.WriteUInt32(100);
    legacy.WriteBytes("abc", 3);
    const struct {
        const char* what;
        std::string file;
        const char* logged;
    } damages[] = {
        {"a trailing fragment of 1 byte", good + "x", "The world file ends inside a chunk header (1 bytes)"},
        {"a trailing fragment of 7 bytes", good + "1234567", "The world file ends inside a chunk header (7 bytes)"},
        {"one region more than the chunk holds", [&] { std::string f = good; PutWord(f, regionChunk + 8, 4); return f; }(),
         "World file chunk 19 (regions) lists 4 regions but holds fewer"},
        {"one region fewer", [&] { std::string f = good; PutWord(f, regionChunk + 8, 2); return f; }(),
         "World file chunk 19 (regions) holds"},
        {"a quest file fewer", [&] { std::string f = good; PutWord(f, questChunk + 8, 1); return f; }(),
         "World file chunk 27 (quest files)"},
        {"an icon image past its chunk", [&] { std::string f = good; PutWord(f, iconChunk + 8 + 12, 0x100); return f; }(),
         "World file chunk 21 (region icons): the icon of region 0 runs past the chunk"},
        {"a chunk past the end", [&] { std::string f = good; PutWord(f, iconChunk + 4, 0x10000); return f; }(),
         "World file chunk 21 of 65536 bytes runs past the end of the file"},
        {"no region chunk", [&] { std::string f = good; PutWord(f, regionChunk, 40); return f; }(),
         "The world file has no chunk 19"},
        {"version 3, skipping past the end", Bytes(legacy),
         "The world file's region levels/old.lvl skips 100 bytes past the end of the file"},
    };
    for (const auto& damage : damages) {
        engine.ClearMessages();
        WorldFile file;
        EXPECT_FALSE(read(damage.file, damage.file.size(), file)) << damage.what;
        EXPECT_TRUE(engine.Logged(damage.logged)) << damage.what;
    }

    // Through the world: a damaged file leaves no regions behind.
    data.folder.Write("worlds/cut.wrl", good.substr(0, regionChunk + 40));
    EXPECT_FALSE(world.Load("worlds/cut.wrl", false));
    EXPECT_EQ(world.GetNumRegions(), 0);
    EXPECT_TRUE(engine.Logged("Couldn't load world worlds/cut.wrl"));

    // Bytes flipped at random: a file that reads keeps every region and quest file.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = good;
        damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
        WorldFile file;
        if (read(damaged, damaged.size(), file)) {
            EXPECT_EQ(file.GetNumRegions(), 3u) << "round " << round;
            EXPECT_EQ(file.GetNumQuestFiles(), 2u) << "round " << round;
        }
    }
}

TEST_F(WorldFiles, DamagedMapFilesFailAndKeepNothing)
{
    auto regions = WorldGenerator::TwoRegions("levels/m", TestSupport::WorldRecords::kRock, 4);
    const std::string good = WorldGenerator::MapFile(regions, {5, 6, 7});
    // The word at 4 is the chunk area's length and the area starts at 8, so areaEnd is where the
    // level data begins.
    const std::size_t areaEnd = 8 + GetWord(good, 4);
    const auto load = [&](const std::string& bytes) {
        data.folder.Write("worlds/damaged.map", bytes);
        return world.Load("worlds/damaged.map", false);
    };
    // A failed map load must leave no regions, no spawn points, no fog sector data and no open map
    // file.
    const auto expectNothingKept = [&](const std::string& what) {
        EXPECT_EQ(world.GetNumRegions(), 0) << what;
        EXPECT_FALSE(world.RegionsLoaded()) << what;
        EXPECT_EQ(world.GetNumPlayerSpawnPoints(), 0u) << what;
        EXPECT_EQ(gEngine->GetSectorDataManager().GetNumSectorData(SECTOR_FOG), 0u) << what;
        EXPECT_EQ(world.LockMapFile(), nullptr) << what << ": the map is closed";
    };
    ASSERT_TRUE(load(good));
    ASSERT_EQ(world.GetNumRegions(), 2);
    ASSERT_NE(world.GuaranteedGetRegionLevel(1), nullptr);
    // The good map is unloaded before the loop so that each damaged load starts from an empty
    // world.
    world.Unload();

    // Cut anywhere, the chunk area and the level data too, the map does not load.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        engine.ClearMessages();
        const std::string what = "cut at " + std::to_string(cut) + " of " + std::to_string(good.size());
        EXPECT_FALSE(load(good.substr(0, cut))) << what;
        expectNothingKept(what);
        // A cut at or past areaEnd keeps every chunk but cuts into the level data, so the level
        // blocks are reported as lying outside the file.
        if (cut >= areaEnd) {
            EXPECT_TRUE(engine.Logged("lies outside the file")) << what;
        }
    }

    const std::size_t regionChunk = ChunkAt(good, 1, 8, areaEnd);
    // Past the 8-byte header and the 4-byte count, each region record begins with 52 bytes (36 of
    // box and offset, 16 of id) before its name's length word.
    const std::size_t firstName = regionChunk + 12 + 52;
    // The second name is reached by skipping the first name's length word and bytes, the two words
    // that place its level data, and the next record's 52 bytes.
    const std::size_t secondName = firstName + 4 + GetWord(good, firstName) + 8 + 52;
    const std::size_t spawnChunk = ChunkAt(good, 16, 8, areaEnd);
    const std::size_t sectorChunk = ChunkAt(good, 24, 8, areaEnd);
    const std::size_t questChunk = ChunkAt(good, 27, 8, areaEnd);
    // secondLevel is the second region's level offset word; the word after it is raised by one
    // below to make the block run a byte past the file.
    const std::size_t secondLevel = secondName + 4 + GetWord(good, secondName);
    const struct {
        const char* what;
        std::string file;
        const char* logged;
    } damages[] = {
        {"two region records of which the second ends early",
         [&] { std::string f = good; PutWord(f, secondName, GetWord(f, secondName) + 20); return f; }(),
         "Map chunk 1 (regions): the records of its 2 regions end early"},
        {"one region fewer than the chunk holds", [&] { std::string f = good; PutWord(f, regionChunk + 8, 1); return f; }(),
         "Map chunk 1 (regions) holds"},
        {"level data past the end of the file",
         [&] { std::string f = good; PutWord(f, secondLevel + 4, GetWord(f, secondLevel + 4) + 1); return f; }(),
         "Map chunk 1 (regions): the level data of region levels/m/b.lvl lies outside the file"},
        {"level data inside the chunk area", [&] { std::string f = good; PutWord(f, secondLevel, 8); return f; }(),
         "lies outside the file"},
        {"a chunk past the chunk area", [&] { std::string f = good; PutWord(f, spawnChunk + 4, 0x1000); return f; }(),
         "Map chunk 16 of 4096 bytes runs past the end of the chunk area"},
        {"a spawn point more than the chunk holds", [&] { std::string f = good; PutWord(f, spawnChunk + 8, 2); return f; }(),
         "Map chunk 16 (spawn points)"},
        {"sector data that cannot be read", [&] { std::string f = good; PutWord(f, sectorChunk + 8 + 12, 0x7FFFFFFF); return f; }(),
         "Map chunk 24 (sector data) is damaged"},
        {"a quest file the chunk does not hold", [&] { std::string f = good; PutWord(f, questChunk + 8, 1); return f; }(),
         "Map chunk 27 (quest files)"},
    };
    // Each damage must fail, keep nothing, and log both its own message and the general one naming
    // the map.
    for (const auto& damage : damages) {
        engine.ClearMessages();
        EXPECT_FALSE(load(damage.file)) << damage.what;
        expectNothingKept(damage.what);
        EXPECT_TRUE(engine.Logged(damage.logged)) << damage.what;
        EXPECT_TRUE(engine.Logged("Couldn't load map worlds/damaged.map")) << damage.what;
    }
    // A chunk area whose last bytes are a fragment of a chunk header: the area grows by five
    // bytes, and the level data after it moves along.
    std::string fragment = good;
    // Insertion at areaEnd leaves every earlier offset unchanged, so the positions found in good
    // still hold. The area length and both level offsets grow by the five bytes.
    fragment.insert(areaEnd, "12345");
    PutWord(fragment, 4, GetWord(good, 4) + 5);
    for (const std::size_t field : {firstName + 4 + GetWord(good, firstName), secondLevel})
        PutWord(fragment, field, GetWord(fragment, field) + 5);
    engine.ClearMessages();
    EXPECT_FALSE(load(fragment));
    expectNothingKept("a trailing fragment");
    EXPECT_TRUE(engine.Logged("The map's chunk area ends inside a chunk header (5 bytes)"));

    // A good map loading afterwards shows that the failures left no state behind.
    ASSERT_TRUE(load(good)) << "a good map loads after the damaged ones";
    EXPECT_EQ(world.GetNumRegions(), 2);
}

// A host handler of one map chunk id that records the first word it reads.
class CountingChunk : public MapChunkCallback {
public:
    // Registers for chunk id 33. seen_ points at the test's local variable, which must outlive the
    // load.
    explicit CountingChunk(std::uint32_t* seen) : MapChunkCallback(33), seen_(seen) {}
    void HandleChunk(BinaryReader& reader) override { *seen_ = reader.ReadUInt32(); }

private:
    std::uint32_t* seen_;
};

TEST_F(WorldFiles, AMapFileHoldsItsLevelsAndSpawnPoints)
{
    auto regions = WorldGenerator::TwoRegions("levels/m", TestSupport::WorldRecords::kRock, 4);
    std::string map = WorldGenerator::MapFile(regions, {5, 6, 7});
    // A host chunk and an unknown one go into the chunk area before the regions.
    BinaryWriter extra;
    extra.WriteUInt32(33);
    extra.WriteUInt32(8);
    extra.WriteUInt32(4242);
    extra.WriteUInt32(1);
    extra.WriteUInt32(34);
    extra.WriteUInt32(0);
    const std::string extraBytes = Bytes(extra);
    // The area length grows by the extra bytes, which go in at 8 so that they come first in the
    // chunk area.
    std::uint32_t length;
    std::memcpy(&length, map.data() + 4, 4);
    length += static_cast<std::uint32_t>(extraBytes.size());
    map.replace(4, 4, reinterpret_cast<const char*>(&length), 4);
    map.insert(8, extraBytes);
    std::uint32_t seen = 0;
    ASSERT_TRUE(world.InstallMapChunkCallback(new CountingChunk(&seen)));

    // The level offsets in the region chunk move by the inserted bytes.
    std::size_t at = 8 + extraBytes.size() + 8 + 4; // region chunk payload, after the count
    // For each region the 52 bytes of box, offset and id and then the name are skipped. The level
    // offset word is moved by the inserted size, and the offset and the word after it are stepped
    // past.
    for (int r = 0; r < 2; ++r) {
        at += 36 + 16; // box, offset, id
        std::uint32_t nameLength;
        std::memcpy(&nameLength, map.data() + at, 4);
        at += 4 + nameLength;
        std::uint32_t offset;
        std::memcpy(&offset, map.data() + at, 4);
        offset += static_cast<std::uint32_t>(extraBytes.size());
        map.replace(at, 4, reinterpret_cast<const char*>(&offset), 4);
        at += 8;
    }
    data.folder.Write("worlds/m.map", map);

    // With true, the loaded world must also have built its connectivity.
    ASSERT_TRUE(world.Load("worlds/m.map", true));
    EXPECT_TRUE(world.RegionsLoaded());
    EXPECT_EQ(seen, 4242u) << "the handler sees its chunk's first byte";
    ASSERT_EQ(world.GetNumRegions(), 2);
    EXPECT_TRUE(world.IsConnectivityBuilt());
    EXPECT_TRUE(world.GetRegion(0)->IsNeighbor(world.GetRegion(1)));
    EXPECT_EQ(world.GetNumPlayerSpawnPoints(), 1u);
    EXPECT_EQ(world.GetPlayerSpawnPoint(7).GetOrigin(), WorldVec3(world.GetRegion(0), {5, 6, 7}));

    // Each region reads its level from its block of the open map file.
    Level* level = world.GuaranteedGetRegionLevel(1);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetNumEntities(), 4u);
    EXPECT_TRUE(world.GetRegion(1)->IsLevelLoaded());
    // While the file is locked, a second lock is refused and returns null; after the unlock and
    // Unload the map file is closed, so a lock gives null again.
    File* mapFile = world.LockMapFile();
    ASSERT_NE(mapFile, nullptr);
    EXPECT_EQ(world.LockMapFile(), nullptr) << "one reader at a time, and nothing held by the refusal";
    world.UnlockMapFile();
    world.Unload();
    EXPECT_EQ(world.LockMapFile(), nullptr) << "closed with the world";
}

} // namespace
} // namespace GAME
