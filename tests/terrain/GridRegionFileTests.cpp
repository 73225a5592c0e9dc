// The grid payload of a level's ground chunk: what Save writes, what Load takes back (and the
// portal links PostLoad gives again), and the payloads Load refuses whole.
#include "terrain/grid/GridRegion.h"

#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/grid/GridSystem.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "support/ByteString.h"
#include "support/GridFixture.h"
#include "support/HeapMeter.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ByteString;
using TestSupport::GridMeshPath;

constexpr const char* kPlain = "records/grid/plain.dbr";
constexpr const char* kDoors = "records/grid/doors.dbr";

// Three records share one database: the plain record has a base, a mid and one feature piece,
// while the doors record has a door mid and a plain base but no feature entry.
std::vector<std::pair<std::string, std::string>> Data()
{
    TestSupport::GridRecord plain = {{"wallPieceBaseI", {GridMeshPath("block")}},
                                     {"wallPieceMidI", {GridMeshPath("plain")}},
                                     {"feature", {GridMeshPath("block")}}};
    TestSupport::GridRecord doors = {{"wallPieceMidI", {GridMeshPath("door")}},
                                     {"wallPieceBaseI", {GridMeshPath("plain")}}};
    return TestSupport::GridData({{"records/underground/crypt/crypt.dbr", plain}, {kPlain, plain}, {kDoors, doors}});
}

