// A level whose ground is an indoor grid: made and resized in the editor, saved and loaded with
// its portal links, and a grid payload that does not load carried back unchanged.
#include "world/regions/Level.h"

#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Tile.h"
#include "terrain/grid/GridRegion.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "support/GridFixture.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::GridMeshPath;

// Grid record whose wall piece uses the door mesh; the portal test switches the grid to it by
// path.
constexpr const char* kDoors = "records/grid/doors.dbr";
constexpr const char* kTile = "records/test/tile.dbr";
// Chunk id whose payload the tests compare and replace as the grid's saved ground data.
constexpr std::uint32_t kGroundChunk = 6;

// Game data for the running engine: two grid records whose wallPieceMidI meshes differ, cell
// spacing 4, 3, 2 along X, Y, Z, and a Tile record at kTile.
std::vector<std::pair<std::string, std::string>> Data()
{
    TestSupport::GridRecord plain = {{"wallPieceMidI", {GridMeshPath("plain")}}};
    TestSupport::GridRecord doors = {{"wallPieceMidI", {GridMeshPath("door")}}};
    return TestSupport::GridData({{"records/underground/crypt/crypt.dbr", plain}, {kDoors, doors}},
                                 {{"cellSpacingX", 4.0f}, {"cellSpacingY", 3.0f}, {"cellSpacingZ", 2.0f}},
                                 {{kTile, "Tile"}});
}

// The chunks of a level file after its four-byte header.
struct LevelChunks {
    std::string header;
    std::vector<std::pair<std::uint32_t, std::string>> chunks;

    // Each chunk is a native-order id word, a size word, then the payload; a size past the end is
    // clipped by substr, and fewer than eight trailing bytes are dropped. For example, a chunk of
    // size 10 moves at from 4 to 22.
    explicit LevelChunks(const std::string& file) : header(file.substr(0, 4))
    {
        std::size_t at = 4;
        while (at + 8 <= file.size()) {
            std::uint32_t id, size;
            std::memcpy(&id, file.data() + at, 4);
            std::memcpy(&size, file.data() + at + 4, 4);
            chunks.emplace_back(id, file.substr(at + 8, size));
            at += 8 + size;
        }
    }
    // Returns the first chunk with this id; a missing id yields one static string shared by every
    // such call, so writing to it changes no chunk.
    std::string& Payload(std::uint32_t id)
    {
        for (auto& chunk : chunks)
            if (chunk.first == id)
                return chunk.second;
        static std::string none;
        return none;
    }
    // Size words are recomputed from the current payloads, so a replaced payload of a different
    // length still builds a consistent file.
    std::string Build() const
    {
        std::string file = header;
        for (const auto& [id, payload] : chunks) {
            const std::uint32_t size = std::uint32_t(payload.size());
            file.append(reinterpret_cast<const char*>(&id), 4).append(reinterpret_cast<const char*>(&size), 4);
            file += payload;
        }
        return file;
    }
};

// A failed save is recorded as a test failure, but whatever the writer holds is still returned.
std::string Saved(const Level& level)
{
    BinaryWriter writer;
    EXPECT_TRUE(level.SaveToBuffer(writer));
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

class LevelGrid : public ::testing::Test {
protected:
    // The destructor body runs before the members, so pending objects are destroyed while the
    // engine is still running.
    ~LevelGrid() override { ObjectManager::Get()->DestroyPendingObjects(UINT_MAX); }

    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
    // The level under test is the region's own, so resizing it can be checked against the region's
    // box.
    Level& level = *region.GetLevelPtr();
};

TEST_F(LevelGrid, NewGridAndResizeGridSizeTheLevelFromTheSpacing)
{
    level.NewGrid(2, 1, 3);
    const GridRegion* grid = level.GetGridRegion();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetXNumCells(), 2);
    EXPECT_EQ(grid->GetCellSpacing(), Vec3(4, 3, 2));
    EXPECT_TRUE(level.IsLoaded());
    EXPECT_TRUE(level.HasLoadedRenderData());
    EXPECT_TRUE(level.GetPostLoadCalled());
    EXPECT_TRUE(level.IsUnderground());
    // 2 cells x spacing 4 give width 8; 3 cells x spacing 2 give height 6. The box centre (4, 1.5,
    // 3) is half of (8, 3, 6).
    EXPECT_EQ(level.GetSectorLayers().GetWidth(), 8u);
    EXPECT_EQ(level.GetSectorLayers().GetHeight(), 6u);
    EXPECT_EQ(level.GetBoundingBox().center, Vec3(4, 1.5f, 3));

    Tile* tile = ObjectManager::Get()->CreateObjectFromFile<Tile>(kTile);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(level.AddEntity(tile, Coords::Translation(Vec3(1, 0.5f, 1))));

    level.ResizeGrid(3, 3, 3);
    EXPECT_EQ(grid->GetYNumCells(), 3);
    // Three floors of spacing 3 give a height of 9, so the extent is 4.5; the width becomes 3 x 4
    // = 12.
    EXPECT_EQ(level.GetBoundingBox().extents.y, 4.5f);
    EXPECT_EQ(region.GetBoundingBox().extents.y, 4.5f) << "the region's box follows";
    EXPECT_EQ(level.GetSectorLayers().GetWidth(), 12u);
    EXPECT_EQ(level.GetSectorLayers().GetHeight(), 6u);
    // Y goes from 1 to 3 floors, so the tile rises by 2 x 3 from 0.5 to 6.5.
    EXPECT_EQ(tile->GetCoords().GetRegionCoords().origin, Vec3(1, 6.5f, 1)) << "lifted by two floors";

    level.ResizeGrid(3, 2, 3);
    EXPECT_EQ(tile->GetCoords().GetRegionCoords().origin, Vec3(1, 6.5f, 1)) << "shrinking moves nothing";
}

