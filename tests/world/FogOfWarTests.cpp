/*
 * Tests the fog-of-war grid, its file and its save paths. A FogOfWar is sized from a region's
 * extent and uncovered by AddVisibility. It is queried with IsInFog in world units or with GetCell
 * in grid cells, and it is written to and read from a small binary file. RegionPaths maps a level
 * name to that file under the save folder. The last test drives the same fog through a World whose
 * regions save it when unloaded and read it back on the next query.
 */
#include "data/streams/BinaryWriter.h"
#include "world/World.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/FogOfWar.h"
#include "world/regions/Region.h"
#include "world/regions/RegionPaths.h"

#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace GAME {
namespace {

using TestSupport::TempFolder;

TEST(FogOfWar, GridsArePowersOfTwoSizedFromTheExtent)
{
    // Each side is the next power of two at or above the extent, and at least 16 in these cases.
    // The scale is cells per world unit: 128 / 100 = 1.28 and 64 / 40 = 1.6. An extent of 2000
    // gives 512 cells, and 512 / 2000 = 0.256.
    struct Case {
        int extentX, extentZ;
        int width, height;
        float scaleX, scaleZ;
    } cases[] = {
        {100, 40, 128, 64, 1.28f, 1.6f},
        {10, 10, 16, 16, 1.6f, 1.6f},
        {2000, 2000, 512, 512, 0.256f, 0.256f},
        {0, -5, 16, 16, 16.0f, 16.0f}, // an empty extent counts as 1 instead of dividing by 0
    };
    for (const Case& c : cases) {
        FogOfWar fog;
        ASSERT_TRUE(fog.Initialize(c.extentX, c.extentZ));
        EXPECT_EQ(fog.GetWidth(), c.width);
        EXPECT_EQ(fog.GetHeight(), c.height);
        EXPECT_FLOAT_EQ(fog.GetScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(fog.GetScaleZ(), c.scaleZ);
        EXPECT_TRUE(fog.IsInFog({1, 0, 1})) << "all fogged at first";
    }
}

TEST(FogOfWar, VisibilityUncoversADiscAndNeverDarkens)
{
    FogOfWar fog;
    fog.Initialize(128, 128);
    const Vec3 p(60, 0, 60);
    fog.AddVisibility(p, 0);
    EXPECT_FALSE(fog.IsInFog(p));
    EXPECT_FALSE(fog.IsInFog({80, 0, 60})) << "20 units away";
    // Cells are addressed as column x and row height - z - 1, so world z 60 on this 128-cell grid
    // is row 67.
    EXPECT_LE(fog.GetCell(80, 128 - 60 - 1), 86);
    EXPECT_TRUE(fog.IsInFog({88, 0, 60})) << "28 units away";
    EXPECT_TRUE(fog.IsInFog({-0.5f, 0, 60})) << "negative coordinates are outside";
    EXPECT_TRUE(fog.IsInFog({500, 0, 60}));

    // Visibility only lowers cell values. A second disc centred farther away, or one wholly off
    // the grid, leaves this cell no higher than before and the centre cell at 0.
    const std::uint8_t before = fog.GetCell(85, 128 - 60 - 1);
    fog.AddVisibility({100, 0, 60}, 0); // farther from that cell than it was
    fog.AddVisibility({-1000, 0, 60}, 0);
    EXPECT_LE(fog.GetCell(85, 128 - 60 - 1), before);
    EXPECT_EQ(fog.GetCell(60, 128 - 60 - 1), 0);
}

TEST(FogOfWar, FilesRoundTripAndBadFilesLeaveTheFogAlone)
{
    TempFolder folder;
    FogOfWar fog;
    fog.Initialize(100, 40);
    fog.AddVisibility({30, 0, 10}, 0);
    // None of the folders on this path exist yet, so Write has to create them.
    const std::string path = folder.File("save/fow/levels/a.fow");
    ASSERT_TRUE(fog.Write(path)) << "the folders are made";

    FogOfWar back;
    ASSERT_TRUE(back.Read(path));
    EXPECT_EQ(back.GetWidth(), 128);
    EXPECT_EQ(back.GetHeight(), 64);
    EXPECT_FLOAT_EQ(back.GetScaleX(), 1.28f);
    for (int row = 0; row < 64; ++row)
        for (int column = 0; column < 128; ++column)
            ASSERT_EQ(back.GetCell(column, row), fog.GetCell(column, row));

    const std::string good = TempFolder::Read(path);
    // The file is a 20-byte header followed by one byte per cell. The header holds the version,
    // width, height and the two scales, four bytes each, so the size is 20 + 128 * 64 = 8212
    // bytes.
    EXPECT_EQ(good.size(), 20u + 128 * 64);
    // Builds a header in the same layout, so each bad file below differs from a valid one in a
    // single rule.
    const auto header = [](std::uint32_t version, std::uint32_t w, std::uint32_t h, float scale) {
        BinaryWriter writer;
        writer.WriteUInt32(version);
        writer.WriteUInt32(w);
        writer.WriteUInt32(h);
        writer.WriteFloat(scale);
        writer.WriteFloat(scale);
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
    };
    const std::string bad[] = {
        good.substr(0, good.size() - 1),                        // a cell short
        header(2, 16, 16, 1) + std::string(256, '\0'),          // another version
        header(1, 24, 16, 1) + std::string(24 * 16, '\0'),      // not a power of two
        header(1, 1024, 16, 1) + std::string(1024 * 16, '\0'),  // too wide
        header(1, 16, 16, 0) + std::string(256, '\0'),          // no scale
        std::string(),                                           // empty
    };
    // For each bad file, a fog freshly read from the good file must refuse it and keep its size
    // and its uncovered cell. A failed Read therefore leaves the previous grid in place.
    for (const std::string& bytes : bad) {
        const std::string badPath = folder.Write("bad.fow", bytes);
        FogOfWar kept; // a fog owns its texture, so it is read again rather than copied
        ASSERT_TRUE(kept.Read(path));
        EXPECT_FALSE(kept.Read(badPath));
        EXPECT_EQ(kept.GetWidth(), 128);
        EXPECT_FALSE(kept.IsInFog({30, 0, 10})) << "the fog stays as it was";
    }
    // A file that does not exist also fails to read.
    EXPECT_FALSE(back.Read(folder.File("missing.fow")));
}

TEST(RegionPaths, FogFilesStayInTheSaveFolder)
{
    // The fog path is the save folder, then "fow/", then the name with its extension swapped for
    // ".fow", or with ".fow" appended when there is no extension. Backslashes pass through
    // unchanged. Names that climb with "..", are absolute, start with a drive or are empty give an
    // empty path.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"levels/a/b.lvl", "/save/fow/levels/a/b.fow"},
        {"Levels\\A\\b.lvl", "/save/fow/Levels\\A\\b.fow"},
        {"ab", "/save/fow/ab.fow"},
        {"abcd", "/save/fow/abcd.fow"},
        {"../x.lvl", ""},
        {"levels/../../x.lvl", ""},
        {"/etc/x.lvl", ""},
        {"c:/x.lvl", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegionPaths::GetFogOfWarPath("/save/", c.name), c.expected) << c.name;

    // A temporary level copy lives under the private temporary folder and keeps the file name, and
    // that folder grants rights to its owner alone. A name that climbs out of itself gives an
    // empty path.
    int region = 0;
    const std::string temporary = RegionPaths::GetTemporaryLevelPath(&region, "levels/a/b.lvl");
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(temporary.rfind(RegionPaths::GetPrivateTemporaryFolder(), 0), 0u);
    EXPECT_NE(temporary.find("b.lvl"), std::string::npos);
    const auto permissions = std::filesystem::status(RegionPaths::GetPrivateTemporaryFolder()).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all) << "private";
    EXPECT_NE(RegionPaths::GetTemporaryLevelPath(&region, "b.lvl"), "b.lvl") << "a bare name is not the level itself";
    EXPECT_EQ(RegionPaths::GetTemporaryLevelPath(&region, "levels/.."), "");
}

TEST(RegionFog, TheSavingThreadWritesTheFogAndTheNextUseReadsIt)
{
    TempFolder folder;
    TestSupport::TestEngine engine;
    engine.SetSavePath(folder.Path().string() + "/");
    World& world = engine.MakeWorld();
    // The regions sit 64 units apart along x, so the region point (60, 0, 32) and the neighbour
    // point (2, 0, 32) lie 6 units apart, inside one uncovered disc.
    Region* region = TestSupport::AddTestRegion(world, "levels/fog.lvl", IntVec3(100, 0, 0));
    Region* neighbour = TestSupport::AddTestRegion(world, "levels/other.lvl", IntVec3(164, 0, 0));

    // Visibility around a point near the shared border reaches both regions' fogs.
    world.AddFOWVisibility(WorldVec3(region, {60, 0, 32}), 0);
    EXPECT_FALSE(world.IsInFog(WorldVec3(region, {60, 0, 32})));
    EXPECT_FALSE(neighbour->IsInFog(WorldVec3(neighbour, {2, 0, 32})));
    EXPECT_TRUE(world.IsInFog(WorldVec3(region, {5, 0, 5})));
    // A default WorldVec3 has no region and counts as fogged.
    EXPECT_TRUE(world.IsInFog(WorldVec3()));
    EXPECT_FALSE(region->GetFogOfWar(true)->IsInFog({60, 0, 32})) << "the second fog too";

    // Unloading hands the fog to the saving thread. The next query reads the file back, so the
    // uncovered point stays clear while the rest stays fogged.
    region->UnloadFOW();
    EXPECT_TRUE(region->IsInFog(WorldVec3(region, {5, 0, 5})));
    EXPECT_FALSE(region->IsInFog(WorldVec3(region, {60, 0, 32}))) << "read back after the save ended";
    EXPECT_TRUE(std::filesystem::exists(folder.File("fow/levels/fog.fow")));

    // The region's end saves its fog too.
    world.AddFOWVisibility(WorldVec3(region, {10, 0, 10}), 0);
    // Unloading the world saves both regions' fogs, including the neighbour's, which was never
    // unloaded by hand.
    world.Unload();
    FogOfWar saved;
    ASSERT_TRUE(saved.Read(folder.File("fow/levels/fog.fow")));
    EXPECT_FALSE(saved.IsInFog({10, 0, 10}));
    EXPECT_TRUE(std::filesystem::exists(folder.File("fow/levels/other.fow")));
}

} // namespace
} // namespace GAME
