// The zone manager from generated records: pages, unknown zones, duplicates, key colours and
// region tints.
#include "world/ZoneManager.h"

#include "core/system/RandomGenerator.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "graphics/GraphicsCanvas.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TestEngine;

// The key test expects these zones in record-path order: caves, coast, hills.
constexpr const char* kHills = "records/zones/hills.dbr";
constexpr const char* kCoast = "records/zones/coast.dbr";
constexpr const char* kCaves = "records/zones/caves.dbr";

// The teleport map lists hills twice on the first page, coast on the second and third, and caves
// on the fourth. Only hills carries a teleport tag and a map index (4), which PagesDataAndTints
// reads back.
std::string ZoneDatabase()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(ZoneManager::kTeleportMapRecord)
        .String("FirstZoneList", {kHills, kHills})
        .String("SecondZoneList", {kCoast})
        .String("ThirdZoneList", {kCoast})
        .String("FourthZoneList", {kCaves});
    builder.AddRecord(kHills).String("ZoneNameTag", {"tagHills"}).String("TeleportNameTag", {"tpHills"}).Int("mapIndex", {4});
    builder.AddRecord(kCoast).String("ZoneNameTag", {"tagCoast"});
    builder.AddRecord(kCaves).String("ZoneNameTag", {"tagCaves"});
    return builder.Build();
}

// An engine whose database holds the teleport map (coast on pages 1 and 2, hills on page 0 twice,
// caves on page 3) and the zone records.
class Zones : public ::testing::Test {
protected:
    // The database file must exist before its folder becomes a source, and the engine needs that
    // file system before LoadDatabase. SeedRandom(7) makes later random draws repeat from run to
    // run.
    void SetUp() override
    {
        folder.Write("database.arz", ZoneDatabase());
        files.AddSource(folder.Path().string(), false, false, false);
        engine.SetFileSystem(&files);
        ASSERT_TRUE(engine.LoadDatabase("database.arz"));
        SeedRandom(7);
        world = &engine.MakeWorld();
    }
    // ZoneManager is reached through Get, so it is destroyed here and no zone data outlives this
    // test's database. The file system is detached before the members, files among them, go away.
    void TearDown() override
    {
        ZoneManager::Destroy();
        engine.SetFileSystem(nullptr);
    }

    // Each call adds a region at the origin with a fresh level name (z0.lvl, z1.lvl, and so on,
    // numbered by the world's region count). It tags the region with the given zone record, which
    // need not exist in the database.
    Region* RegionOfZone(const char* record)
    {
        const std::string name = "levels/z" + std::to_string(world->GetNumRegions()) + ".lvl";
        Region* region = TestSupport::AddTestRegion(*world, name.c_str(), IntVec3(0, 0, 0));
        region->SetZoneRecord(record);
        return region;
    }

    TestEngine engine;
    TestSupport::TempFolder folder;
    FileSystem files;
    World* world = nullptr;
};

TEST_F(Zones, PagesDataAndTints)
{
    ZoneManager& zones = *ZoneManager::Get();
    // The unknown record expects the first page, as does a null region below.
    struct Case {
        const char* record;
        ZonePage page;
    } cases[] = {{kHills, ZONE_PAGE_FIRST}, {kCoast, ZONE_PAGE_SECOND}, {kCaves, ZONE_PAGE_FOURTH},
                 {"records/zones/nowhere.dbr", ZONE_PAGE_FIRST}};
    for (const Case& c : cases)
        EXPECT_EQ(zones.GetActFromRegion(RegionOfZone(c.record)), c.page) << c.record;
    EXPECT_EQ(zones.GetActFromRegion(nullptr), ZONE_PAGE_FIRST);

    EXPECT_EQ(zones.GetZoneList(ZONE_PAGE_FIRST).size(), 2u) << "a zone listed twice stands twice";
    // A page past the fourth reads as the fourth, so page 7 returns the caves list.
    EXPECT_EQ(zones.GetZoneList(static_cast<ZonePage>(7)), zones.GetZoneList(ZONE_PAGE_FOURTH));
    EXPECT_EQ(zones.GetZoneList(static_cast<ZonePage>(7)).size(), 1u);

    const ZoneManager::ZoneData* hills = zones.GetZoneData(kHills);
    ASSERT_NE(hills, nullptr);
    EXPECT_EQ(hills->zoneNameTag, "tagHills");
    EXPECT_EQ(hills->teleportNameTag, "tpHills");
    EXPECT_EQ(hills->mapIndex, 4);
    EXPECT_EQ(zones.GetZoneData("records/zones/nowhere.dbr"), nullptr);
    // Key colours: whole 255ths below 1, from the project's generator.
    for (const float channel : {hills->r, hills->g, hills->b}) {
        // Each channel is a whole number of 255ths. For example, 0.2 * 255 = 51 passes, while 0.3
        // * 255 = 76.5 would fail.
        EXPECT_LT(channel, 1.0f);
        const float steps = channel * 255.0f;
        EXPECT_NEAR(steps, std::round(steps), 1e-3f);
    }

    // A region's tint is its zone's colour with alpha 1. A zone with no data tints black.
    const Color tint = RegionOfZone(kCoast)->GetTintColor();
    const ZoneManager::ZoneData* coast = zones.GetZoneData(kCoast);
    ASSERT_NE(coast, nullptr);
    EXPECT_EQ(tint, Color(coast->r, coast->g, coast->b, 1.0f));
    EXPECT_EQ(RegionOfZone("records/zones/nowhere.dbr")->GetTintColor(), Color(0, 0, 0, 1)) << "black without data";
}

