// The per-region store of impassable cells: defaults, priming, the file (round trip, damaged
// data, flag counts other than the cells), invalidation, mirroring, grid cells under a held lock,
// path faces, the path layer's buffers and tile contours.
#include "terrain/mesh/ImpassableData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Entity.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "terrain/TerrainTile.h"

#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Face = ImpassableData::PassableFace;
// The height that GetHeight reports for a cell without one.
constexpr int kNone = ImpassableData::kNoHeight;

std::vector<std::uint8_t> Saved(const ImpassableData& data)
{
    BinaryWriter writer;
    data.Save(writer);
    // The saved bytes are copied out so they outlive the writer.
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

bool LoadBytes(ImpassableData& data, const std::vector<std::uint8_t>& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    // This gives Load's own success flag.
    return data.Load(reader);
}

// The file as written by hand: sizes, flag bytes, token and the six buffer lengths with bytes.
struct File {
    std::uint32_t version = ImpassableData::kVersion;
    std::uint32_t x = 0, y = 0, z = 0;
    std::vector<std::uint8_t> flags;
    // UINT32_MAX is a marker: Bytes then writes the flags' real size. Any other value is written
    // as given, with the same flags after it.
    std::uint32_t flagCount = UINT32_MAX; // the flags' size unless set
    std::string token;
    std::string buffers[6];

    std::vector<std::uint8_t> Bytes() const
    {
        BinaryWriter w;
        w.WriteUInt32(version);
        w.WriteUInt32(x);
        w.WriteUInt32(y);
        w.WriteUInt32(z);
        w.WriteUInt32(flagCount == UINT32_MAX ? std::uint32_t(flags.size()) : flagCount);
        w.WriteBytes(flags.data(), flags.size());
        // Two fixed words, 0 and 7, sit between the flags and the token. Load has to read past
        // them to reach the token.
        w.WriteUInt32(0);
        w.WriteUInt32(7);
        w.WriteString(token);
        // Each of the six buffers is a length-prefixed string, even when empty.
        for (const std::string& b : buffers)
            w.WriteString(b);
        return {w.GetBuffer(), w.GetBuffer() + w.GetSize()};
    }
};

// Every cell of the terrain arrays as one string per array, for whole-grid comparisons.
struct Cells {
    std::vector<int> impassable, invisible, heights;
    // A defaulted comparison, so whole grids compare in one EXPECT_EQ.
    bool operator==(const Cells&) const = default;
};

Cells Read(const ImpassableData& data)
{
    Cells cells;
    // z is the outer loop, so cell (x, z) sits at index z × sizeX + x. For example, cell (2, 1) of
    // a 3-wide grid is at index 5.
    for (int z = 0; z < data.GetSizeZ(); ++z) {
        for (int x = 0; x < data.GetSizeX(); ++x) {
            cells.impassable.push_back(data.GetImpassable(x, z));
            cells.invisible.push_back(data.GetInvisible(x, z));
            cells.heights.push_back(data.GetHeight(x, z));
        }
    }
    return cells;
}

// A 3 by 5 grid whose cells all differ: height 10 z + x, impassable and invisible in patterns.
void FillThreeByFive(ImpassableData& data)
{
    // For example, cell (2, 4) gets height 42. It is impassable when (x + 2z) % 3 is 0, as at (0,
    // 0) and (1, 1), and invisible when x × z is odd, as at (1, 1) and (1, 3).
    data.PrimeForTerrain(3, 5);
    for (int z = 0; z < 5; ++z) {
        for (int x = 0; x < 3; ++x) {
            data.SetHeight(x, z, 10 * z + x);
            data.SetImpassable(x, z, (x + 2 * z) % 3 == 0);
            data.SetInvisible(x, z, (x * z) % 2 == 1);
        }
    }
}

TEST(ImpassableData, AFreshObjectHasNoCellsAndAnswersTheDefaults)
{
    ImpassableData data;
    EXPECT_FALSE(data.HasBeenLoadedOrPrimed());
    EXPECT_TRUE(data.GetIsValid());
    EXPECT_EQ(data.GetImpassableBuffer(), nullptr);
    EXPECT_EQ(data.GetRegionHint(), -1);
    EXPECT_EQ(data.GetBoundingBox().extents.x, 1.0f);
    EXPECT_EQ(data.GetTokBuffer(), nullptr);
    EXPECT_EQ(data.GetTokBufferLength(), 0);
    // The probes include INT_MAX and INT_MIN, and none of them may crash or index anything.
    for (const auto& [x, z] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 0}, {5, 5}, {INT_MAX, INT_MIN}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(z));
        EXPECT_TRUE(data.GetImpassable(x, z));
        EXPECT_FALSE(data.GetInvisible(x, z));
        EXPECT_EQ(data.GetHeight(x, z), kNone);
        data.SetImpassable(x, z, false);
        data.SetHeight(x, z, 3);
        // With no array, setters change nothing and getters keep the defaults.
        EXPECT_TRUE(data.GetImpassable(x, z)) << "no array to hold it";
        EXPECT_EQ(data.GetHeight(x, z), kNone);
    }
    EXPECT_TRUE(data.GetIsValid()) << "nothing was stored, so nothing invalidated";
}

