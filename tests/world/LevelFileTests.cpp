/*
 * Checks how a level is saved to and read from its file: entities, terrain and sector layers,
 * older versions, damaged or cut bytes, chunks the level keeps without reading, and saved state. A
 * file is a 4-byte header ("LVL" and a version byte) followed by chunks, each an id word and a
 * size word before its payload; FindChunk and the byte edits in the tests walk that layout.
 * LevelBytes builds such files by hand, and Contents turns a level into a sorted list of Placed
 * values, so two levels compare as multisets whatever order their entities come in. LevelTest
 * gives each test a world with one region at the origin, and tears down the object, id and path
 * singletons afterwards.
 */
#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/pathing/PathFinder.h"
#include "terrain/Terrain.h"
#include "graphics/GraphicsEngineSettings.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/SectorLayers.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;

ObjectManager& Objects()
{
    return *ObjectManager::Get();
}

// Copies the writer's bytes into a string, so they can be compared, cut and edited like a file.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// What a level file says about one entity, for comparing levels as multisets.
struct Placed {
    std::string record;
    Coords coords;
    // id is filled only when hasId is set, so every entity without an id carries the default id.
    bool hasId = false;
    UniqueId id;
    // data and health stay 0 for any entity that is not a WorldTestEntity.
    int data = 0;
    int health = 0;

    // Only part of each frame and id is compared: the origin, the x components of the x and z
    // axes, and id words 0 and 3. For the rotations about y used here, those two axis components
    // differ from one angle to the next.
    auto Key() const
    {
        return std::make_tuple(record, coords.origin.x, coords.origin.y, coords.origin.z, coords.xAxis.x,
                               coords.zAxis.x, hasId, id.GetWord(0), id.GetWord(3), data, health);
    }
    bool operator<(const Placed& o) const { return Key() < o.Key(); }
    bool operator==(const Placed& o) const { return Key() == o.Key(); }
};

// Sorting by Key makes the result independent of the order GetAllEntities returns, and lets tests
// index the list by position.
std::vector<Placed> Contents(const Level& level)
{
    std::vector<Entity*> entities;
    level.GetAllEntities(entities);
    std::vector<Placed> placed;
    for (Entity* e : entities) {
        auto* t = dynamic_cast<WorldTestEntity*>(e);
        Placed p{e->GetObjectName(), e->GetCoords().GetRegionCoords(), e->HasUniqueID(), {}, t ? t->data : 0,
                 t ? t->health : 0};
        if (p.hasId)
            p.id = e->GetUniqueID();
        placed.push_back(p);
    }
    std::sort(placed.begin(), placed.end());
    return placed;
}

// A level file written by hand: the header, then chunks.
class LevelBytes {
public:
    // The header is 4 bytes, "LVL" and the version byte, which is why every reader here seeks to 4
    // before the first chunk.
    explicit LevelBytes(int version)
    {
        writer_.WriteBytes("LVL", 3);
        writer_.WriteUInt8(static_cast<std::uint8_t>(version));
    }
    // Opens a chunk with the given id and hands back the writer for its payload; End closes it.
    BinaryWriter& Begin(std::uint32_t id)
    {
        writer_.BeginBlock(id);
        return writer_;
    }
    void End() { writer_.EndBlock(); }
    BinaryWriter& Raw() { return writer_; }
    std::string Get() const { return Bytes(writer_); }

private:
    BinaryWriter writer_;
};

