// The ambiance manager over sectors painted in two regions (one above ground, one underground),
// read through what it hands on: the engine's cinematic text, the jukebox's commands (from its log),
// the graphics engine's fog and the environment colours, the boss flag, and the night-light
// scale and shadow intensity at set times of day.
#include "world/AmbianceManager.h"

#include "graphics/GraphicsEngine.h"
#include "platform/Jukebox.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/coords/WorldFrustum.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/AmbientSectorData.h"
#include "world/sectors/FogSectorData.h"
#include "world/sectors/NameSectorData.h"
#include "world/sectors/SectorDataManager.h"

#include "DatabaseBuilder/DatabaseBuilder.h"

#include "terrain/grid/GridRegion.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A command the jukebox was given, as its log tells it.
struct Request {
    enum Kind { MUSIC_PLAYLIST, AMBIENT_PLAYLIST, EVENT_MUSIC };
    Kind kind = MUSIC_PLAYLIST;
    std::string record;

    bool operator==(const Request& other) const = default;
};

// The playlists the sectors name (music and event music records that make sessions) and a
// boss fight's music.
std::string PlaylistDatabase()
{
    Tools::DatabaseBuilder builder;
    for (const char* music : {"records/music/forest.dbr", "records/music/mine.dbr"})
        builder.AddRecord(music).String("Class", {"MusicSession"});
    for (const char* event : {"records/music/fanfare.dbr", "records/music/drums.dbr"})
        builder.AddRecord(event).String("Class", {"EventMusicSession"}).String("eventMusicName", {"event.wav"});
    builder.AddRecord("records/music/boss.dbr").String("Class", {"BossMusicSession"});
    return builder.Build();
}

// Two regions far apart, each with a finished level of 64 x 64 cells of sector layers: "outside"
// on open ground and "cave" on a grid (underground). The clock stands at noon.
class AmbianceTest : public ::testing::Test {
protected:
    AmbianceTest()
        : running({{"database.arz", PlaylistDatabase()}}), records(running.Engine().GetSectorDataManager()), ambiance(*running.Engine().GetAmbianceManager()),
          graphics(running.Graphics()), dayNight(*DayNightManager::Get()), jukebox(*Jukebox::Get())
    {
        outside = AddRegion("outside", IntVec3(0, 0, 0), false);
        cave = AddRegion("cave", IntVec3(1000, 0, 0), true);
        dayNight.Enable(false);
        dayNight.SetTime(12.0f);
        jukebox.LogMusic(true);
        jukebox.LogSounds(true);
        jukebox.StartMusic();
        running.Engine().ClearMessages();
    }

