/*
 * Tests that a terrain survives being written and read back in two byte layouts. The editor form
 * is written by Save and read by Load with a version number. The run-time form is written by
 * SaveRunTimeFormat and compared byte for byte with a hand-built layout. TerrainFiles reads every
 * byte stream into its one loaded_ terrain and offers helpers to build editor bytes and inspect
 * the result. TerrainRoundTrip and RunTimeForm paint the fixture's own terrain first and then
 * compare the saved or reloaded data against it.
 */
#include "terrain/Terrain.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/TerrainType.h"

#include "support/TerrainFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;

// Copies the writer's whole buffer, from GetBuffer up to GetSize, so tests can slice or patch the
// bytes afterwards.
std::vector<std::uint8_t> Bytes(const BinaryWriter& writer)
{
    return std::vector<std::uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
}

class TerrainFiles : public TestSupport::TerrainFixture {
protected:
    // Whether a fresh terrain loads the bytes; it stays for the test to look at.
    bool LoadFrom(const std::vector<std::uint8_t>& bytes, int version, std::size_t* left = nullptr)
    {
        BinaryReader reader(bytes.data(), bytes.size());
        const bool loaded = loaded_.Load(reader, version);
        if (left != nullptr)
            *left = reader.GetRemaining();
        return loaded;
    }
    // The editor form of a terrain of numX by numY flat samples with the given layer names, each
    // but the first with opacity 7.
    static std::vector<std::uint8_t> EditorForm(std::uint32_t numX, std::uint32_t numY,
                                                const std::vector<std::string>& names, bool impassable)
    {
        // Cells are one fewer than samples on each side; for example, 3 by 3 samples give 4 cells.
        // Callers must pass sides of at least 1, since a side of 0 would wrap the subtraction.
        const std::size_t cells = std::size_t(numX - 1) * (numY - 1);
        BinaryWriter writer;
        writer.WriteUInt32(numX);
        writer.WriteUInt32(numY);
        writer.WriteUInt32(std::uint32_t(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            writer.WriteString(names[i]);
            // The first layer carries no opacity bytes; each later layer has one byte per cell.
            if (i > 0)
                writer.WriteBytes(std::string(cells, '\x07').data(), cells);
        }
        // Each sample is a height of 1.5 followed by a false flag. Going by the offset arithmetic
        // in the tests, each WriteBool takes four bytes.
        for (std::size_t i = 0; i < std::size_t(numX) * numY; ++i) {
            writer.WriteFloat(1.5f);
            writer.WriteBool(false);
        }
        // Three zero floats per sample: base height, tile height and tile weight.
        for (std::size_t i = 0; i < std::size_t(numX) * numY * 3; ++i)
            writer.WriteFloat(0.0f);
        // The impassable flags come last, one per cell, and only when asked for.
        for (std::size_t i = 0; impassable && i < cells; ++i)
            writer.WriteBool(true);
        return Bytes(writer);
    }
    std::string LoadedSurfaces() const
    {
        std::string text;
        for (unsigned i = 0; i < loaded_.GetNumTextureLayers(); ++i)
            text += std::to_string(int(loaded_.GetLayerTerrainType(i)->GetSurface())) + ' ';
        return text;
    }
    void ExpectEmpty(const Terrain& t, const std::string& what) const
    {
        EXPECT_EQ(t.GetNumXSamples(), 0u) << what;
        EXPECT_EQ(t.GetNumYSamples(), 0u) << what;
        EXPECT_EQ(t.GetNumTextureLayers(), 0u) << what;
        EXPECT_EQ(t.GetObjectSpace(), nullptr) << what;
    }
    void TearDown() override
    {
        loaded_.Unload();
        TerrainFixture::TearDown();
    }

    // One terrain is shared by every load within a test. A failed load must therefore also clear
    // whatever an earlier load left, which ExpectEmpty checks.
    Terrain loaded_{nullptr};
};

// A 5 by 5 terrain with three layers, heights and tile offsets, hidden samples and blocked cells.
class TerrainRoundTrip : public TerrainFiles {
protected:
    void SetUp() override
    {
        terrain.New(4, 4);
        for (const char* record : {kGrassType, kDirtType, kStoneType})
            ASSERT_TRUE(terrain.AddLayer(record));
        for (unsigned z = 0; z < 4; ++z) {
            for (unsigned x = 0; x < 4; ++x) {
                // Layer 1 ranges from 0 to 123 and layer 2 from 217 to 250, so no two cells share
                // both values.
                terrain.SetLayerOpacity(1, x, z, std::uint8_t(x * 40 + z));
                terrain.SetLayerOpacity(2, x, z, std::uint8_t(250 - x - 10 * z));
            }
        }
        terrain.UpdateVisibilityMap(DirtyRect(0, 0, 4, 4));
        Terrain::Offset* offsets = terrain.GetOffset();
        for (unsigned z = 0; z < 5; ++z) {
            for (unsigned x = 0; x < 5; ++x) {
                offsets[z * 5 + x].tileHeight = float(x) * 0.5f;
                offsets[z * 5 + x].tileWeight = z == 2 ? 0.25f : 0.0f;
                terrain.SetBaseHeight(x, z, float(x) - 2.0f * float(z));
            }
        }
        // Only these two samples are hidden, and the editor form is expected to drop the flags.
        terrain.SetInvisible(1, 1, true);
        terrain.SetInvisible(4, 4, true);
        // These two cells are the only ones the round trip expects to be blocked.
        terrain.SetPassable(2, 3, 2);
        terrain.SetPassable(0, 0, 2);
    }
};

TEST_F(TerrainRoundTrip, EditorFormKeepsEverythingButTheInvisibleFlags)
{
    BinaryWriter writer;
    terrain.Save(writer);
    const std::vector<std::uint8_t> bytes = Bytes(writer);
    const std::size_t names =
        3 * 4 + std::string(kGrassType).size() + std::string(kDirtType).size() + std::string(kStoneType).size();
    // Header 12 bytes, three names each with a 4-byte length, 16 opacity bytes for each of layers
    // 1 and 2, then 20 bytes per sample (height, 4-byte flag, three offset floats), then 16
    // four-byte impassable flags.
    ASSERT_EQ(bytes.size(), 12 + names + 2 * 16 + 20 * 25 + 4 * 16);

    for (const int version : {13, 12}) {
        std::size_t left = 0;
        ASSERT_TRUE(LoadFrom(bytes, version, &left)) << version;
        // Version 12 stops before the impassable flags, so exactly 64 bytes remain unread.
        EXPECT_EQ(left, version == 13 ? 0u : 4u * 16) << "the impassable flags are read from version 13";
        ASSERT_EQ(loaded_.GetNumXSamples(), 5u);
        ASSERT_EQ(loaded_.GetNumYSamples(), 5u);
        EXPECT_EQ(LoadedSurfaces(), "1 2 5 ");
        EXPECT_EQ(loaded_.GetLayerTerrainType(1)->GetObjectName(), std::string(kDirtType));
        for (unsigned z = 0; z < 5; ++z) {
            for (unsigned x = 0; x < 5; ++x) {
                EXPECT_EQ(loaded_.GetHeight(x, z), terrain.GetHeight(x, z)) << x << "," << z;
                const Terrain::Offset& a = loaded_.GetOffset()[z * 5 + x];
                const Terrain::Offset& b = terrain.GetOffset()[z * 5 + x];
                EXPECT_EQ(a.baseHeight, b.baseHeight);
                EXPECT_EQ(a.tileHeight, b.tileHeight);
                EXPECT_EQ(a.tileWeight, b.tileWeight);
                EXPECT_FALSE(loaded_.IsInvisible(int(x), int(z))) << "every sample loads visible";
            }
        }
        for (unsigned z = 0; z < 4; ++z) {
            for (unsigned x = 0; x < 4; ++x) {
                for (unsigned layer = 0; layer < 3; ++layer) {
                    EXPECT_EQ(loaded_.GetLayerOpacity(layer, x, z), terrain.GetLayerOpacity(layer, x, z));
                    EXPECT_EQ(loaded_.GetLayerVisibility(layer, x, z), terrain.GetLayerVisibility(layer, x, z));
                }
                const bool blocked = version == 13 && ((x == 2 && z == 3) || (x == 0 && z == 0));
                EXPECT_EQ(loaded_.IsImpassable(int(x), int(z)), blocked) << x << "," << z << " v" << version;
            }
        }
        // A block must exist after loading, not just the raw sample arrays.
        EXPECT_NE(loaded_.GetBlock(0, 0), nullptr) << "the blocks are built";
    }
    // Checks that Save left the source terrain's invisible flag in place.
    EXPECT_TRUE(terrain.IsInvisible(1, 1)) << "saving changes nothing";
}

TEST_F(TerrainRoundTrip, EveryTruncationFailsAndLeavesTheTerrainEmpty)
{
    BinaryWriter writer;
    terrain.Save(writer);
    const std::vector<std::uint8_t> bytes = Bytes(writer);
    // Every prefix, from no bytes up to one byte short, must fail. This covers a cut inside each
    // field of the layout.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        ASSERT_FALSE(LoadFrom(part, 13)) << size;
        ExpectEmpty(loaded_, std::to_string(size));
    }
    EXPECT_TRUE(engine.Logged("short or damaged"));
    // The whole stream still loads, so the failures above come only from the cuts.
    ASSERT_TRUE(LoadFrom(bytes, 13));
}