class LevelTest : public ::testing::Test {
protected:
    // The region is named after the level path the tests save to, and sits at the origin.
    void SetUp() override
    {
        World& world = engine.MakeWorld();
        region = TestSupport::AddTestRegion(world, "levels/test.lvl", IntVec3());
    }
    void TearDown() override
    {
        // The world is unloaded and pending objects flushed before the object manager, the id map
        // and the path finder are destroyed.
        engine.GetWorld()->Unload();
        Objects().DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    // Each new level gets a 64 by 64 space; the level belongs to the region passed as of, or to
    // the fixture's region when none is given.
    std::unique_ptr<Level> NewLevel(Region* of = nullptr)
    {
        auto level = std::make_unique<Level>(of != nullptr ? of : region);
        level->NewSpace(Vec2(64, 64));
        return level;
    }

    WorldTestEntity* Make(const char* record)
    {
        auto* entity = Objects().CreateObjectFromFile<WorldTestEntity>(record);
        EXPECT_NE(entity, nullptr) << record;
        return entity;
    }

    // The entity is added through the level itself, not the world, at a plain translation.
    WorldTestEntity* Place(Level& level, const char* record, const Vec3& at)
    {
        WorldTestEntity* entity = Make(record);
        level.AddEntity(entity, Coords::Translation(at));
        return entity;
    }

    // The level is unloaded with false before it is freed; many tests then flush pending objects.
    static void Drop(std::unique_ptr<Level>& level)
    {
        level->Unload(false);
        level.reset();
    }

    TestEngine engine;
    // data is built from engine, so engine must be declared first.
    WorldTestData data{engine};
    Region* region = nullptr;
};

TEST_F(LevelTest, AFewHundredEntitiesRoundTripThroughTheLevelFile)
{
    auto level = NewLevel();
    // A fixed seed gives the same 300 positions on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    // kRock appears twice, so the five slots name four records, the count the name table must
    // show.
    const char* records[] = {kRock, kChest, kBig, kRock, kStays};
    for (int i = 0; i < 300; ++i) {
        WorldTestEntity* e = Make(records[i % 5]);
        // Each entity is turned 0.01 radians further about y, so no two frames are alike.
        const Coords frame = Coords::Rotation({0, 1, 0}, 0.01f * i) * Coords::Identity();
        level->AddEntity(e, Coords(frame.xAxis, frame.yAxis, frame.zAxis, {spread(random), spread(random), spread(random)}));
        // i = 0 gets both data 1 and an id; of the 300 entities, 100 get data and 75 get ids.
        if (i % 3 == 0)
            e->data = i + 1; // written to the entity-data chunk
        if (i % 4 == 0)
            e->EnsureUniqueID(true);
    }
    ASSERT_EQ(level->GetNumEntities(), 300u);
    const std::vector<Placed> before = Contents(*level);

    ASSERT_TRUE(level->Save("levels/test.lvl", false));
    const std::string file = TestSupport::TempFolder::Read(data.folder.File("levels/test.lvl"));
    // A floor on the size: more than 52 bytes for each of the 300 entities.
    ASSERT_GT(file.size(), 300u * 52);
    // The header ends in version byte 0x0D, that is 13, the newest version the older-versions test
    // reads.
    EXPECT_EQ(file.substr(0, 4), std::string("LVL\x0D", 4));

    // The record-name table lists each record once, in the order of first use.
    BinaryReader reader(file.data(), file.size());
    // Past the header come chunk 5's id and its size, then the count of names in its table.
    reader.Seek(4);
    EXPECT_EQ(reader.ReadUInt32(), 5u);
    reader.ReadUInt32();
    EXPECT_EQ(reader.ReadUInt32(), 4u) << "four distinct records";
    std::vector<Entity*> order;
    level->GetAllEntities(order);
    // First use is worked out from the order the level lists its entities; the table must follow
    // that order.
    std::vector<std::string> firstUse;
    for (Entity* e : order)
        if (std::find(firstUse.begin(), firstUse.end(), e->GetObjectName()) == firstUse.end())
            firstUse.push_back(e->GetObjectName());
    for (const std::string& expected : firstUse) {
        std::string name;
        reader.ReadString(name);
        EXPECT_EQ(name, expected);
    }
    Drop(level);

    // A new Level object for the same region reads the file back.
    auto loaded = std::make_unique<Level>(region);
    ASSERT_TRUE(loaded->Load("levels/test.lvl", false));
    EXPECT_TRUE(loaded->IsLoaded());
    EXPECT_EQ(loaded->GetNumEntities(), 300u);
    EXPECT_EQ(Contents(*loaded), before);
    std::vector<Entity*> entities;
    loaded->GetAllEntities(entities);
    for (Entity* e : entities) {
        EXPECT_EQ(e->GetRegion(), region);
        // Loading alone does not run the entities' added step; PostLoad does, once for each
        // entity.
        EXPECT_EQ(static_cast<WorldTestEntity*>(e)->added, 0) << "added to the level by the post-load only";
        if (e->HasUniqueID()) {
            // Entities with ids are registered in the id map as they load.
            EXPECT_EQ(UniqueIdMap::Get()->GetEntity(e->GetUniqueID()), e);
        }
    }
    EXPECT_TRUE(loaded->PostLoad(false));
    for (Entity* e : entities)
        EXPECT_EQ(static_cast<WorldTestEntity*>(e)->added, 1);

    // Updated and written again, the change is what comes back.
    static_cast<WorldTestEntity*>(entities[0])->data = 4242;
    loaded->MoveEntity(entities[1], Coords::Translation({1, 2, 3}));
    // The expected contents are taken after the changes and before the second save.
    const std::vector<Placed> updated = Contents(*loaded);
    ASSERT_TRUE(loaded->Save("levels/test.lvl", false));
    Drop(loaded);
    auto again = std::make_unique<Level>(region);
    ASSERT_TRUE(again->Load("levels/test.lvl", false));
    EXPECT_EQ(Contents(*again), updated);
    Drop(again);
}

TEST_F(LevelTest, WritesChunksInOrderAndOnlyEntitiesWithDataGetDataRecords)
{
    auto level = NewLevel();
    Place(*level, kRock, {1, 0, 1});
    // Only this rock has data, so chunk 20's 12 bytes hold a single record.
    Place(*level, kRock, {2, 0, 2})->data = 77;
    BinaryWriter writer;
    ASSERT_TRUE(level->SaveToBuffer(writer));
    const std::string bytes = Bytes(writer);

    std::vector<std::uint32_t> ids;
    BinaryReader reader(bytes.data(), bytes.size());
    reader.Seek(4);
    std::uint32_t dataSize = 0;
    // The walk reads each 8-byte header, id then size, and skips the payload; ending with nothing
    // left shows that the sizes add up to the whole file.
    while (reader.GetRemaining() >= 8) {
        const std::uint32_t id = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        ids.push_back(id);
        if (id == 20)
            dataSize = size;
        reader.Seek(reader.Tell() + size);
    }
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{5, 20, 6, 23})) << "no water and no path mesh here";
    EXPECT_EQ(dataSize, 12u) << "one record: index, size 4, the value";
    Drop(level);
}