TEST(ImpassableData, APrimedTerrainIsPassableAndHoldsHeightQueriesToTheGrid)
{
    ImpassableData data;
    data.PrimeForTerrain(4, 2);
    EXPECT_TRUE(data.HasBeenLoadedOrPrimed());
    ASSERT_NE(data.GetImpassableBuffer(), nullptr);
    for (int z = 0; z < 2; ++z) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_FALSE(data.GetImpassable(x, z));
            EXPECT_FALSE(data.GetInvisible(x, z));
            EXPECT_EQ(data.GetHeight(x, z), kNone);
            data.SetHeight(x, z, 10 * z + x);
        }
    }
    // Height reads clamp to the grid: (-5, 9) reads cell (0, 1), which is 10 × 1 + 0, and (99, -3)
    // reads cell (3, 0), which is 3.
    EXPECT_EQ(data.GetHeight(-5, 9), 10) << "cell (0, 1)";
    EXPECT_EQ(data.GetHeight(99, -3), 3) << "cell (3, 0)";
    data.SetHeight(-1, 7, 55);
    EXPECT_EQ(data.GetHeight(0, 1), 55) << "setting is held to the grid as well";
    // Passability does not clamp: a cell off the grid reads impassable.
    EXPECT_TRUE(data.GetImpassable(4, 0)) << "outside the grid";

    // The same size keeps the cells; another size makes them anew.
    data.SetImpassable(1, 1, true);
    // Priming again at the same size keeps the cells. A new size makes them afresh, all passable
    // with no heights.
    data.PrimeForTerrain(4, 2);
    EXPECT_TRUE(data.GetImpassable(1, 1));
    data.PrimeForTerrain(8, 8);
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 8; ++x)
            ASSERT_FALSE(data.GetImpassable(x, z)) << x << "," << z;
    EXPECT_EQ(data.GetHeight(7, 7), kNone);

    // No cells at all: nothing to hold a query to.
    data.PrimeForTerrain(0, 0);
    EXPECT_EQ(data.GetHeight(0, 0), kNone);
    data.SetHeight(0, 0, 4);
    EXPECT_EQ(data.GetHeight(0, 0), kNone);
}

