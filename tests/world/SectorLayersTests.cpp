// Sector layers: mappings made, reused and dropped with their cells once their records are gone,
// look-ups at and beyond the grid's edge, painting, the full layer, and the level file's stream:
// its byte order and damaged streams that leave the layers as they were.
#include "world/sectors/SectorLayers.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "world/sectors/SectorDataManager.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

std::string Saved(const SectorLayers& layers)
{
    BinaryWriter writer;
    layers.Save(writer);
    return Bytes(writer);
}

bool LoadBytes(SectorLayers& layers, const std::string& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    return layers.Load(reader);
}

// The ids of `count` new records of a kind.
std::vector<UniqueId> NewRecords(SectorDataManager& records, SectorKind kind, unsigned int count)
{
    std::vector<UniqueId> ids;
    for (unsigned int i = 0; i < count; ++i) {
        records.NewSectorData(kind);
        ids.push_back(records.GetSectorData(kind, records.GetNumSectorData(kind) - 1)->GetId());
    }
    return ids;
}

void Paint(SectorLayers& layers, int layer, const UniqueId& id, std::vector<std::pair<int, int>> cells)
{
    ASSERT_TRUE(layers.PrimeForEdit(layer, id));
    for (const auto& [x, z] : cells)
        layers.Edit(x, z, true);
}

TEST(SectorLayersTest, AMappingOfADeletedRecordGoesWithItsCellsAndItsValueIsReused)
{
    SectorDataManager records;
    const std::vector<UniqueId> names = NewRecords(records, SECTOR_NAME, 3);
    const UniqueId fog = NewRecords(records, SECTOR_FOG, 1)[0];
    SectorLayers layers;
    layers.Initialize(6, 4);

    Paint(layers, SECTOR_NAME, names[0], {{0, 0}, {5, 3}, {2, 1}});
    Paint(layers, SECTOR_NAME, names[1], {{1, 0}, {4, 3}});
    Paint(layers, SECTOR_FOG, fog, {{0, 0}});
    // A name record's id painted in the ambient layer names no ambient record.
    Paint(layers, SECTOR_AMBIENT, names[1], {{3, 3}});
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 5, 3), 1);
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 4, 3), 2);
    ASSERT_EQ(layers.GetMappings(SECTOR_NAME).size(), 2u);
    EXPECT_EQ(layers.GetTargetId(SECTOR_NAME, 2, 1), names[0]);

    records.DeleteSectorData(SECTOR_NAME, 0);
    layers.ValidateMapping(records);
    for (const auto& [x, z] : std::vector<std::pair<int, int>>{{0, 0}, {5, 3}, {2, 1}})
        EXPECT_EQ(layers.GetValue(SECTOR_NAME, x, z), 0) << x << ", " << z;
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 1, 0), 2);
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 4, 3), 2);
    ASSERT_EQ(layers.GetMappings(SECTOR_NAME).size(), 1u);
    EXPECT_EQ(layers.GetMappings(SECTOR_NAME)[0].value, 2);
    EXPECT_EQ(layers.GetMappings(SECTOR_NAME)[0].id, names[1]);
    EXPECT_EQ(layers.GetValue(SECTOR_FOG, 0, 0), 1) << "another layer's valid mapping stays";
    EXPECT_EQ(layers.GetValue(SECTOR_AMBIENT, 3, 3), 0) << "validated against the layer's own kind";
    EXPECT_TRUE(layers.GetMappings(SECTOR_AMBIENT).empty());

    // The freed value is taken again by the next new id; a known id keeps its value.
    Paint(layers, SECTOR_NAME, names[2], {{5, 0}});
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 5, 0), 1);
    Paint(layers, SECTOR_NAME, names[1], {{5, 1}});
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 5, 1), 2);
    EXPECT_EQ(layers.GetMappings(SECTOR_NAME).size(), 2u);
}