// Version 10 files have neither the ground kind word nor per-entity id flags, 11 adds the kind
// word, and 12 and 13 carry both; each case builds such a file by hand and loads it.
TEST_F(LevelTest, OlderVersionsAreRead)
{
    struct Case {
        int version;
        bool kindWord;
        bool idFlag;
    } cases[] = {{10, false, false}, {11, true, false}, {12, true, true}, {13, true, true}};
    for (const Case& c : cases) {
        LevelBytes file(c.version);
        BinaryWriter& names = file.Begin(5);
        names.WriteUInt32(2);
        names.WriteString(kRock);
        names.WriteString(kBig);
        names.WriteUInt32(2);
        for (std::uint32_t i = 0; i < 2; ++i) {
            // Entity i uses name 1 - i, so the first entity is kBig at (1, 0, 5) and the second is
            // kRock at (2, 0, 5); only the second has an id, and only when flags are written.
            names.WriteUInt32(1 - i);
            names.WriteCoords(Coords::Translation({float(i) + 1, 0, 5}));
            if (c.idFlag) {
                names.WriteUInt32(i);
                if (i == 1)
                    names.WriteUniqueId(UniqueId(1, 2, 3, 4));
            }
        }
        file.End();
        BinaryWriter& ground = file.Begin(6);
        if (c.kindWord)
            ground.WriteUInt32(7); // a kind no ground has
        file.End();
        // An empty SectorLayers object is saved as chunk 23.
        SectorLayers().Save(file.Begin(23));
        file.End();
        const std::string bytes = file.Get();

        auto level = std::make_unique<Level>(region);
        ASSERT_TRUE(level->Load(bytes.data(), bytes.size(), false)) << "version " << c.version;
        const std::vector<Placed> placed = Contents(*level);
        ASSERT_EQ(placed.size(), 2u) << "version " << c.version;
        EXPECT_EQ(placed[0].record, kBig);
        EXPECT_EQ(placed[0].coords.origin, Vec3(1, 0, 5));
        EXPECT_EQ(placed[1].record, kRock);
        EXPECT_EQ(placed[1].hasId, c.idFlag);
        if (c.idFlag) {
            EXPECT_EQ(placed[1].id, UniqueId(1, 2, 3, 4));
        }
        Drop(level);
        // Pending objects and the id map are cleared, so each version starts with an empty id map.
        Objects().DestroyPendingObjects(UINT_MAX);
        UniqueIdMap::Destroy();
    }
}

TEST_F(LevelTest, BadHeadersFailAndUnusableRecordsAreSkipped)
{
    auto level = std::make_unique<Level>(region);
    // These are rejected: a wrong third letter; versions 9, 14 and 255, all outside the 10 to 13
    // read above; and a header of only two bytes. Each one leaves the level unloaded.
    for (const std::string& bad : {std::string("LVX\x0D", 4), std::string("LVL\x09", 4), std::string("LVL\x0E", 4),
                                   std::string("LVL\xFF", 4), std::string("LV")}) {
        EXPECT_FALSE(level->Load(bad.data(), bad.size(), false));
        EXPECT_FALSE(level->IsLoaded());
    }
    // A null buffer fails even with a non-zero size, as does a path with no file behind it.
    EXPECT_FALSE(level->Load(nullptr, 10, false));
    EXPECT_FALSE(level->Load("levels/missing.lvl", false));

    // A non-finite record is skipped with a message naming it; the next one still loads. A
    // name index outside the table makes nothing. A record of a class that is not an entity
    // makes nothing either.
    LevelBytes file(12);
    BinaryWriter& chunk = file.Begin(5);
    // Name 0 is the chest and name 1 a record whose class is not an entity. Four records follow,
    // each a name index, coords and an id flag of 0.
    chunk.WriteUInt32(2);
    chunk.WriteString(kChest);
    chunk.WriteString(kNotAnEntity);
    chunk.WriteUInt32(4);
    chunk.WriteUInt32(0);
    // Record 0 has a NaN y; record 1 is the chest at (3, 0, 3), the only one kept; record 2 names
    // index 9 of a two-name table; record 3 names the non-entity.
    chunk.WriteCoords(Coords::Translation({0, std::nanf(""), 0}));
    chunk.WriteUInt32(0);
    chunk.WriteUInt32(0);
    chunk.WriteCoords(Coords::Translation({3, 0, 3}));
    chunk.WriteUInt32(0);
    chunk.WriteUInt32(9);
    chunk.WriteCoords(Coords::Translation({4, 0, 4}));
    chunk.WriteUInt32(0);
    chunk.WriteUInt32(1);
    chunk.WriteCoords(Coords::Translation({5, 0, 5}));
    chunk.WriteUInt32(0);
    file.End();
    // Entity data for the skipped record (index 0) and for an index past the records is ignored;
    // the next one reaches index 1.
    BinaryWriter& extra = file.Begin(20);
    // Each data record is an entity index, the size 4 and a value: 11 for record 0, which was
    // skipped; 12 for record 1; and 13 for index 40, past the four records. Indices count the
    // records in the file, skipped ones included.
    extra.WriteUInt32(0);
    extra.WriteUInt32(4);
    extra.WriteUInt32(11);
    extra.WriteUInt32(1);
    extra.WriteUInt32(4);
    extra.WriteUInt32(12);
    extra.WriteUInt32(40);
    extra.WriteUInt32(4);
    extra.WriteUInt32(13);
    file.End();
    // An empty ground chunk closes the file; no sector-layer chunk is written, and the load still
    // succeeds.
    file.Begin(6);
    file.End();
    const std::string bytes = file.Get();

    engine.ClearMessages();
    ASSERT_TRUE(level->Load(bytes.data(), bytes.size(), false));
    const std::vector<Placed> placed = Contents(*level);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].coords.origin, Vec3(3, 0, 3));
    EXPECT_EQ(placed[0].data, 12);
    EXPECT_TRUE(engine.Logged("Entity 'records/test/chest.dbr' has non-finite coords, skipping"));
    Drop(level);
}