    Region* AddRegion(const char* name, const IntVec3& offset, bool underground)
    {
        Region* region = TestSupport::AddTestRegion(*running.Engine().GetWorld(), name, offset);
        auto level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64, 64));
        level->GetSectorLayers().Initialize(64, 64);
        if (underground)
            level->SetGridRegion(std::make_unique<GridRegion>(region));
        region->SetLevel(std::move(level));
        region->GetLevelPtr()->PostLoad(false);
        return region;
    }

    template <class Record>
    Record& NewRecord(SectorKind kind)
    {
        records.NewSectorData(kind);
        return static_cast<Record&>(*records.GetSectorData(kind, records.GetNumSectorData(kind) - 1));
    }

    // Paints the record's sector over the cells x0..x1, z0..z1 of the region.
    void Paint(Region* region, const SectorData& record, int x0, int z0, int x1, int z1)
    {
        SectorLayers& layers = region->GetLevelPtr()->GetSectorLayers();
        ASSERT_TRUE(layers.PrimeForEdit(record.GetKind(), record.GetId()));
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                layers.Edit(x, z, true);
    }

    void MoveTo(Region* region, float x, float z) { ambiance.SetTargetPosition(WorldVec3(region, Vec3(x, 0.0f, z))); }
    float ShownAlpha() { return running.Engine().GetCinematicTextAlpha(); }
    const std::string& ShownText() { return running.Engine().GetCinematicText(); }
    // The commands the jukebox logged since the last call.
    std::vector<Request> TakeRequests()
    {
        static const struct {
            Request::Kind kind;
            std::string prefix;
            std::string suffix;
        } kLines[] = {
            {Request::MUSIC_PLAYLIST, "Jukebox Command:  Load Music Playlist: ", ""},
            {Request::AMBIENT_PLAYLIST, "Jukebox Command:  Putting ", ", in stored ambient slot."},
            {Request::EVENT_MUSIC, "Jukebox Command:  Play Event Music: ", ""},
        };
        std::vector<Request> requests;
        for (const TestSupport::TestEngine::Message& message : running.Engine().Messages()) {
            for (const auto& line : kLines) {
                const std::string& text = message.text;
                if (text.rfind(line.prefix, 0) == 0 && text.size() >= line.prefix.size() + line.suffix.size() &&
                    text.compare(text.size() - line.suffix.size(), line.suffix.size(), line.suffix) == 0)
                    requests.push_back({line.kind, text.substr(line.prefix.size(),
                                                               text.size() - line.prefix.size() - line.suffix.size())});
            }
        }
        running.Engine().ClearMessages();
        return requests;
    }

    TestSupport::RunningEngine running;
    SectorDataManager& records;
    AmbianceManager& ambiance;
    GraphicsEngine& graphics;
    DayNightManager& dayNight;
    Jukebox& jukebox;
    Region* outside = nullptr;
    Region* cave = nullptr;
};

TEST_F(AmbianceTest, ANameFadesInStaysAndFadesOutOverNineSeconds)
{
    auto& meadow = NewRecord<NameSectorData>(SECTOR_NAME);
    meadow.displayName = "tagMeadow";
    meadow.textCinematic = true;
    Paint(outside, meadow, 10, 10, 19, 19);

    MoveTo(outside, 5.5f, 5.5f);
    ambiance.Update(16);
    EXPECT_EQ(ShownText(), "");
    EXPECT_EQ(ShownAlpha(), 0.0f);
    EXPECT_FALSE(running.Engine().IsTextCinematic());

    MoveTo(outside, 15.5f, 15.5f);
    ambiance.Update(0);
    EXPECT_EQ(ShownText(), "tagMeadow");
    EXPECT_EQ(ShownAlpha(), 0.0f) << "0 s";
    EXPECT_TRUE(running.Engine().IsTextCinematic());
    const struct {
        int ms;
        float alpha;
        const char* when;
    } steps[] = {
        {1500, 0.5f, "1.5 s"}, {1500, 1.0f, "3 s"}, {3000, 1.0f, "6 s"},
        {1500, 0.5f, "7.5 s"}, {1500, 0.0f, "9 s"}, {5000, 0.0f, "14 s"},
    };
    for (const auto& step : steps) {
        ambiance.Update(step.ms);
        EXPECT_NEAR(ShownAlpha(), step.alpha, 1e-6f) << step.when;
        EXPECT_EQ(ShownText(), "tagMeadow") << step.when;
    }
    // Leaving the sector keeps the name (faded out) and drops the cinematic flag.
    MoveTo(outside, 40.5f, 40.5f);
    ambiance.Update(16);
    EXPECT_EQ(ShownText(), "tagMeadow");
    EXPECT_FALSE(running.Engine().IsTextCinematic());
}