// The setters of the sizes give only sizes that Load takes: what a primed object saves loads
// back to the same bytes, and a size Load would refuse is refused when primed, logged, with the
// object as it was (not written as a file its own Load refuses).
TEST(ImpassableData, PrimingTakesOnlySizesThatLoadTakesBack)
{
    // The engine records log lines, so refusals can be checked by text.
    TestSupport::TestEngine engine;
    const struct {
        const char* what;
        std::function<void(ImpassableData&)> prime;
        bool taken;
        int x, z;
    } cases[] = {
        {"a terrain", [](ImpassableData& d) { d.PrimeForTerrain(4, 6); }, true, 4, 6},
        {"an empty terrain", [](ImpassableData& d) { d.PrimeForTerrain(0, 0); }, true, 0, 0},
        {"a terrain without columns and with many rows", [](ImpassableData& d) { d.PrimeForTerrain(0, 2046822909); },
         false, 0, 0},
        {"a terrain with many columns and no rows", [](ImpassableData& d) { d.PrimeForTerrain(2046822909, 0); },
         false, 0, 0},
        {"a terrain without columns and with one row", [](ImpassableData& d) { d.PrimeForTerrain(0, 1); }, false, 0, 0},
        {"a negative terrain", [](ImpassableData& d) { d.PrimeForTerrain(-1, 4); }, false, 0, 0},
        {"a grid", [](ImpassableData& d) { d.PrimeForGrid(2, 3, 4); }, true, 2, 4},
        {"a grid without floors", [](ImpassableData& d) { d.PrimeForGrid(5, 0, 5); }, true, 5, 5},
        {"a grid without columns", [](ImpassableData& d) { d.PrimeForGrid(0, 2, 7); }, false, 0, 0},
        // No floors, so no cell is made, but X by Z passes what a file may hold.
        {"a grid wider than the file's cells", [](ImpassableData& d) { d.PrimeForGrid(65536, 0, 65536); }, false, 0, 0},
        {"a negative grid", [](ImpassableData& d) { d.PrimeForGrid(2, -1, 2); }, false, 0, 0},
    };
    // Each case starts from the filled 3 by 5 grid, so a refused size must leave those cells,
    // heights included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.ClearMessages();
        ImpassableData data;
        FillThreeByFive(data);
        c.prime(data);
        if (c.taken) {
            EXPECT_EQ(data.GetSizeX(), c.x);
            EXPECT_EQ(data.GetSizeZ(), c.z);
        } else {
            EXPECT_TRUE(engine.Logged("Impassable data: a "));
            EXPECT_EQ(data.GetSizeX(), 3);
            EXPECT_EQ(data.GetSizeZ(), 5);
            EXPECT_EQ(data.GetHeight(2, 4), 42) << "the cells stay";
        }
        // Whether priming was taken or refused, the saved bytes must load and save back to the
        // same bytes.
        const std::vector<std::uint8_t> saved = Saved(data);
        ImpassableData loaded;
        EXPECT_TRUE(LoadBytes(loaded, saved)) << saved.size() << " bytes";
        EXPECT_EQ(Saved(loaded), saved);
    }
}

TEST(ImpassableData, SavedFlagsAndTokenLoadBackWithCellsVisibleAndWithoutHeights)
{
    ImpassableData data;
    FillThreeByFive(data);
    const char token[] = "tok";
    data.SetTokBuffer(token, 3);
    data.SetPathBuffer(1, "path", 4);
    data.SetCollisionBuffer(2, "hit", 3);
    const std::vector<std::uint8_t> bytes = Saved(data);
    // 56 bytes surround the 15 flag bytes and the 3 token bytes: 20 of version, sizes and count, 8
    // of the two fixed words, 4 of token length and 4 for each of six empty buffers. The path and
    // collision bytes set above are not written.
    EXPECT_EQ(bytes.size(), 56u + 15u + 3u);

    ImpassableData loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes));
    EXPECT_TRUE(loaded.HasBeenLoadedOrPrimed());
    EXPECT_EQ(loaded.GetSizeX(), 3);
    EXPECT_EQ(loaded.GetSizeZ(), 5);
    const Cells before = Read(data);
    const Cells after = Read(loaded);
    EXPECT_EQ(after.impassable, before.impassable);
    // Invisibility and heights are not in the file, so they load as the defaults.
    EXPECT_EQ(after.invisible, std::vector<int>(15, 0));
    EXPECT_EQ(after.heights, std::vector<int>(15, kNone));
    ASSERT_EQ(loaded.GetTokBufferLength(), 3);
    EXPECT_EQ(std::memcmp(loaded.GetTokBuffer(), token, 3), 0);
    for (int i = 0; i < ImpassableData::kNumBufferSlots; ++i) {
        EXPECT_EQ(loaded.GetPathBufferLength(i), 0) << i;
        EXPECT_EQ(loaded.GetCollisionBufferLength(i), 0) << i;
    }
    EXPECT_EQ(Saved(loaded), bytes);

    // Without flags the file says n = 0 and every cell loads impassable.
    ImpassableData empty;
    ImpassableData none;
    // An object never primed saves a zero flag count and loads without a flag array.
    ASSERT_TRUE(LoadBytes(none, Saved(empty)));
    EXPECT_TRUE(none.HasBeenLoadedOrPrimed());
    EXPECT_EQ(none.GetImpassableBuffer(), nullptr);
    EXPECT_TRUE(none.GetImpassable(0, 0));
}