// The chunks of a level file by id, for damaging one of them.
struct ChunkSpan {
    // The payload starts 8 bytes after header and runs for size bytes.
    std::size_t header = 0; // where its id word lies
    std::size_t size = 0;
};

// Returns the first chunk with the id; when there is none, it records a test failure and returns
// zeros.
ChunkSpan FindChunk(const std::string& file, std::uint32_t id)
{
    BinaryReader reader(file.data(), file.size());
    reader.Seek(4);
    while (reader.GetRemaining() >= 8) {
        const std::size_t header = reader.Tell();
        const std::uint32_t at = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        if (at == id)
            return {header, size};
        reader.Seek(reader.Tell() + size);
    }
    ADD_FAILURE() << "no chunk " << id;
    return {};
}

void PutWord(std::string& file, std::size_t at, std::uint32_t value)
{
    // Words are copied in host byte order.
    std::memcpy(file.data() + at, &value, 4);
}

std::uint32_t GetWord(const std::string& file, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}

// The offset of the entity count in chunk 5, past its record-name table.
std::size_t EntityCountAt(const std::string& file)
{
    // Each table entry is a 4-byte length followed by that many bytes. For example, two names of
    // 20 and 23 bytes put the count 8 + 4 + 24 + 27 = 63 bytes past the chunk's header.
    std::size_t at = FindChunk(file, 5).header + 8;
    const std::uint32_t names = GetWord(file, at);
    at += 4;
    for (std::uint32_t i = 0; i < names; ++i)
        at += 4 + GetWord(file, at);
    return at;
}