TEST(SectorLayersTest, LookUpsPaintingAndFilling)
{
    SectorDataManager records;
    const std::vector<UniqueId> ids = NewRecords(records, SECTOR_BOSS, 2);
    SectorLayers layers;
    EXPECT_TRUE(layers.GetTargetId(SECTOR_BOSS, 0, 0).IsNull()) << "no grids";
    layers.Initialize(4, 3);
    Paint(layers, SECTOR_BOSS, ids[0], {{3, 2}});
    Paint(layers, SECTOR_BOSS, ids[1], {{0, 0}, {-1, 0}, {4, 0}, {0, 3}});

    // Beyond the grid a look-up answers for the nearest edge cell.
    const struct {
        int x, z;
        UniqueId id;
    } lookUps[] = {
        {3, 2, ids[0]}, {10, 10, ids[0]}, {3, 99, ids[0]}, {0, 0, ids[1]}, {-5, -5, ids[1]},
        {-1, 0, ids[1]}, {3, -1, UniqueId()}, {1, 1, UniqueId()},
    };
    for (const auto& c : lookUps)
        EXPECT_EQ(layers.GetTargetId(SECTOR_BOSS, c.x, c.z), c.id) << c.x << ", " << c.z;
    EXPECT_TRUE(layers.GetTargetId(-1, 3, 2).IsNull());
    EXPECT_TRUE(layers.GetTargetId(4, 3, 2).IsNull());
    EXPECT_TRUE(layers.GetTargetId(SECTOR_FOG, 3, 2).IsNull()) << "another layer";

    // Painting outside the grid changed nothing: only (0, 0) and (3, 2) hold values.
    int painted = 0;
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 4; ++x)
            painted += layers.GetValue(SECTOR_BOSS, x, z) != 0;
    EXPECT_EQ(painted, 2);

    // Erasing writes 0 whatever the edit value; a full layer holds the edit value everywhere.
    layers.Edit(3, 2, false);
    EXPECT_EQ(layers.GetValue(SECTOR_BOSS, 3, 2), 0);
    layers.Fill();
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(layers.GetTargetId(SECTOR_BOSS, x, z), ids[1]);
    EXPECT_EQ(layers.GetValue(SECTOR_FOG, 1, 1), 0);
}

TEST(SectorLayersTest, ALayerTakesAt255Sectors)
{
    TestSupport::TestEngine engine;
    SectorLayers layers;
    layers.Initialize(2, 2);
    for (unsigned int i = 1; i <= 255; ++i)
        ASSERT_TRUE(layers.PrimeForEdit(SECTOR_NAME, UniqueId(i, 0, 0, 0))) << i;
    layers.Edit(0, 0, true);
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 0, 0), 255);
    EXPECT_FALSE(layers.PrimeForEdit(SECTOR_NAME, UniqueId(256, 0, 0, 0)));
    EXPECT_TRUE(engine.Logged("no value left"));
    layers.Edit(1, 1, true);
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 1, 1), 255) << "the edit value stays that of the last sector taken";
    EXPECT_TRUE(layers.PrimeForEdit(SECTOR_NAME, UniqueId(7, 0, 0, 0))) << "a known sector is still taken";
    EXPECT_TRUE(layers.PrimeForEdit(SECTOR_FOG, UniqueId(256, 0, 0, 0))) << "other layers have their own values";
}

// A 2 x 3 stream by hand: cell (x, z) of layer L holds 16x + 4z + L, written x outermost, and
// layer 2 maps value 22 (cell (1, 1)) to the id of words (1, 2, 3, 4), written word 3 first.
std::string HandMadeStream(std::uint32_t version = 1)
{
    BinaryWriter writer;
    writer.WriteUInt32(version);
    writer.WriteUInt32(4);
    for (int layer = 0; layer < 4; ++layer) {
        writer.WriteUInt32(layer == 2 ? 1 : 0);
        if (layer == 2) {
            writer.WriteUInt8(22);
            for (const std::uint32_t word : {4u, 3u, 2u, 1u})
                writer.WriteUInt32(word);
        }
    }
    writer.WriteUInt32(2);
    writer.WriteUInt32(3);
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 3; ++z)
            for (int layer = 0; layer < 4; ++layer)
                writer.WriteUInt8(static_cast<std::uint8_t>(16 * x + 4 * z + layer));
    return Bytes(writer);
}