TEST_F(TerrainFiles, HeightsThatAreNotFiniteAreRefused)
{
    const std::vector<std::uint8_t> good = EditorForm(3, 3, {kGrassType}, true);
    ASSERT_TRUE(LoadFrom(good, 13));
    // Nine samples of a height and a flag, then nine offsets of base height, tile height and
    // tile weight.
    const std::size_t samples = 12 + 4 + std::string(kGrassType).size();
    // Each sample takes 8 bytes, so the offsets start 72 bytes after the samples, each offset
    // being 12 bytes.
    const std::size_t offsets = samples + 9 * 8;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<std::pair<std::size_t, float>> floats;
    } cases[] = {
        {"a sample height of NaN", {{samples + 8 * 4, nan}}},
        {"a sample height of +infinity", {{samples, inf}}},
        {"a base height of -infinity", {{offsets + 12 * 8, -inf}}},
        {"a tile height of NaN", {{offsets + 4, nan}}},
        {"a tile weight of infinity", {{offsets + 12 * 3 + 8, inf}}},
        {"finite values whose height is not", {{offsets + 12 * 5, -3e38f}, {offsets + 12 * 5 + 4, 3e38f}, {offsets + 12 * 5 + 8, 1.0f}}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        for (const auto& [at, value] : c.floats)
            std::memcpy(bytes.data() + at, &value, 4);
        // Clears earlier messages so the Logged check sees only this case's message.
        engine.ClearMessages();
        EXPECT_FALSE(LoadFrom(bytes, 13)) << c.what;
        ExpectEmpty(loaded_, c.what);
        EXPECT_TRUE(engine.Logged("Terrain of 3 by 3 samples has heights that are not finite")) << c.what;
    }
}