TEST_F(AmbianceTest, NamesShowOnceUnlessToldOtherwiseAndOneNameKeepsItsTimer)
{
    auto& cave1 = NewRecord<NameSectorData>(SECTOR_NAME);
    cave1.displayName = "tagHollow";
    auto& cave2 = NewRecord<NameSectorData>(SECTOR_NAME); // same name, a sector of its own
    cave2.displayName = "tagHollow";
    auto& hill = NewRecord<NameSectorData>(SECTOR_NAME);
    hill.displayName = "tagHill";
    hill.onlyShowOnce = false;
    Paint(outside, cave1, 10, 10, 19, 19);
    Paint(outside, cave2, 20, 10, 29, 19);
    Paint(outside, hill, 40, 10, 49, 19);

    // Enters a sector and lets 4.5 s pass (the middle of the name's time): the alpha shown.
    const auto enter = [&](float x) {
        MoveTo(outside, x, 15.5f);
        ambiance.Update(0);
        ambiance.Update(4500);
        return ShownAlpha();
    };
    EXPECT_EQ(enter(15.5f), 1.0f) << "first time in";
    EXPECT_EQ(ShownText(), "tagHollow");
    // Walking on into the other sector of the same name: its time runs on, it does not start
    // again (a restart would show alpha 0, then 0.5 after 1.5 s).
    MoveTo(outside, 25.5f, 15.5f);
    ambiance.Update(1500);
    EXPECT_EQ(ShownAlpha(), 1.0f);
    ambiance.Update(1500);
    EXPECT_NEAR(ShownAlpha(), 0.5f, 1e-6f);

    EXPECT_EQ(enter(45.5f), 1.0f);
    EXPECT_EQ(ShownText(), "tagHill");
    EXPECT_EQ(enter(15.5f), 0.0f) << "seen before, shown once";
    EXPECT_EQ(ShownText(), "tagHollow");
    EXPECT_EQ(enter(45.5f), 1.0f) << "seen before, shown every time";

    // A new world forgets what was seen.
    ambiance.Reset();
    EXPECT_EQ(enter(15.5f), 1.0f);
    EXPECT_EQ(ShownText(), "tagHollow");
}

TEST_F(AmbianceTest, MusicWhilePlayingEventMusicOnceAndAmbienceAlways)
{
    auto& forest = NewRecord<AmbientSectorData>(SECTOR_AMBIENT);
    forest.musicPlaylist = "records/music/forest.dbr";
    forest.ambientPlaylist = "records/ambience/birds.dbr";
    forest.eventMusic = "records/music/fanfare.dbr";
    auto& mine = NewRecord<AmbientSectorData>(SECTOR_AMBIENT);
    mine.musicPlaylist = "records/music/mine.dbr";
    mine.ambientPlaylist = "records/ambience/drips.dbr";
    mine.eventMusic = "records/music/drums.dbr";
    Paint(outside, forest, 10, 10, 19, 19);
    Paint(outside, mine, 30, 10, 39, 19);
    const auto music = [](const char* record) { return Request{Request::MUSIC_PLAYLIST, record}; };
    const auto ambient = [](const char* record) { return Request{Request::AMBIENT_PLAYLIST, record}; };
    const auto event = [](const char* record) { return Request{Request::EVENT_MUSIC, record}; };

    jukebox.StopMusic();
    MoveTo(outside, 15.5f, 15.5f);
    ambiance.Update(16);
    EXPECT_EQ(TakeRequests(), std::vector<Request>{ambient("records/ambience/birds.dbr")}) << "no music plays";
    jukebox.StartMusic();
    ambiance.Update(16);
    EXPECT_EQ(TakeRequests(),
              (std::vector<Request>{music("records/music/forest.dbr"), event("records/music/fanfare.dbr")}));
    ambiance.Update(16);
    EXPECT_TRUE(TakeRequests().empty()) << "nothing new";

    MoveTo(outside, 35.5f, 15.5f);
    ambiance.Update(16);
    EXPECT_EQ(TakeRequests(), (std::vector<Request>{music("records/music/mine.dbr"), event("records/music/drums.dbr"),
                                                    ambient("records/ambience/drips.dbr")}));
    MoveTo(outside, 15.5f, 15.5f);
    ambiance.Update(16);
    EXPECT_EQ(TakeRequests(),
              (std::vector<Request>{music("records/music/forest.dbr"), ambient("records/ambience/birds.dbr")}))
        << "the fanfare has played";

    // The boss music took over: the sector's playlist is given again, its event music is not.
    ambiance.ResetAmbientMusic();
    ambiance.Update(16);
    EXPECT_EQ(TakeRequests(), std::vector<Request>{music("records/music/forest.dbr")});
    ambiance.Update(16);
    EXPECT_TRUE(TakeRequests().empty());

    // The jukebox's boss music ends: the manager's next update gives the playlist again.
    jukebox.InitiateBossMusic("records/music/boss.dbr");
    ASSERT_TRUE(jukebox.IsPlayingBossMusic());
    jukebox.DeleteBossMusic();
    EXPECT_FALSE(jukebox.IsPlayingBossMusic());
    ambiance.Update(16);
    EXPECT_EQ(TakeRequests(), std::vector<Request>{music("records/music/forest.dbr")});
}