// The key in pixels: per zone, in record-path order (caves, coast, hills), a white 30-pixel
// square holding the zone's colour, 34 pixels below the one before.
TEST(ZoneKey, WhiteSquaresHoldEachZonesColourThirtyFourApart)
{
    // A real engine with a 64 by 128 frame buffer, whose only data is the zone database.
    TestSupport::RunningEngine running({{"database.arz", ZoneDatabase()}}, TestSupport::RunningEngine::Setup::Sized(64, 128));
    const ZoneManager& zones = *ZoneManager::Get();
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    // The default target is cleared to black, so any pixel the key leaves untouched reads 0.
    canvas.SetTargetSurface(nullptr);
    canvas.ClearRenderSurface(nullptr, Color(0, 0, 0, 1), RENDER_CLEAR_COLOR);
    zones.RenderKey(canvas);
    std::vector<Pixel> frame(64 * 128);
    ASSERT_TRUE(running.Device().ReadFrameBuffer(frame.data(), 64, 128));
    // Reads the frame row-major, 64 pixels per row, keeping the low 24 bits so only the three
    // colour bytes are compared.
    const auto at = [&](int x, int y) { return frame[std::size_t(y) * 64 + std::size_t(x)] & 0xFFFFFFu; };

    int y = 0;
    // Squares stack downward from y = 0: caves at 0, coast at 34, hills at 68. Each is 30 rows
    // tall, leaving rows 30 to 33 black.
    for (const char* record : {kCaves, kCoast, kHills}) {
        SCOPED_TRACE(record);
        const ZoneManager::ZoneData* zone = zones.GetZoneData(record);
        ASSERT_NE(zone, nullptr);
        // Rounds to the nearest byte, so 0.5 gives 128. Inner pixels may then differ from it by
        // one per channel.
        const auto byte = [](float channel) { return static_cast<Pixel>(std::lround(channel * 255.0f)); };
        const Pixel colour = byte(zone->r) << 16 | byte(zone->g) << 8 | byte(zone->b);
        // The four corners (0,0), (29,29), (0,29) and (29,0) of each square are white.
        for (const auto& [x, dy] : {std::pair{0, 0}, std::pair{29, 29}, std::pair{0, 29}, std::pair{29, 0}})
            EXPECT_EQ(at(x, y + dy), 0xFFFFFFu) << "the white edge at " << x << ", " << dy;
        for (const auto& [x, dy] : {std::pair{1, 1}, std::pair{15, 15}, std::pair{28, 28}}) {
            const Pixel inside = at(x, y + dy);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int(inside >> shift & 0xFF), int(colour >> shift & 0xFF), 1) << x << ", " << dy;
        }
        EXPECT_EQ(at(15, y + 31), 0u) << "the gap below the square";
        EXPECT_EQ(at(31, y + 15), 0u) << "beside the square";
        y += 34;
    }
    // This test has no fixture, so it destroys the manager itself.
    ZoneManager::Destroy();
}

} // namespace
} // namespace GAME