TEST_F(TerrainFiles, Sizes)
{
    const struct {
        std::uint32_t x, y;
        bool loads;
    } cases[] = {
        {2, 2, true},  {3, 5, true},  {9, 2, true},  // one side of one cell is fine
        {4, 5, false}, {5, 4, false}, {6, 6, false}, // 3 and 5 cells are not powers of two
        {1, 1, false}, {1, 5, false}, {5, 1, false}, // one sample passes the power test but has no cells
        {0, 0, false}, {0, 5, false},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes =
            c.x >= 1 && c.y >= 1 ? EditorForm(c.x, c.y, {kGrassType, kDirtType}, true) : std::vector<std::uint8_t>(8, 0);
        EXPECT_EQ(LoadFrom(bytes, 13), c.loads) << c.x << " x " << c.y;
        if (c.loads) {
            EXPECT_EQ(loaded_.GetNumXSamples(), c.x);
            EXPECT_EQ(LoadedSurfaces(), "1 2 ");
            // Layer 1 has opacity 7 at the last cell; for example, cell (7, 0) for 9 by 2 samples.
            EXPECT_EQ(loaded_.GetLayerOpacity(1, c.x - 2, c.y - 2), 7u);
        } else {
            ExpectEmpty(loaded_, std::to_string(c.x) + " x " + std::to_string(c.y));
        }
    }

    // Huge sizes and counts are refused before anything is allocated.
    const struct {
        const char* name;
        std::uint32_t x, y, layers;
    } huge[] = {
        {"2^31 + 1 squared", 0x80000001u, 0x80000001u, 0},
        {"a long side", 0x80000001u, 2, 0},
        {"layers", 3, 3, 0xFFFFFFFFu},
        {"layers with opacity", 3, 3, 200},
    };
    for (const auto& h : huge) {
        BinaryWriter writer;
        writer.WriteUInt32(h.x);
        writer.WriteUInt32(h.y);
        writer.WriteUInt32(h.layers);
        // 1200 zero bytes follow the header, so these cases are not judged on a short stream
        // alone.
        for (int i = 0; i < 300; ++i)
            writer.WriteUInt32(0);
        EXPECT_FALSE(LoadFrom(Bytes(writer), 13)) << h.name;
        ExpectEmpty(loaded_, h.name);
    }
}