// Without a target, or with one whose level is not there, an update changes nothing; a boss
// sector under the target raises the flag.
TEST_F(AmbianceTest, NoTargetNoChangeAndTheBossFlag)
{
    auto& boss = NewRecord<SectorData>(SECTOR_BOSS);
    auto& name = NewRecord<NameSectorData>(SECTOR_NAME);
    Paint(outside, boss, 0, 0, 9, 9);
    Paint(outside, name, 0, 0, 9, 9);
    auto& forest = NewRecord<AmbientSectorData>(SECTOR_AMBIENT);
    forest.ambientPlaylist = "records/ambience/birds.dbr";
    Paint(outside, forest, 0, 0, 9, 9);
    running.Engine().SetCinematicText("before", 0.25f);

    const auto unchanged = [&](const char* what) {
        ambiance.Update(1000);
        EXPECT_EQ(ShownText(), "before") << what;
        EXPECT_EQ(ShownAlpha(), 0.25f) << what;
        EXPECT_TRUE(TakeRequests().empty()) << what;
        EXPECT_FALSE(ambiance.TargetIsInBossMusicZone()) << what;
        EXPECT_EQ(ambiance.GetNightLightScale(), 1.0f) << what;
        EXPECT_EQ(ambiance.GetShadowIntensity(), 1.0f) << what << " (at noon an update makes it 0)";
    };
    unchanged("no target");
    Region* bare = TestSupport::AddTestRegion(*running.Engine().GetWorld(), "bare", IntVec3(3000, 0, 0));
    MoveTo(bare, 5.5f, 5.5f);
    unchanged("a region without a level");
    ambiance.SetTargetPosition(WorldVec3());
    unchanged("a target nowhere");

    MoveTo(outside, 5.5f, 5.5f);
    ambiance.Update(16);
    EXPECT_TRUE(ambiance.TargetIsInBossMusicZone());
    EXPECT_EQ(ambiance.GetShadowIntensity(), 0.0f);
    MoveTo(outside, 20.5f, 5.5f);
    ambiance.Update(16);
    EXPECT_FALSE(ambiance.TargetIsInBossMusicZone());
}