TEST(SectorLayersTest, TheStreamLiesXOutermostWithFourBytesACell)
{
    const std::string stream = HandMadeStream();
    ASSERT_EQ(stream.size(), 8u + 4 * 4 + 17 + 8 + 24);
    SectorLayers layers;
    layers.Initialize(5, 5); // grids of another size are made anew
    ASSERT_TRUE(LoadBytes(layers, stream));
    EXPECT_EQ(layers.GetWidth(), 2u);
    EXPECT_EQ(layers.GetHeight(), 3u);
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 3; ++z)
            for (unsigned int layer = 0; layer < 4; ++layer)
                EXPECT_EQ(layers.GetValue(layer, x, z), 16 * x + 4 * z + int(layer)) << x << z << layer;
    ASSERT_EQ(layers.GetMappings(2).size(), 1u);
    EXPECT_EQ(layers.GetMappings(2)[0].id, UniqueId(1, 2, 3, 4));
    EXPECT_EQ(layers.GetTargetId(2, 1, 1), UniqueId(1, 2, 3, 4)) << "cell (1, 1) of layer 2 holds 16 + 4 + 2";
    EXPECT_EQ(Saved(layers), stream);
}

// Every shortened stream, another version and impossible counts are refused, and the layers keep
// what they held.
TEST(SectorLayersTest, DamagedStreamsLeaveTheLayersAsTheyWere)
{
    SectorDataManager records;
    const UniqueId fog = NewRecords(records, SECTOR_FOG, 1)[0];
    SectorLayers layers;
    layers.Initialize(4, 4);
    Paint(layers, SECTOR_FOG, fog, {{1, 2}, {3, 3}});
    const std::string before = Saved(layers);

    const std::string good = HandMadeStream();
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(LoadBytes(layers, good.substr(0, cut))) << cut;
        ASSERT_EQ(Saved(layers), before) << "cut at " << cut;
    }
    std::vector<std::string> refused = {HandMadeStream(2), HandMadeStream(0)};
    // 256 mappings in one layer: more than its values.
    BinaryWriter crowded;
    crowded.WriteUInt32(1);
    crowded.WriteUInt32(1);
    crowded.WriteUInt32(256);
    for (int i = 0; i < 256; ++i) {
        crowded.WriteUInt8(static_cast<std::uint8_t>(i));
        for (int word = 0; word < 4; ++word)
            crowded.WriteUInt32(static_cast<std::uint32_t>(i));
    }
    crowded.WriteUInt32(0);
    crowded.WriteUInt32(0);
    refused.push_back(Bytes(crowded));
    // A grid larger than the bytes that follow.
    std::string huge = good;
    const std::size_t widthAt = 8 + 4 * 4 + 17;
    huge[widthAt + 2] = 1;
    refused.push_back(huge);
    for (const std::string& stream : refused) {
        EXPECT_FALSE(LoadBytes(layers, stream));
        EXPECT_EQ(Saved(layers), before);
    }
    EXPECT_EQ(layers.GetTargetId(SECTOR_FOG, 3, 3), fog);

    // A side of hundreds of millions over an empty other side holds no cell: the grid is 0 by 0.
    for (const auto& [width, height] : {std::pair{0x297a0000u, 0u}, std::pair{0u, 0x80000000u}}) {
        BinaryWriter writer;
        writer.WriteUInt32(1);
        writer.WriteUInt32(0);
        writer.WriteUInt32(width);
        writer.WriteUInt32(height);
        SectorLayers empty;
        ASSERT_TRUE(LoadBytes(empty, Bytes(writer))) << width << " x " << height;
        EXPECT_EQ(empty.GetWidth(), 0u);
        EXPECT_EQ(empty.GetHeight(), 0u);
        EXPECT_TRUE(empty.GetTargetId(SECTOR_FOG, 5, 5).IsNull());
        EXPECT_EQ(Saved(empty).size(), 8u + 4 * 4 + 8) << "no cells written";
    }

    // Fewer mapping lists than layers: the others are empty; more: the extra ones are read and
    // dropped.
    for (const std::uint32_t lists : {1u, 6u}) {
        BinaryWriter writer;
        writer.WriteUInt32(1);
        writer.WriteUInt32(lists);
        for (std::uint32_t i = 0; i < lists; ++i) {
            writer.WriteUInt32(1);
            writer.WriteUInt8(1);
            for (int word = 0; word < 4; ++word)
                writer.WriteUInt32(i + 1);
        }
        writer.WriteUInt32(1);
        writer.WriteUInt32(1);
        writer.WriteUInt32(0x01010101);
        ASSERT_TRUE(LoadBytes(layers, Bytes(writer))) << lists;
        EXPECT_EQ(layers.GetTargetId(0, 0, 0), UniqueId(1, 1, 1, 1));
        EXPECT_EQ(layers.GetTargetId(3, 0, 0), lists > 3 ? UniqueId(4, 4, 4, 4) : UniqueId()) << lists;
    }
}