// A grid the loader would refuse is not made: the level stays as it was.
TEST_F(LevelGrid, SizesTheGridRefusesLeaveTheLevelAsItWas)
{
    ASSERT_TRUE(level.NewGrid(2, 1, 3));
    const GridRegion* grid = level.GetGridRegion();
    const struct {
        int x, y, z;
    } sizes[] = {{4, 0, 4}, {0, 1, 1}, {1, 1, 0}, {-2, 1, 1}, {1025, 1, 1024}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << " x " << size.z);
        EXPECT_FALSE(level.NewGrid(size.x, size.y, size.z));
        EXPECT_FALSE(level.ResizeGrid(size.x, size.y, size.z));
        EXPECT_EQ(level.GetGridRegion(), grid) << "the grid stays";
        EXPECT_EQ(grid->GetXNumCells(), 2);
        EXPECT_EQ(grid->GetYNumCells(), 1);
        EXPECT_EQ(grid->GetZNumCells(), 3);
        EXPECT_EQ(level.GetSectorLayers().GetWidth(), 8u);
        // A standalone level with no region confirms that the unchanged grid still saves and
        // loads.
        Level loaded(nullptr);
        const std::string file = Saved(level);
        ASSERT_TRUE(loaded.Load(file.data(), file.size(), false));
        EXPECT_NE(loaded.GetGridRegion(), nullptr) << "what the level writes, it reads";
        loaded.Unload(false);
    }
}

TEST_F(LevelGrid, AGridLevelSavesAndLoadsWithItsPortalLinks)
{
    level.NewGrid(2, 1, 2);
    GridRegion* grid = level.GetGridRegion();
    grid->SetSystem(kDoors);
    // With the door system, the 2 x 1 x 2 grid registers four portals in the region.
    ASSERT_EQ(region.GetNumPortals(), 4);
    // A fresh id linked to one cell's portal must survive the round trip unchanged.
    const UniqueId far = UniqueId::Generate();
    grid->GetBuiltCell(1, 0, 0).portal->SetConnectedPortalId(far);
    const std::string file = Saved(level);

    Region other(ABBox(Vec3(), Vec3(100, 100, 100)));
    Level loaded(&other);
    ASSERT_TRUE(loaded.Load(file.data(), file.size(), false));
    ASSERT_NE(loaded.GetGridRegion(), nullptr);
    EXPECT_EQ(other.GetNumPortals(), 0) << "portals are the main thread's: made in post-load";
    // Portals are created only here; Load alone left the region with none.
    loaded.PostLoad(false);
    ASSERT_EQ(other.GetNumPortals(), 4);
    const Portal* portal = loaded.GetGridRegion()->GetBuiltCell(1, 0, 0).portal;
    EXPECT_EQ(portal->GetId(), grid->GetBuiltCell(1, 0, 0).portal->GetId());
    EXPECT_EQ(portal->GetConnectedPortalId(), far);
    // Re-saving the loaded level must reproduce the ground chunk byte for byte.
    EXPECT_EQ(LevelChunks(Saved(loaded)).Payload(kGroundChunk), LevelChunks(file).Payload(kGroundChunk));
    loaded.Unload(false);
}

TEST_F(LevelGrid, AGridPayloadThatDoesNotLoadIsWrittenBackUnchanged)
{
    level.NewGrid(2, 1, 2);
    const LevelChunks good(Saved(level));
    // A copy is taken because Payload is non-const and good is const.
    const std::string ground = LevelChunks(good).Payload(kGroundChunk);
    ASSERT_GT(ground.size(), 12u);
    std::string hugeCounts = ground;
    const std::uint32_t huge = 0x7FFFFFFF;
    // X, Y, Z stand before the 5 x 1 x 5 lattice bytes and the four feature pairs.
    for (std::size_t word = 0; word < 3; ++word)
        std::memcpy(hugeCounts.data() + ground.size() - 25 - 8 - 12 + 4 * word, &huge, 4);
    // No floors under a wide grid: nothing to read, but a level box (and a water sized to it)
    // 16,777,474 cells wide.
    std::string noFloors = ground;
    // X = 16777474, Y = 0, Z = 1, written at the same offsets as the huge counts.
    for (const auto& [word, value] : {std::pair{0u, 16777474u}, std::pair{1u, 0u}, std::pair{2u, 1u}})
        std::memcpy(noFloors.data() + ground.size() - 25 - 8 - 12 + 4 * word, &value, 4);
    // Cases: the second 32-bit word replaced by 3, the payload cut short by three bytes, huge
    // counts, and no floors.
    const std::string cases[] = {ground.substr(0, 4) + std::string("\3\0\0\0", 4) + ground.substr(8),
                                 ground.substr(0, ground.size() - 3), hugeCounts, noFloors};
    for (const std::string& bad : cases) {
        LevelChunks file = good;
        file.Payload(kGroundChunk) = bad;
        Region other(ABBox(Vec3(), Vec3(100, 100, 100)));
        Level& loaded = *other.GetLevelPtr();
        // The region's own level is unloaded first so that Load starts from an empty level.
        loaded.Unload(false);
        const std::string bytes = file.Build();
        ASSERT_TRUE(loaded.Load(bytes.data(), bytes.size(), false));
        // No grid is built from a bad payload, yet the file as a whole still loads.
        EXPECT_EQ(loaded.GetGridRegion(), nullptr);
        // The unread payload is kept and written back exactly as it was read.
        EXPECT_EQ(LevelChunks(Saved(loaded)).Payload(kGroundChunk), bad);
    }
}

} // namespace
} // namespace GAME