TEST_F(AmbianceTest, FogEasesInOverTwentyUpdatesWhileItsColourJumps)
{
    auto& clear = NewRecord<FogSectorData>(SECTOR_FOG);
    clear.fogColor = Color(1, 0, 0, 1);
    clear.lightColor = Color(0.5f, 0.5f, 0.5f, 1);
    auto& mist = NewRecord<FogSectorData>(SECTOR_FOG);
    mist.fogColor = Color(0.2f, 0.4f, 0.6f, 1);
    mist.lightColor = Color(0.2f, 0.4f, 0.6f, 1);
    mist.skyAmbientColor = Color(0.1f, 0.1f, 0.1f, 1);
    mist.groundAmbientColor = Color(0.3f, 0.3f, 0.3f, 1);
    mist.depthFogDensity = 0.8f;
    mist.heightFogDensity = 0.4f;
    mist.depthFogParameter1 = 30;
    mist.depthFogParameter2 = 70;
    mist.heightFogParameter1 = 5;
    mist.heightFogParameter2 = 15;
    Paint(outside, clear, 0, 0, 9, 9);
    Paint(outside, mist, 20, 0, 29, 9);
    const WorldVec3 inClear(outside, Vec3(5, 0, 5));
    const WorldVec3 inMist(outside, Vec3(25, 0, 5));
    const auto near = [](const Color& c, float r, float g, float b) {
        return std::fabs(c.r - r) < 1e-5f && std::fabs(c.g - g) < 1e-5f && std::fabs(c.b - b) < 1e-5f && c.a == 1.0f;
    };

    // Black until the environment's first update (the portal renderer multiplies by them).
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::OUTSIDE), Color(0, 0, 0, 1));
    graphics.EnableFog(true);
    for (int i = 0; i < 25; ++i)
        ambiance.UpdateEnvironmentEffects(inClear);
    EXPECT_FALSE(graphics.IsFogEnabled()) << "densities of 0 keep fog off whatever its colour";
    EXPECT_TRUE(near(ambiance.GetLightColor(AmbianceManager::OUTSIDE), 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(near(ambiance.GetSkyAmbientColor(AmbianceManager::OUTSIDE), 1, 1, 1));
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::UNDERGROUND), Color(0, 0, 0, 1)) << "the other environment";

    for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE(k);
        ambiance.UpdateEnvironmentEffects(inMist);
        const float share = float(k) / 20.0f;
        ASSERT_TRUE(graphics.IsFogEnabled());
        EXPECT_TRUE(near(graphics.GetFogColor(), 0.2f, 0.4f, 0.6f)) << "the colour is there at once";
        EXPECT_NEAR(graphics.GetDepthFog().x, 30.0f, 1e-4f);
        EXPECT_NEAR(graphics.GetDepthFog().y, 70.0f, 1e-4f);
        EXPECT_NEAR(graphics.GetDepthFog().z, 0.8f * share, 1e-5f) << "the density eases in";
        EXPECT_NEAR(graphics.GetHeightFog().x, 5.0f, 1e-4f);
        EXPECT_NEAR(graphics.GetHeightFog().y, 15.0f, 1e-4f);
        EXPECT_NEAR(graphics.GetHeightFog().z, 0.4f * share, 1e-5f);
        const Color& light = ambiance.GetLightColor(AmbianceManager::OUTSIDE);
        EXPECT_NEAR(light.r, 0.5f + (0.2f - 0.5f) * share, 1e-5f);
        EXPECT_NEAR(light.b, 0.5f + (0.6f - 0.5f) * share, 1e-5f);
        EXPECT_NEAR(ambiance.GetGroundAmbientColor(AmbianceManager::OUTSIDE).g, 1.0f + (0.3f - 1.0f) * share, 1e-5f);
    }

    // Back into clear air the fog thins out over the next 20 updates, its colour drifting too.
    ambiance.UpdateEnvironmentEffects(inClear);
    EXPECT_TRUE(graphics.IsFogEnabled());
    EXPECT_NEAR(graphics.GetDepthFog().z, 0.8f * 19.0f / 20.0f, 1e-5f);
    EXPECT_NEAR(graphics.GetFogColor().r, (19.0f * 0.2f + 1.0f) / 20.0f, 1e-5f);
    for (int k = 2; k <= 20; ++k)
        ambiance.UpdateEnvironmentEffects(inClear);
    EXPECT_FALSE(graphics.IsFogEnabled());

    // Effects off: white and no fog.
    for (int k = 0; k < 5; ++k)
        ambiance.UpdateEnvironmentEffects(inMist);
    ASSERT_TRUE(graphics.IsFogEnabled());
    ambiance.EnableEnvironmentEffects(false);
    ambiance.UpdateEnvironmentEffects(inMist);
    EXPECT_FALSE(graphics.IsFogEnabled());
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::OUTSIDE), Color(1, 1, 1, 1));
    EXPECT_EQ(ambiance.GetGroundAmbientColor(AmbianceManager::OUTSIDE), Color(1, 1, 1, 1));

    // A reset blackens both environments until their next update; the averages stay.
    ambiance.Reset();
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::OUTSIDE), Color(0, 0, 0, 1));
    ambiance.UpdateEnvironmentEffects(inMist);
    EXPECT_TRUE(graphics.IsFogEnabled()) << "effects are on again after a reset";
    EXPECT_NEAR(graphics.GetDepthFog().z, 0.8f * 7.0f / 20.0f, 1e-5f);
}