// The cell bytes at the end of a saved stream of a width-by-height grid: four layer bytes a
// cell, x outermost.
std::string CellBytes(const std::string& saved, int width, int height)
{
    return saved.substr(saved.size() - std::size_t(width * height * SectorLayers::kNumLayers));
}

// Layers hold their grids only once painted: every read and the saved stream must be the same as
// for four grids of zeros, whatever has been painted or wiped since.
TEST(SectorLayersTest, UnpaintedLayersReadAndSaveAsZeroGridsOfTheirSize)
{
    SectorLayers layers;
    layers.Initialize(3, 2);
    const UniqueId fog(1, 2, 3, 4);
    for (int layer = 0; layer < SectorLayers::kNumLayers; ++layer) {
        EXPECT_EQ(layers.GetValue(layer, 2, 1), 0);
        EXPECT_EQ(layers.GetTargetId(layer, 5, -5), UniqueId()) << "nothing maps to an unpainted cell";
    }
    const std::string zeros(3 * 2 * SectorLayers::kNumLayers, '\0');
    EXPECT_EQ(CellBytes(Saved(layers), 3, 2), zeros);

    ASSERT_TRUE(layers.PrimeForEdit(0, fog));
    layers.Edit(1, 1, false); // wiping an unpainted cell changes nothing
    layers.Edit(2, 1, true);
    EXPECT_EQ(layers.GetValue(0, 2, 1), 1);
    EXPECT_EQ(layers.GetTargetId(0, 9, 9), fog) << "the nearest cell, (2, 1)";
    EXPECT_EQ(layers.GetValue(1, 2, 1), 0) << "other layers stay unpainted";
    layers.Edit(2, 1, false);
    EXPECT_EQ(CellBytes(Saved(layers), 3, 2), zeros) << "wiped back to zeros";
}

TEST(SectorLayersTest, PaintedLayersRoundTripInTheirOrder)
{
    SectorLayers layers;
    layers.Initialize(3, 2);
    const UniqueId name(5, 6, 7, 8);
    const UniqueId boss(9, 10, 11, 12);
    ASSERT_TRUE(layers.PrimeForEdit(1, name));
    layers.Fill();
    ASSERT_TRUE(layers.PrimeForEdit(3, boss));
    layers.Edit(1, 0, true);

    const std::string saved = Saved(layers);
    // Cells x outermost: (0,0) (0,1) (1,0) (1,1) (2,0) (2,1), each layers 0 to 3.
    const unsigned char cells[] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(CellBytes(saved, 3, 2), std::string(reinterpret_cast<const char*>(cells), sizeof cells));

    SectorLayers loaded;
    ASSERT_TRUE(LoadBytes(loaded, saved));
    EXPECT_EQ(loaded.GetWidth(), 3u);
    EXPECT_EQ(loaded.GetHeight(), 2u);
    EXPECT_EQ(loaded.GetTargetId(1, 0, 1), name);
    EXPECT_EQ(loaded.GetTargetId(3, 1, 0), boss);
    EXPECT_EQ(loaded.GetValue(3, 2, 0), 0);
    EXPECT_EQ(Saved(loaded), saved);
}

} // namespace
} // namespace GAME