TEST_F(LevelTest, TruncatedAndDamagedFilesNeverCrash)
{
    auto source = NewLevel();
    for (int i = 0; i < 6; ++i) {
        // Odd i gives rocks and even i chests, each with data i + 1 and an id, so the file has
        // entity data for all six.
        WorldTestEntity* e = Place(*source, i % 2 ? kRock : kChest, {float(i), 0, float(i)});
        e->data = i + 1;
        e->EnsureUniqueID(false);
    }
    auto terrain = std::make_unique<Terrain>(region);
    terrain->New(8, 8);
    // Heights of x + z over the 9 by 9 samples of an 8 by 8 terrain give known values to check
    // after loading.
    for (unsigned z = 0; z <= 8; ++z)
        for (unsigned x = 0; x <= 8; ++x)
            terrain->SetBaseHeight(x, z, float(x + z));
    source->SetTerrain(std::move(terrain));
    source->GetSectorLayers().Initialize(4, 3);
    BinaryWriter writer;
    ASSERT_TRUE(source->SaveToBuffer(writer));
    const std::string good = Bytes(writer);
    Drop(source);
    Objects().DestroyPendingObjects(UINT_MAX);
    // The object count once the source is gone; every failed load must leave exactly this many.
    const unsigned int objects = Objects().GetNumObjects();

    {
        Level whole(region);
        ASSERT_TRUE(whole.Load(good.data(), good.size(), false));
        EXPECT_EQ(whole.GetNumEntities(), 6u);
        ASSERT_NE(whole.GetTerrain(), nullptr);
        // Worked: the sample at (3, 2) was set to 3 + 2 = 5.
        EXPECT_FLOAT_EQ(whole.GetGroundHeight(3, 2), 5.0f);
        whole.Unload(false);
        Objects().DestroyPendingObjects(UINT_MAX);
    }

    // A failed load keeps nothing, makes no entity, and its log line says which chunk and why.
    const auto expectNothingKept = [&](Level& level, const std::string& what) {
        EXPECT_FALSE(level.IsLoaded()) << what;
        EXPECT_EQ(level.GetNumEntities(), 0u) << what;
        EXPECT_EQ(level.GetTerrain(), nullptr) << what;
        EXPECT_FALSE(level.GetSectorLayers().IsInitialized()) << what;
        EXPECT_EQ(Objects().GetNumObjects(), objects) << what;
    };

    // Cut anywhere, the file does not load.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        engine.ClearMessages();
        Level level(region);
        const std::string what = "cut at " + std::to_string(cut) + " of " + std::to_string(good.size());
        EXPECT_FALSE(level.Load(good.data(), cut, false)) << what;
        expectNothingKept(level, what);
        EXPECT_TRUE(engine.Logged(cut < 4 ? "Not a level file" : "chunk")) << what;
    }

    const std::size_t entities = FindChunk(good, 5).header;
    const std::size_t data = FindChunk(good, 20).header;
    const ChunkSpan ground = FindChunk(good, 6);
    const std::size_t count = EntityCountAt(good);
    struct Damage {
        const char* what;
        std::string file;
        const char* logged;
    };
    // Erasing the 8-byte header and the payload drops chunk 6 whole.
    std::string withoutGround = good;
    withoutGround.erase(ground.header, 8 + ground.size);
    // The file is cut at chunk 6 and ends with a new chunk 6 header claiming 2 bytes, followed by
    // those 2 bytes, which is too few for a 4-byte kind word.
    std::string shortKind = good.substr(0, ground.header);
    shortKind += std::string("\x06\0\0\0\x02\0\0\0\0\0", 10);
    // Offsets: entities + 4 is chunk 5's size word and entities + 8 its name count; count is the
    // entity count; data + 12 is the size word of the first entity-data record; ground.header + 12
    // is the first word after the kind, a sample count of 9 turned into 10. 0xFFFFFFF0 is the
    // 4294967280 the log prints, and with 5 entities the 72 bytes left over are the sixth entity's
    // record.
    const Damage damages[] = {
        {"chunk 5 size 0xFFFFFFF0", [&] { std::string f = good; PutWord(f, entities + 4, 0xFFFFFFF0u); return f; }(),
         "Level chunk 5 (entities) of 4294967280 bytes runs past the end of the file"},
        {"name-table count 0x7FFFFFFF", [&] { std::string f = good; PutWord(f, entities + 8, 0x7FFFFFFFu); return f; }(),
         "Level chunk 5 (entities): the record-name table is damaged"},
        {"one entity more than the chunk holds", [&] { std::string f = good; PutWord(f, count, 7); return f; }(),
         "Level chunk 5 (entities): the records of its 7 entities end early"},
        {"one entity fewer than the chunk holds", [&] { std::string f = good; PutWord(f, count, 5); return f; }(),
         "Level chunk 5 (entities) holds 72 bytes past its 5 entities"},
        {"an entity-data record past its chunk", [&] { std::string f = good; PutWord(f, data + 12, 0xFFFFu); return f; }(),
         "Level chunk 20 (entity data): the record of entity 0 runs past the chunk"},
        {"terrain of 10 by 9 samples", [&] { std::string f = good; PutWord(f, ground.header + 12, 10); return f; }(),
         "Level chunk 6 (ground): the terrain could not be loaded"},
        {"a ground kind of two bytes", shortKind, "Level chunk 6 (ground) of 2 bytes is too short for its kind"},
        {"no ground chunk", withoutGround, "The level file has no chunk 6 (ground)"},
        {"no sector layers", good.substr(0, FindChunk(good, 23).header), "The level file has no chunk 23 (sector layers)"},
        {"five bytes after the last chunk", good + std::string(5, '\x17'), "The level file ends inside a chunk header"},
    };
    // Each damaged file must fail, keep nothing and log its own message.
    for (const Damage& damage : damages) {
        engine.ClearMessages();
        Level level(region);
        EXPECT_FALSE(level.Load(damage.file.data(), damage.file.size(), false)) << damage.what;
        expectNothingKept(level, damage.what);
        EXPECT_TRUE(engine.Logged(damage.logged)) << damage.what;
    }

    // Bytes flipped at random: a level that loads is a whole one, one that does not keeps nothing.
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round) {
        std::string damaged = good;
        for (int flips = 0; flips < 4; ++flips)
            damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
        Level level(region);
        const std::string what = "round " + std::to_string(round);
        // A load that succeeds is unloaded and flushed, so the object count checked after later
        // failures still holds.
        if (level.Load(damaged.data(), damaged.size(), false)) {
            EXPECT_LE(level.GetNumEntities(), 6u) << what;
            level.Unload(false);
            Objects().DestroyPendingObjects(UINT_MAX);
        } else {
            expectNothingKept(level, what);
        }
    }
}