// The frustum form updates the environment behind each portal the view sees: looking from
// outside at a doorway into the cave lights the underground environment.
TEST_F(AmbianceTest, AViewThroughADoorwayUpdatesTheEnvironmentBehindIt)
{
    TestSupport::JoinByDoorway(*outside, *cave);
    const Coords lookingAtTheDoorway = Coords::LookInDirection(Vec3(40, 1, 32), Vec3(1, 0, 0), Vec3(0, 1, 0));
    const Coords lookingAway = Coords::LookInDirection(Vec3(40, 1, 32), Vec3(-1, 0, 0), Vec3(0, 1, 0));
    ambiance.UpdateEnvironmentEffects(WorldFrustum(outside, TestSupport::ViewFrustum(lookingAway, 80.0f)));
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::UNDERGROUND), Color(0, 0, 0, 1));
    ambiance.UpdateEnvironmentEffects(WorldFrustum(outside, TestSupport::ViewFrustum(lookingAtTheDoorway, 80.0f)));
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::UNDERGROUND), Color(1, 1, 1, 1));
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::OUTSIDE), Color(0, 0, 0, 1)) << "only the far side";
}

// Night lights scale with the night factor (easing over the hour before sunset and the hour
// after sunrise), shadows with the shadow factor (six minutes either side); underground night
// lights are always at full scale, reached as the outdoor blend eases from 1 to 0.
TEST_F(AmbianceTest, NightLightScaleAndShadowIntensityAcrossDuskAndDawn)
{
    const float sunrise = dayNight.GetSunrise();
    const float sunset = dayNight.GetSunset();
    const struct {
        const char* when;
        float hours;
        float night;
        float shadow;
    } times[] = {
        {"noon", 12.0f, 0.0f, 0.0f},
        {"half an hour before sunset", sunset - 0.5f, 0.5f, 0.0f},
        {"three minutes after sunset", sunset + 0.05f, 1.0f, 0.5f},
        {"midnight", 0.0f, 1.0f, 1.0f},
        {"three minutes before sunrise", sunrise - 0.05f, 1.0f, 0.5f},
        {"half an hour after sunrise", sunrise + 0.5f, 0.5f, 0.0f},
        {"an hour and a half after sunrise", sunrise + 1.5f, 0.0f, 0.0f},
    };
    MoveTo(outside, 5.5f, 5.5f);
    for (const auto& t : times) {
        dayNight.SetTime(t.hours);
        ambiance.Update(16);
        EXPECT_NEAR(ambiance.GetNightLightScale(), t.night, 1e-3f) << t.when;
        EXPECT_NEAR(ambiance.GetShadowIntensity(), t.shadow, 1e-3f) << t.when;
    }

    dayNight.SetTime(12.0f);
    MoveTo(cave, 5.5f, 5.5f);
    ambiance.Update(16);
    EXPECT_NEAR(ambiance.GetNightLightScale(), 0.1f, 1e-5f) << "a tenth of the way underground";
    for (int i = 0; i < 100; ++i)
        ambiance.Update(16);
    EXPECT_EQ(ambiance.GetNightLightScale(), 1.0f);
    for (const auto& t : times) {
        dayNight.SetTime(t.hours);
        ambiance.Update(16);
        EXPECT_EQ(ambiance.GetNightLightScale(), 1.0f) << t.when;
    }
}

} // namespace
} // namespace GAME