TEST(ImpassableData, DamagedDataFailsWithALogLineAndLeavesTheObjectCleared)
{
    TestSupport::TestEngine engine;
    File good;
    good.x = 3;
    good.z = 2;
    // Six flags, one per cell of the 3 by 2 grid.
    good.flags = {1, 0, 1, 0, 0, 1};
    good.token = "token";
    good.buffers[1] = "pp";
    good.buffers[5] = "cc";
    const std::vector<std::uint8_t> whole = good.Bytes();

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
    // Every prefix, from no bytes to one short of the whole, must fail.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), {whole.begin(), whole.begin() + std::ptrdiff_t(cut)}});
    const auto variant = [&](const char* what, const std::function<void(File&)>& change) {
        File f = good;
        change(f);
        cases.push_back({what, f.Bytes()});
    };
    variant("version 115", [](File& f) { f.version = 115; });
    variant("version 117", [](File& f) { f.version = 117; });
    // The flag count runs far past the bytes that follow.
    variant("flag count past the end", [](File& f) { f.flagCount = 0x7FFFFFFF; });
    // 4096 × 4096 cells, far more than the six flag bytes hold.
    variant("more cells than the data holds", [](File& f) { f.x = 0x1000; f.z = 0x1000; });
    // The top bit is set, so the size is negative when read as a signed int.
    variant("a size that reads negative", [](File& f) { f.x = 0x80000000u; });
    // The product of the two sizes passes 32 bits.
    variant("cells overflowing 32 bits", [](File& f) { f.x = 0x7FFFFFFF; f.z = 0x7FFFFFFF; });
    // No cells on one side and a size on the other: nothing to read, and a walk of its rows
    // would step through two billion empty ones.
    variant("no columns and many rows", [](File& f) { f.x = 0; f.z = 2046822909; f.flags.clear(); });
    variant("many columns and no rows", [](File& f) { f.x = 2046822909; f.z = 0; f.flags.clear(); });
    variant("no columns and one row", [](File& f) { f.x = 0; f.z = 1; f.flags.clear(); });
    cases.push_back({"token length past the end", [&] {
                         std::vector<std::uint8_t> b = whole;
                         // 20 bytes of header, 6 flags and the 8 bytes of fixed words put the
                         // token's length word at 34. Setting its last byte to 0x7F makes the
                         // length far larger than the file.
                         const std::size_t at = 20 + 6 + 8;
                         b[at + 3] = 0x7F;
                         return b;
                     }()});

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        engine.ClearMessages();
        ImpassableData data;
        // Each load starts from a filled object with a token, so a failure must clear both cells
        // and buffers.
        FillThreeByFive(data);
        data.SetTokBuffer("old", 3);
        EXPECT_FALSE(LoadBytes(data, bytes));
        EXPECT_FALSE(data.HasBeenLoadedOrPrimed());
        EXPECT_EQ(data.GetImpassableBuffer(), nullptr);
        EXPECT_EQ(data.GetHeight(0, 0), kNone);
        EXPECT_EQ(data.GetTokBufferLength(), 0);
        EXPECT_EQ(data.GetPathBufferLength(1), 0);
        EXPECT_TRUE(engine.Logged("Impassable data"));
    }
}