TEST_F(LevelTest, ChunksTheLevelDoesNotReadGoBackByteForByte)
{
    auto source = NewLevel();
    Place(*source, kRock, {1, 0, 2})->data = 5;
    Place(*source, kChest, {-3, 0, 4})->EnsureUniqueID(false);
    source->GetSectorLayers().Initialize(4, 3);
    BinaryWriter first;
    ASSERT_TRUE(source->SaveToBuffer(first));
    Drop(source);

    // The impassable cells (3) and chunks of a kind no level reads (77), before the sector layers.
    const std::string written = Bytes(first);
    // The extra chunks go just before chunk 23, the sector layers, which stays last.
    const std::size_t layersAt = FindChunk(written, 23).header;
    std::string file = written.substr(0, layersAt);
    const std::size_t unread = file.size();
    // Chunk 77 appears twice, once with text and once empty, around chunk 3. The level must write
    // all three back unchanged.
    for (const auto& [id, payload] : {std::pair<std::uint32_t, std::string>{77, "newer chunk"},
                                      std::pair<std::uint32_t, std::string>{3, std::string("\1\0\1\1\0\0\1\0", 8)},
                                      std::pair<std::uint32_t, std::string>{77, ""}}) {
        BinaryWriter chunk;
        chunk.BeginBlock(id);
        chunk.WriteBytes(payload.data(), payload.size());
        chunk.EndBlock();
        file += Bytes(chunk);
    }
    // keptBytes is the size of the three inserted chunks, headers included.
    const std::size_t keptBytes = file.size() - unread;
    file += written.substr(layersAt);
    // The entity tree of a loaded level decides the order of the records: the file to compare
    // with is one such a level wrote.
    auto loaded = std::make_unique<Level>(region);
    ASSERT_TRUE(loaded->Load(file.data(), file.size(), false));
    BinaryWriter again;
    ASSERT_TRUE(loaded->SaveToBuffer(again));
    const std::string once = Bytes(again);
    // layers is the size of chunk 23 with its header, so the kept bytes start layers + keptBytes
    // from the end of the new save.
    const std::size_t layers = written.size() - layersAt;
    ASSERT_GE(once.size(), keptBytes + layers);
    EXPECT_EQ(once.substr(once.size() - layers - keptBytes, keptBytes), file.substr(unread, keptBytes))
        << "the kept chunks, in file order, before the sector layers";
    Drop(loaded);

    // A level loaded from that output and saved again must reproduce it byte for byte.
    ASSERT_TRUE(data.folder.Write("levels/kept.lvl", once).size() > 0);
    auto reloaded = std::make_unique<Level>(region);
    ASSERT_TRUE(reloaded->Load("levels/kept.lvl", false));
    ASSERT_TRUE(reloaded->Save("levels/kept.lvl", false));
    EXPECT_EQ(TestSupport::TempFolder::Read(data.folder.File("levels/kept.lvl")), once);
    Drop(reloaded);
}

// A path mesh that does not load is kept and written back in its place, once: a level saved and
// loaded again and again keeps its size and bytes. (Here no path-finding library is loaded, so
// no mesh loads; a mesh that names a region the world lacks is kept the same way.)
TEST_F(LevelTest, APathMeshThatDoesNotLoadIsWrittenBackOnceAtEverySave)
{
    auto source = NewLevel();
    Place(*source, kRock, {1, 0, 2});
    source->GetSectorLayers().Initialize(4, 3);
    BinaryWriter first;
    ASSERT_TRUE(source->SaveToBuffer(first));
    Drop(source);
    const std::string written = Bytes(first);
    const std::size_t layersAt = FindChunk(written, 23).header;

    const struct {
        const char* what;
        std::string payload;
    } meshes[] = {
        {"not a mesh", "not a path mesh at all"},
        {"a mesh header and nothing the library could read", std::string("PTH\x04\0\0\0\0\0\0\0\0", 12)},
        {"an empty chunk", ""},
    };
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.what);
        // Where the writer puts chunk 10: after the ground, before the sector layers.
        BinaryWriter chunk;
        chunk.BeginBlock(10);
        chunk.WriteBytes(mesh.payload.data(), mesh.payload.size());
        chunk.EndBlock();
        const std::string file = written.substr(0, layersAt) + Bytes(chunk) + written.substr(layersAt);
        std::string current = file;
        // Each of ten rounds of load and save must give back the very file it read, so the
        // unloaded mesh chunk is neither dropped nor doubled.
        for (int round = 0; round < 10; ++round) {
            auto level = std::make_unique<Level>(region);
            ASSERT_TRUE(level->Load(current.data(), current.size(), false)) << round;
            EXPECT_FALSE(level->GetPathMesh().HasMesh());
            BinaryWriter again;
            ASSERT_TRUE(level->SaveToBuffer(again)) << round;
            Drop(level);
            ASSERT_EQ(Bytes(again).size(), file.size()) << "round " << round;
            ASSERT_EQ(Bytes(again), file) << "round " << round;
            current = Bytes(again);
        }
    }
}