TEST_F(TerrainFiles, LayerNames)
{
    const struct {
        std::string name;
        const char* surfaces;
    } cases[] = {
        {kStoneType, "2 5 "},
        {"\\records\\terrain\\stone.dbr", "2 5 "},  // one leading backslash is dropped
        {"\\\\records\\terrain\\stone.dbr", "2 "},  // the second stays: an absolute name
        {"Records/Terrain/STONE.DBR", "2 5 "},      // names are normalised
        {"/records/terrain/stone.dbr", "2 "},
        {"records/terrain/../terrain/stone.dbr", "2 "},
        {"records/terrain/missing.dbr", "2 "},
        {kNotAnEntity, "2 "},
        {"", "2 "},
    };
    for (const auto& c : cases) {
        // The first layer, dirt, is surface 2. The second name gives stone's surface 5 only when
        // the loader accepts it, and otherwise that layer is dropped.
        ASSERT_TRUE(LoadFrom(EditorForm(3, 3, {kDirtType, c.name}, true), 13)) << c.name;
        EXPECT_EQ(LoadedSurfaces(), c.surfaces) << c.name;
    }
    EXPECT_TRUE(engine.Logged("is not a database path"));

    // When the bottom layer is dropped the next one takes its place, opacity and all.
    ASSERT_TRUE(LoadFrom(EditorForm(3, 3, {"records/terrain/missing.dbr", kStoneType, kDirtType}, true), 13));
    EXPECT_EQ(LoadedSurfaces(), "5 2 ");

    // A name longer than any record name reads as empty, and only its length is taken: here
    // the next byte then stands for the layer's opacity.
    BinaryWriter writer;
    // Two by two samples give one cell, so a layer has one opacity byte.
    writer.WriteUInt32(2);
    writer.WriteUInt32(2);
    writer.WriteUInt32(2);
    writer.WriteString(kGrassType);
    // A length word with no characters after it.
    writer.WriteUInt32(BinaryReader::kMaxStringLength + 1);
    // The single cell's opacity byte for the second layer, if that layer were kept.
    writer.WriteUInt8(1);
    for (int i = 0; i < 4; ++i) {
        writer.WriteFloat(2.0f);
        writer.WriteBool(true);
    }
    for (int i = 0; i < 12; ++i)
        writer.WriteFloat(0.0f);
    // The one impassable flag for the single cell.
    writer.WriteBool(false);
    ASSERT_TRUE(LoadFrom(Bytes(writer), 13));
    EXPECT_EQ(LoadedSurfaces(), "1 ");
    // The height of 2.0 shows that reading went on straight after the oversized length word.
    EXPECT_EQ(loaded_.GetHeight(1, 1), 2.0f);
}

// The run-time form of a 5 by 5 terrain (4 by 4 cells) whose layers are painted so that every
// visibility state occurs; sample (2, 1) is invisible and height is x + z / 4.
class RunTimeForm : public TerrainFiles {
protected:
    // Layer i uses kTypes[i % 3], so the types repeat grass, dirt, stone across up to eight
    // layers.
    static constexpr const char* kTypes[3] = {kGrassType, kDirtType, kStoneType};

    // Opacity of layer i (1..7) at cell (x, z).
    static int Opacity(unsigned layer, int x, int z)
    {
        switch (layer) {
        case 1: return 128;
        case 3: return x < 2 ? 255 : 0;
        case 4: return 3;
        case 5: return z >= 2 ? 255 : 0;
        case 7: return x >= 2 ? 255 : 0;
        default: return 0;
        }
    }

    void Build(unsigned layers)
    {
        terrain.New(4, 4);
        for (unsigned i = 0; i < layers; ++i) {
            ASSERT_TRUE(terrain.AddLayer(kTypes[i % 3]));
            // Layer 0 gets no opacities, matching Golden, which writes none for it.
            for (int z = 0; i > 0 && z < 4; ++z) {
                for (int x = 0; x < 4; ++x)
                    terrain.SetLayerOpacity(i, x, z, std::uint8_t(Opacity(i, x, z)));
            }
        }
        terrain.UpdateVisibilityMap(DirtyRect(0, 0, 4, 4));
        for (unsigned z = 0; z < 5; ++z) {
            for (unsigned x = 0; x < 5; ++x)
                terrain.SetBaseHeight(x, z, float(x) + float(z) * 0.25f);
        }
        terrain.SetInvisible(2, 1, true);
    }