TEST(ImpassableData, AFlagCountOtherThanTheCellsIsReadPastAndNeverCopiedBeyondTheCells)
{
    File file;
    file.x = 2;
    file.z = 2;
    file.token = "after";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> flags;
        std::vector<int> cells;
    };
    // Six flags for four cells use the first four and skip the rest. Three flags leave the fourth
    // cell impassable, and in both cases the token is still found after them.
    const Case cases[] = {
        {"two flags more than cells", {1, 0, 0, 1, 1, 1}, {1, 0, 0, 1}},
        {"one flag short: the last cell is not known to be walkable", {0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file.flags = c.flags;
        ImpassableData data;
        ASSERT_TRUE(LoadBytes(data, file.Bytes()));
        EXPECT_EQ(Read(data).impassable, c.cells);
        ASSERT_EQ(data.GetTokBufferLength(), 5) << "the token after the flags is found";
        EXPECT_EQ(std::string(data.GetTokBuffer(), 5), "after");
    }
}

TEST(ImpassableData, ChangesInvalidateOnlyWhileInvalidationIsEnabled)
{
    const Face face{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}};
    struct Case {
        const char* what;
        std::function<void(ImpassableData&)> change;
        bool invalidates;
    };
    const Case cases[] = {
        {"SetImpassable", [](ImpassableData& d) { d.SetImpassable(1, 1, true); }, true},
        {"SetImpassable outside", [](ImpassableData& d) { d.SetImpassable(9, 1, true); }, false},
        {"SetInvisible", [](ImpassableData& d) { d.SetInvisible(1, 1, true); }, false},
        {"SetHeight", [](ImpassableData& d) { d.SetHeight(1, 1, 5); }, false},
        {"SetPhysicsFaceData", [&](ImpassableData& d) { d.SetPhysicsFaceData(0, 0, 0, {face}); }, true},
        {"ClearCell", [](ImpassableData& d) { d.ClearCell(1, 1, 1); }, true},
        {"ClearCell outside", [](ImpassableData& d) { d.ClearCell(1, 2, 1); }, false},
        {"SetPhysicsOffsetToWorldCoords", [](ImpassableData& d) { d.SetPhysicsOffsetToWorldCoords(0, 1, 0, {}); }, true},
        {"ShiftBoxes by nothing", [](ImpassableData& d) { d.ShiftBoxes(Vec3(0, 0, 0)); }, false},
        {"ShiftBoxes back along x", [](ImpassableData& d) { d.ShiftBoxes(Vec3(-1, 0, 0)); }, true},
        {"ShiftBoxes along z", [](ImpassableData& d) { d.ShiftBoxes(Vec3(0, 0, 2)); }, true},
        {"RemoveTile", [](ImpassableData& d) { d.RemoveTile(nullptr); }, true},
        {"AddPathFace", [](ImpassableData& d) { d.AddPathFace(3, PathFace()); }, false},
    };
    for (const bool enabled : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (enabled ? " enabled" : " disabled"));
            ImpassableData data;
            // Both kinds of storage are primed, so terrain and grid changes each have cells to
            // land in.
            data.PrimeForTerrain(4, 4);
            data.PrimeForGrid(2, 2, 2);
            // One cached path face shows whether invalidation emptied the cache.
            data.GetCachedPathFaces().push_back(PathFace());
            if (!enabled)
                data.DisableInvalidate();
            c.change(data);
            // Invalidation happens only when it is enabled and the change is one that invalidates.
            const bool invalidated = enabled && c.invalidates;
            EXPECT_EQ(data.GetIsValid(), !invalidated);
            EXPECT_EQ(data.GetCachedPathFaces().size(), invalidated ? 0u : 1u);
            // Validate restores validity whichever way the case went.
            data.Validate();
            EXPECT_TRUE(data.GetIsValid());
        }
    }
}