TEST_F(LevelTest, SavedStateRoundTripsAndAFailedRecordSkipsOnlyItself)
{
    auto level = NewLevel();
    // The first chest has health and an id, the rock keeps no state, and the second chest has only
    // health.
    WorldTestEntity* chest = Place(*level, kChest, {1, 2, 3});
    chest->health = 31;
    chest->EnsureUniqueID(true);
    const UniqueId chestId = chest->GetUniqueID();
    Place(*level, kRock, {4, 0, 4}); // keeps no state
    Place(*level, kChest, {5, 0, 5})->health = 7;

    BinaryWriter state;
    // Without a writer, SaveState fails.
    EXPECT_FALSE(level->SaveState(nullptr));
    ASSERT_TRUE(level->SaveState(&state));
    Drop(level);
    Objects().DestroyPendingObjects(UINT_MAX);

    auto restored = NewLevel();
    // Only the two chests come back; sorted by origin, the one at (1, 2, 3) comes before the one
    // at (5, 0, 5).
    ASSERT_TRUE(restored->RestoreState(state.GetBuffer(), state.GetSize()));
    const std::vector<Placed> placed = Contents(*restored);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].coords.origin, Vec3(1, 2, 3));
    EXPECT_EQ(placed[0].health, 31);
    EXPECT_EQ(placed[0].id, chestId);
    EXPECT_EQ(placed[1].health, 7);
    std::vector<Entity*> entities;
    restored->GetAllEntities(entities);
    for (Entity* e : entities)
        EXPECT_TRUE(e->IsRestored());
    Drop(restored);

    // An empty state is one chunk of size 0 and restores nothing.
    auto empty = NewLevel();
    BinaryWriter nothing;
    ASSERT_TRUE(empty->SaveState(&nothing));
    EXPECT_EQ(Bytes(nothing), std::string("\x05\0\0\0\0\0\0\0", 8));
    EXPECT_TRUE(empty->RestoreState(nothing.GetBuffer(), nothing.GetSize()));
    EXPECT_EQ(empty->GetNumEntities(), 0u);

    // A record whose entity cannot be made is skipped and logged; the records after it come back.
    BinaryWriter broken;
    broken.BeginBlock(5);
    for (const char* record : {kChest, "records/test/gone.dbr", kChest}) {
        // Each record is a name, a zero word, coords, a zero word, 12, then three words (no id,
        // visible, 55); the 12 equals the byte size of those three words.
        broken.WriteString(record);
        broken.WriteUInt32(0);
        broken.WriteCoords(Coords::Translation({9, 9, 9}));
        broken.WriteUInt32(0);
        broken.WriteUInt32(12);
        broken.WriteUInt32(0); // no id
        broken.WriteUInt32(1); // visible
        broken.WriteUInt32(55);
    }
    broken.EndBlock();
    engine.ClearMessages();
    // The middle record's name makes no entity, so it is skipped and logged. The chests on either
    // side come back, yet RestoreState still reports failure.
    EXPECT_FALSE(empty->RestoreState(broken.GetBuffer(), broken.GetSize())) << "not everything came back";
    EXPECT_TRUE(engine.Logged("Failed to create entity 'records/test/gone.dbr' while restoring level state"));
    const std::vector<Placed> survivors = Contents(*empty);
    ASSERT_EQ(survivors.size(), 2u);
    EXPECT_EQ(survivors[1].health, 55);

    // Dropping the last 5 bytes cuts into the last record, so the restore fails.
    const std::string cut = Bytes(broken).substr(0, broken.GetSize() - 5);
    EXPECT_FALSE(empty->RestoreState(cut.data(), cut.size()));
    Drop(empty);
}

TEST_F(LevelTest, StateSurvivesAnUnloadAndReloadOfTheLevelFile)
{
    // The level file holds a chest; play changes it and places a second; both come back from
    // the saved state, and the file's copy of the chest is not loaded twice.
    auto level = NewLevel();
    Place(*level, kChest, {10, 0, 10});
    Place(*level, kRock, {20, 0, 20});
    ASSERT_TRUE(level->Save("levels/test.lvl", false));
    Drop(level);

    auto playing = std::make_unique<Level>(region);
    ASSERT_TRUE(playing->Load("levels/test.lvl", false));
    playing->PostLoad(false);
    std::vector<Entity*> entities;
    playing->GetAllEntities(entities);
    for (Entity* e : entities) {
        auto* t = static_cast<WorldTestEntity*>(e);
        // Only entities that save state, here the chest, are changed and moved.
        if (t->saveState) {
            t->health = 12;
            playing->MoveEntity(t, Coords::Translation({11, 0, 12}));
        }
    }
    Place(*playing, kChest, {30, 0, 30})->health = 99;
    BinaryWriter state;
    ASSERT_TRUE(playing->SaveState(&state));
    Drop(playing);
    Objects().DestroyPendingObjects(UINT_MAX);

    auto reloaded = std::make_unique<Level>(region);
    // With restoring set, the file's chest is left for the saved state to supply; the three
    // results below show that it comes back once.
    ASSERT_TRUE(reloaded->Load("levels/test.lvl", true));
    ASSERT_TRUE(reloaded->RestoreState(state.GetBuffer(), state.GetSize()));
    reloaded->PostLoad(false);
    // Sorted order: the moved chest at x 11, the new chest at x 30, then the rock.
    const std::vector<Placed> placed = Contents(*reloaded);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].record, kChest);
    EXPECT_EQ(placed[0].coords.origin, Vec3(11, 0, 12));
    EXPECT_EQ(placed[0].health, 12);
    EXPECT_EQ(placed[1].coords.origin, Vec3(30, 0, 30));
    EXPECT_EQ(placed[1].health, 99);
    EXPECT_EQ(placed[2].record, kRock);
    Drop(reloaded);
}