// Turns a grid into the exact bytes Save writes, so that tests can compare whole payloads or read
// words at fixed offsets.
std::string Saved(const GridRegion& grid)
{
    BinaryWriter writer;
    grid.Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// Returns what Load returns; the tests below expect false to leave the grid exactly as it was.
bool LoadInto(GridRegion& grid, const std::string& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    return grid.Load(reader);
}

// Reads a 32-bit word in host byte order at byte offset at; the caller must keep at + 4 within
// bytes.
std::uint32_t Word(const std::string& bytes, std::size_t at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// The body of a lattice chunk.
std::string LatticeBody(const std::string& system, std::uint32_t x, std::uint32_t y, std::uint32_t z, char fill = 0)
{
    // Layout: the system name, then X, Y and Z as words, then the lattice bytes, then two bytes
    // per cell.
    ByteString body;
    body.Str(system).U32(x).U32(y).U32(z);
    // One byte per lattice point, (2X + 1) by Y by (2Z + 1); for 1 x 1 x 2 that is 3 * 1 * 5 = 15
    // bytes, all set to fill.
    body.Raw(std::string(std::size_t((2 * x + 1) * y * (2 * z + 1)), fill));
    // Two zero bytes per cell, 2 * X * Y * Z; for 3 x 2 x 3 that is 36 bytes.
    body.Raw(std::string(std::size_t(2 * x * y * z), 0));
    return body.str();
}

// A chunk is its id word, its body length word, then the body, so a reader can skip a body by its
// length.
std::string Chunk(std::uint32_t id, const std::string& body)
{
    return ByteString().U32(id).U32(std::uint32_t(body.size())).Raw(body).str();
}

class GridRegionFile : public ::testing::Test {
protected:
    // Destroys the objects the object manager still holds as pending, so grids and portals from
    // one test do not reach the next.
    ~GridRegionFile() override { ObjectManager::Get()->DestroyPendingObjects(UINT_MAX); }

    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
    // A second region lets the loaded grid's portals be counted apart from those of the grid that
    // was saved.
    Region loadedRegion{ABBox(Vec3(), Vec3(100, 100, 100))};
};

TEST_F(GridRegionFile, SaveLoadAndPostLoadRestoreTheGridAndItsPortalLinks)
{
    GridRegion grid(&region);
    grid.SetSystem(kDoors);
    grid.Resize(2, 2, 3);
    grid.SetLatticeValue(3, 1, 4, 7);
    grid.SetLatticeValue(0, 0, 6, -2);
    grid.SetCellFloor(1, 0, 2, 1);
    grid.SetCellFeature(0, 1, 1, 4, 3);
    ASSERT_EQ(region.GetNumPortals(), 10) << "not the floored cell (a plain base) nor the one with a missing feature";
    RegionId other;
    // Four words read as a region id give a value that differs from a default RegionId, so the
    // link check at the end means something.
    const std::string regionBytes = ByteString().U32(1).U32(2).U32(3).U32(4).str();
    BinaryReader regionReader(regionBytes.data(), regionBytes.size());
    other.Read(regionReader);
    const UniqueId far = UniqueId::Generate();
    // Only cell (1, 1, 2) gets a link to another region; the other nine portals keep their default
    // links.
    grid.GetBuiltCell(1, 1, 2).portal->SetConnectedPortalId(far);
    grid.GetBuiltCell(1, 1, 2).portal->SetConnectedRegionId(other);
    const UniqueId id = grid.GetBuiltCell(1, 1, 2).portal->GetId();
    const std::string bytes = Saved(grid);

    GridRegion loaded(&loadedRegion);
    ASSERT_TRUE(LoadInto(loaded, bytes));
    EXPECT_EQ(loadedRegion.GetNumPortals(), 0) << "no portal before the level's post-load";
    // One link is read for each of the ten portals, even though none is built yet.
    EXPECT_EQ(loaded.GetPortalLinks().size(), 10u);
    EXPECT_EQ(Saved(loaded), bytes) << "links not yet applied are saved as they came";
    // PostLoad builds the cells and their portals and applies the links that Load read.
    loaded.PostLoad();
    ASSERT_EQ(loadedRegion.GetNumPortals(), 10);
    EXPECT_EQ(loaded.GetSystemFileName(), kDoors);
    ASSERT_NE(loaded.GetSystem(), nullptr);
    EXPECT_EQ(loaded.GetHighestVisibleFloor(), 1);
    // The lattice indices run to 2X = 4 and 2Z = 6 across both floors.
    for (int i = 0; i <= 4; ++i)
        for (int y = 0; y < 2; ++y)
            for (int k = 0; k <= 6; ++k)
                EXPECT_EQ(loaded.GetLatticeValue(i, y, k), grid.GetLatticeValue(i, y, k));
    EXPECT_EQ(loaded.GetCellFeature(0, 1, 1), (GridRegion::FeatureCell{4, 3}));
    const Portal* portal = loaded.GetBuiltCell(1, 1, 2).portal;
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->GetId(), id);
    EXPECT_EQ(portal->GetConnectedPortalId(), far);
    EXPECT_EQ(portal->GetConnectedRegionId(), other);
    // Portal ids without a link also come back from the file, not only the linked one.
    EXPECT_EQ(loaded.GetBuiltCell(0, 0, 0).portal->GetId(), grid.GetBuiltCell(0, 0, 0).portal->GetId());
    // Once the links are applied, saving again gives the same bytes.
    EXPECT_EQ(Saved(loaded), bytes);
}

TEST_F(GridRegionFile, AGridWithoutPortalsSavesTheLatticeChunkOnly)
{
    GridRegion grid(&region);
    grid.SetSystem(kPlain);
    grid.Resize(1, 1, 1);
    grid.SetLatticeValue(1, 0, 0, 1);
    const std::string bytes = Saved(grid);
    const std::string system = kPlain;
    // 4 version bytes, 8 for the chunk's id and length, the name with its 4-byte length, 12 for
    // the sizes, 3 * 1 * 3 = 9 lattice bytes and 2 cell bytes; no link chunk follows.
    ASSERT_EQ(bytes.size(), 4 + 8 + (4 + system.size()) + 12 + 9 + 2);
    EXPECT_EQ(Word(bytes, 0), 2u) << "version";
    // Chunk id 1 holds the lattice.
    EXPECT_EQ(Word(bytes, 4), 1u);
    // The chunk length covers everything after the 4-byte version and the 8-byte chunk header.
    EXPECT_EQ(Word(bytes, 8), bytes.size() - 12);
    // The lattice in file order: i outermost, k innermost; (1, 0, 0) is the fourth byte.
    EXPECT_EQ(bytes.substr(12 + 4 + system.size() + 12, 9), std::string("\0\0\0\1\0\0\0\0\0", 9));

    GridRegion loaded(&loadedRegion);
    ASSERT_TRUE(LoadInto(loaded, bytes));
    EXPECT_TRUE(loaded.GetPortalLinks().empty());
    EXPECT_EQ(loaded.GetLatticeValue(1, 0, 0), 1);
}

TEST_F(GridRegionFile, OlderAndWiderPayloadsLoad)
{
    ByteString linkBody;
    // One link: a count of 1, the portal id as four words, 32 zero bytes, then three zero words,
    // so 60 bytes for each link.
    linkBody.U32(1);
    const UniqueId id = UniqueId::Generate();
    linkBody.Raw(ByteString().U32(id.GetWord(0)).U32(id.GetWord(1)).U32(id.GetWord(2)).U32(id.GetWord(3)).str());
    linkBody.Raw(std::string(32, '\0')).U32(0).U32(0).U32(0);
    const struct {
        const char* name;
        std::string payload;
        std::size_t links;
    } cases[] = {
        {"version 1", ByteString().U32(1).Raw(LatticeBody(kPlain, 1, 1, 2, 1)).str(), 0},
        {"an unknown chunk between", ByteString().U32(2).Raw(Chunk(1, LatticeBody(kPlain, 1, 1, 2, 1)))
                                             .Raw(Chunk(7, std::string(12, 'x'))).Raw(Chunk(2, linkBody.str())).str(), 1},
        {"spare bytes in the lattice chunk", ByteString().U32(2).Raw(Chunk(1, LatticeBody(kPlain, 1, 1, 2, 1) + "spare"))
                                                     .Raw(Chunk(2, linkBody.str())).str(), 1},
    };
    // Version 1 has no chunk headers and no links. A version 2 reader skips a chunk with an
    // unknown id by its length, and it also skips bytes left over at the end of a known chunk.
    for (const auto& c : cases) {
        GridRegion grid(&region);
        ASSERT_TRUE(LoadInto(grid, c.payload)) << c.name;
        EXPECT_EQ(grid.GetXNumCells(), 1) << c.name;
        EXPECT_EQ(grid.GetZNumCells(), 2) << c.name;
        // (2, 0, 4) is the far corner of a 1 x 1 x 2 lattice, and fill set it to 1.
        EXPECT_EQ(grid.GetLatticeValue(2, 0, 4), 1) << c.name;
        EXPECT_EQ(grid.GetSystemFileName(), kPlain) << c.name;
        ASSERT_EQ(grid.GetPortalLinks().size(), c.links) << c.name;
        if (c.links > 0) {
            EXPECT_EQ(grid.GetPortalLinks()[0].portalId, id) << c.name;
        }
    }
}

// A grid with a side of 0 holds no cells, however wide its other sides say it is: such a payload
// (which made a level's box, and the water sized to it, that wide, and walked its empty lattice
// for seconds) is refused, as is one of more cells than a grid holds; so are such sizes in
// Resize, so that the grid never writes what it would refuse.
TEST_F(GridRegionFile, ASizeOfZeroOrMoreCellsThanAGridHoldsIsRefused)
{
    // Only the name and the three sizes, with no lattice bytes at all, so the refusal must come
    // from the sizes before any read.
    const auto sized = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return ByteString().Str(kPlain).U32(x).U32(y).U32(z).str();
    };
    // Y and Z are 0 and the name is empty; after the version word this makes the 20 bytes the case
    // name gives.
    const std::string floorless = ByteString().Str("").U32(1006632960u).U32(0).U32(0).str();
    const struct {
        const char* what;
        std::string payload;
    } cases[] = {
        {"wide without floors", ByteString().U32(2).Raw(Chunk(1, sized(0x3FFFFFFFu, 0, 0x3FFFFFFFu))).str()},
        {"20 bytes of version 1 without floors", ByteString().U32(1).Raw(floorless).str()},
        {"four lattice chunks without floors",
         ByteString().U32(2).Raw(Chunk(1, floorless)).Raw(Chunk(1, floorless)).Raw(Chunk(1, floorless))
             .Raw(Chunk(1, floorless)).str()},
        {"no columns", ByteString().U32(1).Raw(LatticeBody(kPlain, 0, 1, 1)).str()},
        {"no floors", ByteString().U32(1).Raw(LatticeBody(kPlain, 1, 0, 1)).str()},
        {"no rows", ByteString().U32(1).Raw(LatticeBody(kPlain, 1, 1, 0)).str()},
        {"one cell more than a grid holds, every byte there",
         ByteString().U32(1).Raw(LatticeBody(kPlain, 1025, 1, 1024)).str()},
    };
    GridRegion grid(&region);
    // With no SetSystem call the grid keeps its default system; its saved bytes are the baseline
    // each refused load must leave as they were.
    grid.Resize(1, 1, 2);
    grid.SetLatticeValue(1, 0, 1, 9);
    const std::string before = Saved(grid);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the log first, so that Logged sees only the message from this case.
        running.Engine().ClearMessages();
        EXPECT_FALSE(LoadInto(grid, c.payload));
        EXPECT_TRUE(running.Engine().Logged("is refused"));
        EXPECT_EQ(Saved(grid), before);
    }

    const struct {
        int x, y, z;
    } sizes[] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0x3FFFFFFF, 0, 0x3FFFFFFF}, {-1, 2, 2}, {1025, 1, 1024},
                 {2048, 2048, 2048}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << " x " << size.z);
        EXPECT_FALSE(grid.Resize(size.x, size.y, size.z));
        EXPECT_EQ(Saved(grid), before);
    }
    // The limit is on the cell count X * Y * Z: 1024 * 1 * 1024 = 1048576 is allowed, 1048577 is
    // not.
    EXPECT_TRUE(GridRegion::IsValidSize(1024, 1, 1024)) << "the largest grid, a million cells";
    EXPECT_TRUE(GridRegion::IsValidSize(1, 1048576, 1));
    EXPECT_FALSE(GridRegion::IsValidSize(1, 1048577, 1));
    // A size that Resize accepts saves bytes that Load accepts back.
    ASSERT_TRUE(grid.Resize(2, 1, 3));
    const std::string resized = Saved(grid);
    GridRegion again(&loadedRegion);
    EXPECT_TRUE(LoadInto(again, resized));
}