TEST(ImpassableData, MirrorsRearrangeEveryArrayAndTransposingSwapsTheSizes)
{
    ImpassableData data;
    FillThreeByFive(data);
    const Cells original = Read(data);

    data.MirrorX();
    // MirrorX maps x to 2 - x, so (0, 4) now holds the old (2, 4), which is 42.
    EXPECT_EQ(data.GetHeight(0, 4), 42);
    // Cell (0, 1) takes the old (2, 1), at index 1 × 3 + 2.
    EXPECT_EQ(data.GetImpassable(0, 1), original.impassable[1 * 3 + 2]);
    data.MirrorX();
    EXPECT_EQ(Read(data), original) << "twice is the identity";

    data.MirrorZ();
    // MirrorZ maps z to 4 - z, so (1, 0) holds the old (1, 4), which is 41.
    EXPECT_EQ(data.GetHeight(1, 0), 41);
    EXPECT_EQ(data.GetInvisible(1, 4), bool(original.invisible[0 * 3 + 1]));
    data.MirrorZ();
    EXPECT_EQ(Read(data), original);

    // MirrorXZ transposes: the sizes swap to 5 by 3, and (z, x) holds the old (x, z) in every
    // array.
    data.MirrorXZ();
    ASSERT_EQ(data.GetSizeX(), 5);
    ASSERT_EQ(data.GetSizeZ(), 3);
    for (int z = 0; z < 5; ++z) {
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(z));
            EXPECT_EQ(data.GetHeight(z, x), 10 * z + x);
            EXPECT_EQ(data.GetImpassable(z, x), bool(original.impassable[std::size_t(z * 3 + x)]));
            EXPECT_EQ(data.GetInvisible(z, x), bool(original.invisible[std::size_t(z * 3 + x)]));
        }
    }
    data.MirrorXZ();
    EXPECT_EQ(Read(data), original);
}

TEST(ImpassableData, GridFacesAreCarriedIntoTheWorldByTheirCellsFrame)
{
    ImpassableData data;
    // Two wide, three floors and four deep. GetSizeX then reports 2, as in the priming cases.
    data.PrimeForGrid(2, 3, 4);
    const Face face{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}};
    data.SetPhysicsFaceData(1, 2, 3, {face, face});
    std::vector<Face> faces;
    data.GetPhysicsFaceData(1, 2, 3, faces);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0], face) << "a frame that was never set is the identity";

    data.SetPhysicsOffsetToWorldCoords(1, 2, 3, Coords::Translation(Vec3(100, 5, -20)));
    faces.clear();
    data.GetPhysicsFaceData(1, 2, 3, faces);
    ASSERT_EQ(faces.size(), 2u);
    // Corner (1, 0, 0) moved by (100, 5, -20) becomes (101, 5, -20).
    EXPECT_EQ(faces[1].corners[1], Vec3(101, 5, -20));

    faces.clear();
    // x = 2, y = 3 and x = -1 each lie outside the 2 by 3 by 4 grid.
    data.SetPhysicsFaceData(2, 0, 0, {face});
    data.GetPhysicsFaceData(2, 0, 0, faces);
    data.GetPhysicsFaceData(0, 3, 0, faces);
    data.GetPhysicsFaceData(-1, 0, 0, faces);
    EXPECT_TRUE(faces.empty()) << "cells outside the grid hold nothing";

    // Once the face lists exist, PrimeForGrid keeps the old sizes.
    data.PrimeForGrid(5, 5, 5);
    EXPECT_EQ(data.GetSizeX(), 2) << "the face lists exist: priming again does nothing";
    data.ClearCell(1, 2, 3);
    data.GetPhysicsFaceData(1, 2, 3, faces);
    EXPECT_TRUE(faces.empty());
}

TEST(ImpassableData, CellMeshesInABoxAreFoundWhileTheSameThreadHoldsTheLock)
{
    ImpassableData data;
    data.PrimeForGrid(3, 1, 1);
    const Face face{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}};
    for (int x = 0; x < 3; ++x) {
        // The cells sit 200 apart along x, at 0, 200 and 400.
        data.SetPhysicsOffsetToWorldCoords(x, 0, 0, Coords::Translation(Vec3(200.0f * float(x), 0, 0)));
        data.SetPhysicsFaceData(x, 0, 0, {face});
    }
    // The lock is held across the box queries below, which run on this same thread.
    data.Lock();
    // A box reaching exactly to the second cell's box (centres 72 + 18 apart) meets it.
    std::vector<Face> faces;
    data.GetCellMeshesInBox(ABBox(Vec3(290, 0, 0), Vec3(18, 1, 1)), faces);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].corners[0], Vec3(200, 0, 0));
    faces.clear();
    // A box from 72 to 128 touches the first cell's box at 72 and the second's at 128. Width 27,
    // from 73 to 127, touches neither.
    data.GetCellMeshesInBox(ABBox(Vec3(100, 0, 0), Vec3(28, 1, 1)), faces);
    ASSERT_EQ(faces.size(), 2u) << "both cells it touches, in x order";
    EXPECT_EQ(faces[0].corners[0], Vec3(0, 0, 0));
    EXPECT_EQ(faces[1].corners[0], Vec3(200, 0, 0));
    faces.clear();
    data.GetCellMeshesInBox(ABBox(Vec3(100, 0, 0), Vec3(27, 1, 1)), faces);
    EXPECT_TRUE(faces.empty());

    // Another thread waits for the lock.
    auto other = std::async(std::launch::async, [&data] { return data.GetImpassable(0, 0); });
    // For 50 ms the other thread must still be waiting on the lock.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    data.Unlock();
    EXPECT_TRUE(other.get());
}