TEST_F(LevelTest, StateGoesIntoTheLiveEntityOrElseIntoANewOne)
{
    auto level = NewLevel();
    WorldTestEntity* player = Place(*level, kPlayer, {1, 0, 1});
    player->health = 64;
    BinaryWriter state;
    ASSERT_TRUE(level->SaveState(&state));

    // The live player was taken elsewhere; its saved state goes into it when the level is
    // finished on the main thread.
    level->RemoveEntity(player);
    Drop(level);
    // The level no longer holds the player, so this write shows whether restoring reaches the live
    // object.
    player->health = 1;
    auto back = NewLevel();
    ASSERT_TRUE(back->RestoreState(state.GetBuffer(), state.GetSize()));
    EXPECT_EQ(back->GetNumEntities(), 0u) << "the new copy is destroyed";
    EXPECT_EQ(player->health, 1) << "not yet: the load runs off the main thread";
    // PostLoad, run on the main thread, puts the saved health, region and place into the live
    // player and adds it to the level.
    back->PostLoad(false);
    EXPECT_EQ(player->health, 64);
    EXPECT_EQ(player->GetRegion(), region);
    EXPECT_EQ(player->GetCoords().GetOrigin().GetRegionPosition(), Vec3(1, 0, 1));
    EXPECT_EQ(back->GetNumEntities(), 1u);
    Drop(back);
    Objects().DestroyPendingObjects(UINT_MAX);

    // Without a live player the restored one takes its place.
    auto fresh = NewLevel();
    // The same state now yields a player of its own, with the saved health.
    ASSERT_TRUE(fresh->RestoreState(state.GetBuffer(), state.GetSize()));
    const std::vector<Placed> placed = Contents(*fresh);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].health, 64);
    Drop(fresh);
}

class RoleEngine : public TestEngine {
public:
    // Set per case, so the engine reports editor mode or not.
    bool editor = false;
    bool IsEditorMode() const override { return editor; }
};

TEST(LevelRoles, TheLoadKeepsOrDropsEntitiesByRoleAndSavedState)
{
    RoleEngine engine;
    TestSupport::TempFolder folder;
    // The engine starts on a file system that reads the temp folder holding the test database; the
    // log goes there too.
    folder.Write("database.arz", WorldTestData::BuildDatabase());
    FileSystem files;
    ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
    GraphicsEngineSettings settings;
    settings.width = 64;
    settings.height = 64;
    engine.SetLogPath(folder.File("log.html"));
    engine.Initialize(nullptr, settings, false, false, &files);
    Region* region = TestSupport::AddTestRegion(engine.MakeWorld(), "levels/roles.lvl", IntVec3());

    // A version 13 level of four records, one of each kind, at x 0 to 3 and none with an id,
    // followed by empty ground and sector layers.
    LevelBytes file(13);
    BinaryWriter& chunk = file.Begin(5);
    const char* records[] = {kRock, kChest, kMonster, kSpawnedChest};
    chunk.WriteUInt32(4);
    for (const char* record : records)
        chunk.WriteString(record);
    chunk.WriteUInt32(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        chunk.WriteUInt32(i);
        chunk.WriteCoords(Coords::Translation({float(i), 0, 0}));
        chunk.WriteUInt32(0);
    }
    file.End();
    file.Begin(6);
    file.End();
    SectorLayers().Save(file.Begin(23));
    file.End();
    const std::string bytes = file.Get();

    // A stub or a server keeps all four records when not restoring and drops the chest and the
    // spawned chest when restoring; in editor mode a stub keeps them, a server does not. A client
    // always keeps only the rock and the chest.
    enum Role { STUB, CLIENT, SERVER };
    struct Case {
        Role role;
        bool restoring;
        bool editor;
        std::vector<std::string> kept;
    } cases[] = {
        {STUB, false, false, {kRock, kChest, kMonster, kSpawnedChest}},
        {STUB, true, false, {kRock, kMonster}},
        {STUB, true, true, {kRock, kChest, kMonster, kSpawnedChest}},
        {CLIENT, false, false, {kRock, kChest}},
        {CLIENT, true, false, {kRock, kChest}},
        {CLIENT, true, true, {kRock, kChest}},
        {SERVER, false, false, {kRock, kChest, kMonster, kSpawnedChest}},
        {SERVER, true, false, {kRock, kMonster}},
        {SERVER, true, true, {kRock, kMonster}},
    };
    for (const Case& c : cases) {
        if (c.role == CLIENT)
            engine.SetAsNetworkClient();
        else if (c.role == SERVER)
            engine.SetAsNetworkServer();
        else
            engine.SetAsNetworkStub();
        engine.editor = c.editor;
        Level level(region);
        // The third argument says whether the load restores; the kept records are compared in
        // sorted order.
        ASSERT_TRUE(level.Load(bytes.data(), bytes.size(), c.restoring));
        std::vector<std::string> kept;
        for (const Placed& p : Contents(level))
            kept.push_back(p.record);
        std::vector<std::string> expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected) << "role " << c.role << " restoring " << c.restoring << " editor " << c.editor;
        level.Unload(false);
    }
    // The role goes back to stub before shutdown.
    engine.SetAsNetworkStub();
    engine.Shutdown();
}

} // namespace
} // namespace GAME