    // The layout, written out: header, heights, the given layer bits, the layer records, no plugs.
    static std::vector<std::uint8_t> Golden(unsigned layers, const std::vector<std::uint8_t>& bits)
    {
        BinaryWriter writer;
        // The header is eight words: 1, the layer count, both sample counts, then four zeros.
        for (std::uint32_t word : {1u, layers, 5u, 5u, 0u, 0u, 0u, 0u})
            writer.WriteUInt32(word);
        for (unsigned z = 0; z < 5; ++z) {
            for (unsigned x = 0; x < 5; ++x)
                writer.WriteFloat(float(x) + float(z) * 0.25f);
        }
        // The visibility bits come one per sample, or two bytes each once an eighth layer exists.
        writer.WriteBytes(bits.data(), bits.size());
        for (unsigned i = 0; i < layers; ++i) {
            writer.WriteString(kTypes[i % 3]);
            // Each layer's opacity bytes come straight after its name, again skipping layer 0.
            for (int z = 0; i > 0 && z < 4; ++z) {
                for (int x = 0; x < 4; ++x)
                    writer.WriteUInt8(std::uint8_t(Opacity(i, x, z)));
            }
        }
        // A final zero word ends the layout.
        writer.WriteUInt32(0);
        return Bytes(writer);
    }

    std::vector<std::uint8_t> Saved() const
    {
        BinaryWriter writer;
        terrain.SaveRunTimeFormat(writer);
        return Bytes(writer);
    }
};

TEST_F(RunTimeForm, NoLayersOnlyTheVisibleFlag)
{
    Build(0);
    std::vector<std::uint8_t> bits(25, 0x01);
    // Sample (2, 1) sits at row-major index 1 × 5 + 2 = 7 and keeps only its layer bits.
    bits[1 * 5 + 2] = 0x00;
    EXPECT_EQ(Saved(), Golden(0, bits));
}

TEST_F(RunTimeForm, OneLayerIsOpaqueEverywhere)
{
    Build(1);
    // 0x03 is the visible bit plus bit 1 for the single layer 0.
    std::vector<std::uint8_t> bits(25, 0x03);
    bits[1 * 5 + 2] = 0x02;
    EXPECT_EQ(Saved(), Golden(1, bits));
}

TEST_F(RunTimeForm, SevenLayersFitOneByte)
{
    Build(7);
    // Bit 0 visible, layer i bit i + 1. Rows of cells: z = 3 shows only layer 5 (opaque); in
    // column x = 0 layer 3 is opaque; elsewhere layers 0, 1 and 3 show, and 5 from z = 1.
    const std::vector<std::uint8_t> bits = {
        0x11, 0x17, 0x17, 0x07, 0x07, // z = 0
        0x51, 0x57, 0x56, 0x47, 0x47, // z = 1, sample 2 invisible
        0x51, 0x57, 0x57, 0x47, 0x47, // z = 2
        0x41, 0x41, 0x41, 0x41, 0x41, // z = 3
        0x41, 0x41, 0x41, 0x41, 0x41, // z = 4 takes the cells of row 3
    };
    EXPECT_EQ(Saved(), Golden(7, bits));
}

TEST_F(RunTimeForm, TheEighthLayerMovesToASecondByte)
{
    Build(8);
    // Layer 7 is bit 0 of the second byte: opaque in cell column 3, which clears the first byte
    // but for the visible flag; blended in columns 1 and 2.
    const std::vector<std::uint8_t> bits = {
        0x11, 0x00, 0x17, 0x01, 0x17, 0x01, 0x01, 0x01, 0x01, 0x01, // z = 0
        0x51, 0x00, 0x57, 0x01, 0x56, 0x01, 0x01, 0x01, 0x01, 0x01, // z = 1
        0x51, 0x00, 0x57, 0x01, 0x57, 0x01, 0x01, 0x01, 0x01, 0x01, // z = 2
        0x41, 0x00, 0x41, 0x01, 0x41, 0x01, 0x01, 0x01, 0x01, 0x01, // z = 3
        0x41, 0x00, 0x41, 0x01, 0x41, 0x01, 0x01, 0x01, 0x01, 0x01, // z = 4
    };
    EXPECT_EQ(Saved(), Golden(8, bits));
}

} // namespace
} // namespace GAME