TEST(ImpassableData, PathFacesComeInIdOrderAndLeaveWithTheirEntity)
{
    TestSupport::TestEngine engine;
    ImpassableData data;
    const auto faceOf = [](float x) {
        PathFace face;
        face.corners[0] = Vec3(x, 0, 0);
        return face;
    };
    // Ids 5, 2, 5. The faces come back as id 2, then id 5's two faces in the order they were
    // added.
    data.AddPathFace(5, faceOf(1));
    data.AddPathFace(2, faceOf(2));
    data.AddPathFace(5, faceOf(3));
    std::vector<PathFace> faces;
    // A far, zero-sized box still returns every face.
    data.GetOverlappingPathFaces(faces, ABBox(Vec3(1000, 1000, 1000), Vec3(0, 0, 0)));
    ASSERT_EQ(faces.size(), 3u) << "the box is not consulted";
    EXPECT_EQ(faces[0].corners[0].x, 2.0f);
    EXPECT_EQ(faces[1].corners[0].x, 1.0f);
    EXPECT_EQ(faces[2].corners[0].x, 3.0f);

    Entity entity;
    entity.SetObjectId(5);
    // Removing the entity with id 5 drops both of its faces. A null entity is ignored.
    data.RemoveEntity(&entity);
    data.RemoveEntity(nullptr);
    faces.clear();
    data.GetOverlappingPathFaces(faces, ABBox());
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].corners[0].x, 2.0f);
    std::vector<OBBox> boxes;
    data.GetOverlappingBoxes(boxes, ABBox(Vec3(), Vec3(1e6f, 1e6f, 1e6f)));
    EXPECT_TRUE(boxes.empty()) << "adding a box stores nothing";
}

TEST(ImpassableData, BuffersAreCopiesAndBadLengthsOrSlotsAreRefused)
{
    TestSupport::TestEngine engine;
    ImpassableData data;
    char source[] = "abcdef";
    data.SetPathBuffer(0, source, 6);
    data.SetCollisionBuffer(2, source, 2);
    data.SetTokBuffer(source, 4);
    // The source is changed after the copies, so the stored bytes must still read "abcdef".
    source[0] = 'z';
    ASSERT_EQ(data.GetPathBufferLength(0), 6);
    EXPECT_EQ(std::string(data.GetPathBuffer(0), 6), "abcdef");
    EXPECT_EQ(std::string(data.GetCollisionBuffer(2), 2), "ab");
    EXPECT_EQ(std::string(data.GetTokBuffer(), 4), "abcd");

    // Negative lengths, collision slot 3 and a null source are all refused and logged. Slots that
    // hold bytes keep them.
    data.SetPathBuffer(0, source, -1);
    data.SetTokBuffer(source, -4);
    data.SetCollisionBuffer(3, source, 2);
    data.SetPathBuffer(1, nullptr, 3);
    EXPECT_EQ(data.GetPathBufferLength(0), 6) << "a refused length keeps the old bytes";
    EXPECT_EQ(data.GetTokBufferLength(), 4);
    EXPECT_EQ(data.GetPathBufferLength(1), 0);
    EXPECT_EQ(data.GetCollisionBufferLength(3), 0);
    // A negative slot gives a null buffer.
    EXPECT_EQ(data.GetCollisionBuffer(-1), nullptr);
    EXPECT_TRUE(engine.Logged("refused"));

    // A zero length empties the slot, and its pointer becomes null.
    data.SetPathBuffer(0, source, 0);
    EXPECT_EQ(data.GetPathBufferLength(0), 0);
    EXPECT_EQ(data.GetPathBuffer(0), nullptr);
    // Clear empties the token and every collision slot.
    data.Clear();
    EXPECT_EQ(data.GetTokBufferLength(), 0);
    EXPECT_EQ(data.GetCollisionBufferLength(2), 0);
}