TEST_F(GridRegionFile, BadPayloadsFailWholeAndLeaveTheGridAsItWas)
{
    GridRegion source(&region);
    source.SetSystem(kDoors);
    source.Resize(2, 1, 2);
    const std::string good = Saved(source);

    // Each payload must fail: an empty one, an unknown version, a missing lattice, a side past the
    // int range, a lattice too big to allocate, data one byte short of 4 + 12 + 98 + 36 bytes,
    // 0x10000000 links, and a chunk length past the end.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"version 3", ByteString().U32(3).Raw(good.substr(4)).str()},
        {"no lattice chunk", ByteString().U32(2).str()},
        {"X above 2^31 - 1", ByteString().U32(2).Raw(Chunk(1, ByteString().Str("").U32(0x80000000u).U32(1).U32(1).str())).str()},
        {"a huge lattice", ByteString().U32(2).Raw(Chunk(1, ByteString().Str("").U32(0x7FFFFFFFu).U32(0x7FFFFFFFu).U32(0x7FFFFFFFu).str())).str()},
        {"a lattice one byte short", ByteString().U32(1).Raw(LatticeBody("", 3, 2, 3).substr(0, 4 + 12 + 7 * 2 * 7 + 36 - 1)).str()},
        {"a huge link count", ByteString().U32(2).Raw(Chunk(1, LatticeBody("", 1, 1, 1))).Raw(Chunk(2, ByteString().U32(0x10000000u).str())).str()},
        {"a chunk past the end", ByteString().U32(2).U32(1).U32(1000).Raw(LatticeBody("", 1, 1, 1)).str()},
    };
    // Also every cut of a good payload at 1, 8, 15 and so on, up to the last byte.
    for (std::size_t cut = 1; cut < good.size(); cut += 7)
        cases.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));

    GridRegion grid(&loadedRegion);
    grid.SetSystem(kPlain);
    grid.Resize(1, 1, 2);
    grid.SetLatticeValue(1, 0, 1, 9);
    const std::string before = Saved(grid);
    for (const auto& [name, payload] : cases) {
        TestSupport::HeapMeter heap;
        EXPECT_FALSE(LoadInto(grid, payload)) << name;
        // The peak heap check runs only where metering works; under 1 MiB means the sizes or
        // counts that are read are checked before anything is allocated from them.
        if (TestSupport::HeapMeter::Available()) {
            EXPECT_LT(heap.Peak(), 1 << 20) << name;
        }
        EXPECT_EQ(Saved(grid), before) << name;
        // A refused load keeps the system the grid already had.
        EXPECT_NE(grid.GetSystem(), nullptr) << name;
    }
}

} // namespace
} // namespace GAME