// A tile mesh with one square outline from (0, 0) to (4, 4) in plan at height 1.
constexpr const char* kTileMesh = "Meshes/Square.msh";

std::string SquareOutlineMesh()
{
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeSquareMesh();
    // One contour whose points lie on the corners (0, 1, 0), (4, 1, 0), (4, 1, 4) and (0, 1, 4),
    // each paired with a second vector.
    mesh.contours = {{{{0, 1, 0}, {1, 0, 0}}, {{4, 1, 0}, {0, 0, 1}}, {{4, 1, 4}, {-1, 0, 0}}, {{0, 1, 4}, {0, 0, -1}}}};
    return mesh.Build();
}

float HeightOf(const SimplePolygon::Point& p)
{
    float h;
    // The point's height is held as float bits in data[0], and memcpy reads them back as a float.
    std::memcpy(&h, &p.data[0], sizeof h);
    return h;
}

TEST(ImpassableData, TileContoursAreMovedByTheOffsetAndFoundInBoxesTheyTouch)
{
    TestSupport::RunningEngine running{{{kTileMesh, SquareOutlineMesh()}}};
    const GraphicsMesh* mesh = running.Graphics().LoadMesh(kTileMesh);
    ASSERT_NE(mesh, nullptr);
    // The mesh is made available before the tile reads its contours.
    mesh->EnsureAvailable();
    TerrainTile tile(nullptr, Coords::Translation(Vec3(10, 0, 20)), mesh);
    ASSERT_EQ(tile.GetNumContours(), 1u);

    ImpassableData data;
    // Tile (10, 0, 20) plus offset (100, 5, -50) moves the outline to x 110..114 and z -30..-26,
    // and height 1 to 6.
    data.AddTile(&tile, IntVec3(100, 5, -50));
    // Adding a tile invalidates the data.
    EXPECT_FALSE(data.GetIsValid());
    // The outline now spans x 110..114 and z -30..-26, at height 6.
    struct Case {
        const char* what;
        ABBox box;
        bool found;
    };
    const Case cases[] = {
        {"a box whose x edge touches the outline", ABBox(Vec3(108, -900, -28), Vec3(6, 0, 2)), true},
        {"the same box a little narrower", ABBox(Vec3(108, 0, -28), Vec3(5.9f, 0, 2)), false},
        {"a box on the far side touching at x 110", ABBox(Vec3(112, 0, -28), Vec3(2, 0, 2)), true},
        {"a box missing the outline's last row", ABBox(Vec3(112, 0, -28.1f), Vec3(2, 0, 2)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SimplePolygon> contours;
        data.GetOverlappingContours(contours, c.box);
        ASSERT_EQ(contours.size(), c.found ? 1u : 0u);
        if (c.found) {
            // Point 2 is corner (4, 1, 4) moved: x 114, with plan y from z -26 and height 6.
            const SimplePolygon::Point& p = contours[0].GetPoint(2);
            EXPECT_EQ(p.x, 114.0f);
            EXPECT_EQ(p.y, -26.0f);
            EXPECT_EQ(HeightOf(p), 6.0f);
        }
    }

    // Validated first, so the check below shows that RemoveTile invalidates on its own.
    data.Validate();
    data.RemoveTile(&tile);
    EXPECT_FALSE(data.GetIsValid());
    std::vector<SimplePolygon> contours;
    data.GetOverlappingContours(contours, ABBox(Vec3(), Vec3(1e6f, 1e6f, 1e6f)));
    EXPECT_TRUE(contours.empty());
}

} // namespace
} // namespace GAME
