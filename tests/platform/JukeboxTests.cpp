// The jukebox over records in a database of the test's own, its sessions playing through the
// engine's sound manager on the recording output, its frames timed by the test clock.
#include "platform/JukeboxFixture.h"

#include "graphics/StatisticsOverlay.h"
#include "platform/music/AmbientSession.h"
#include "platform/music/EventMusicSession.h"
#include "platform/music/MusicSession.h"

#include <string>
#include <vector>

namespace GAME {
namespace {

// Adds to the shared fixture only a reader of the engine's log, so that each test can check which
// commands the jukebox logged between two points in time.
class JukeboxTest : public TestSupport::JukeboxFixture {
protected:
    // The jukebox's logged lines that start with `prefix`, taken.
    std::vector<std::string> Logged(const std::string& prefix)
    {
        // Each message that starts with `prefix` is kept with the prefix cut off; `rfind` at
        // position 0 only matches at the very start, so the scan is a prefix test.
        std::vector<std::string> lines;
        for (const auto& message : engine.Messages()) {
            if (message.text.rfind(prefix, 0) == 0)
                lines.push_back(message.text.substr(prefix.size()));
        }
        // Clearing the messages makes each call consume them, so the next call sees only lines
        // logged since this one.
        engine.ClearMessages();
        return lines;
    }
};

// The requests for b at 2.1 s and c at 3.1 s both fall within the delay that follows a's switch;
// only c is loaded, and b is never logged.
TEST_F(JukeboxTest, TwoAmbientRequestsWithinTheDelayLoadOnlyTheLastOnceTheDelayIsOver)
{
    for (const char* name : {"records/ambience/a.dbr", "records/ambience/b.dbr", "records/ambience/c.dbr"})
        records.AddRecord(name).String("Class", {"AmbientSession"});
    Start();
    Jukebox& jukebox = TheJukebox();
    jukebox.LogSounds(true);
    jukebox.StartAmbient();
    const std::string load = "Jukebox Command:  Load Ambient Playlist: ";

    jukebox.LoadAmbientPlaylist("records/ambience/a.dbr", false);
    // The first request finds no earlier switch to wait on, so it is logged and its session
    // becomes the incoming one within this one frame.
    Frame(100);
    EXPECT_EQ(Logged(load), std::vector<std::string>{"records/ambience/a.dbr"}) << "at once: no switch yet";
    ASSERT_NE(jukebox.GetIncomingAmbient(), nullptr);
    Run(2000);
    jukebox.LoadAmbientPlaylist("records/ambience/b.dbr", false);
    Run(1000);
    jukebox.LoadAmbientPlaylist("records/ambience/c.dbr", false);
    // The runs total 100 + 2000 + 1000 + 7800 = 10 900 ms since a's switch, still inside the
    // delay; the next 300 ms carry it past the end.
    Run(7800);
    EXPECT_TRUE(Logged(load).empty()) << "10.9 s after the switch";
    EXPECT_EQ(jukebox.GetCurrentAmbientPlaylist(), "records/ambience/a.dbr");
    Run(300);
    EXPECT_EQ(Logged(load), std::vector<std::string>{"records/ambience/c.dbr"});
    EXPECT_EQ(jukebox.GetCurrentAmbientPlaylist(), "records/ambience/c.dbr");

    // The current playlist asked for again waits for nothing; forced, it is made again.
    jukebox.LoadAmbientPlaylist("records/ambience/c.dbr", false);
    // An empty next playlist shows that the unforced request was dropped outright, because c is
    // already current; the forced one queues c again.
    EXPECT_EQ(jukebox.GetNextAmbientPlaylist(), "");
    jukebox.LoadAmbientPlaylist("records/ambience/c.dbr", true);
    EXPECT_EQ(jukebox.GetNextAmbientPlaylist(), "records/ambience/c.dbr");
}

// The cross-fade's volume scales, read from the loop's gains: the incoming session's loop rises
// as the current one's falls, over 10 s.
TEST_F(JukeboxTest, AmbienceCrossFadesOverTenSeconds)
{
    // At 2000 frames a second, 30 000 ms makes 60 000 frames, a tone long enough to outlast both
    // the 12 s settle and the 10 s fade.
    WriteTone("wind.wav", 30000, 2000);
    WriteTone("rain.wav", 30000, 2000);
    records.AddRecord("records/ambience/wind.dbr")
        .String("Class", {"AmbientSession"})
        .String("ambientLoop", {"wind.wav"})
        .Float("ambientLoopVolume", {1.0f});
    records.AddRecord("records/ambience/rain.dbr")
        .String("Class", {"AmbientSession"})
        .String("ambientLoop", {"rain.wav"})
        .Float("ambientLoopVolume", {1.0f});
    Start();
    Jukebox& jukebox = TheJukebox();
    jukebox.StartAmbient();
    jukebox.LoadAmbientPlaylist("records/ambience/wind.dbr", false);
    Run(12000);
    ASSERT_NE(jukebox.GetCurrentAmbient(), nullptr);
    EXPECT_EQ(jukebox.GetIncomingAmbient(), nullptr);
    // The wind session's loop is taken to be the newest record on the recording device; its gain
    // at 1.0 shows that the first fade-in has finished.
    const std::size_t wind = device->RecordCount() - 1;
    EXPECT_FLOAT_EQ(device->GetRecord(wind).gain, 1.0f);

    jukebox.LoadAmbientPlaylist("records/ambience/rain.dbr", false);
    Frame(200);
    ASSERT_NE(jukebox.GetIncomingAmbient(), nullptr);
    Run(200);
    // Frame(200) and Run(200) put 400 ms into the fade before the rain loop's record is read as
    // the newest one.
    const std::size_t rain = device->RecordCount() - 1;
    for (const int seconds : {5, 9}) {
        // Each run brings the clock to the given second since the request: 5 s is 400 + 4600 ms,
        // and 9 s adds 4000 ms more. The expected scales are 0.5 out and 0.5 in at 5 s, then 0.1
        // out and 0.9 in at 9 s.
        Run(seconds * 1000 - 400 - (seconds == 9 ? 4600 : 0));
        const float out = (10000.0f - seconds * 1000.0f) / 10000.0f;
        EXPECT_NEAR(device->GetRecord(wind).gain, out, 0.03f) << seconds << " s";
        EXPECT_NEAR(device->GetRecord(rain).gain, 1.0f - out, 0.03f) << seconds << " s";
    }
    // At 10.2 s the fade is over: rain is current, and wind's record is halted.
    Run(1200);
    EXPECT_EQ(jukebox.GetIncomingAmbient(), nullptr);
    ASSERT_NE(jukebox.GetCurrentAmbient(), nullptr);
    EXPECT_EQ(jukebox.GetCurrentAmbient()->GetRecordName(), "records/ambience/rain.dbr");
    EXPECT_FLOAT_EQ(device->GetRecord(rain).gain, 1.0f);
    EXPECT_TRUE(device->GetRecord(wind).halted) << "the old session is gone";
}

TEST_F(JukeboxTest, TheWaitingMusicTakesOverOnlyOnceTheCurrentIsSilent)
{
    // With the default rate of 8000 Hz, the drone lasts 3 s, so the current session falls silent
    // during the later runs.
    WriteTone("drone.wav", 3000);
    for (const char* name : {"records/music/a.dbr", "records/music/b.dbr"})
        records.AddRecord(name).String("Class", {"MusicSession"}).String("Drone", {"drone.wav"}).Int("droneMinTime", {60});
    records.AddRecord("records/music/playing.dbr").String("Class", {"MusicSession"}).String("Drone", {"drone.wav"});
    records.AddRecord("records/music/ambience.dbr").String("Class", {"AmbientSession"});
    Start();
    Jukebox& jukebox = TheJukebox();
    jukebox.LogMusic(true);
    // With music not yet started, the requested session is made at once but held paused as the
    // waiting one; the Frame(100) that follows does not promote it.
    jukebox.LoadMusicPlaylist("records/music/playing.dbr");
    ASSERT_NE(jukebox.GetWaitingMusic(), nullptr);
    EXPECT_TRUE(jukebox.GetWaitingMusic()->IsPaused());
    Frame(100);
    EXPECT_EQ(jukebox.GetCurrentMusic(), nullptr) << "music is off";
    jukebox.StartMusic();
    Run(400);
    ASSERT_NE(jukebox.GetCurrentMusic(), nullptr);
    EXPECT_EQ(jukebox.GetCurrentMusic()->GetRecordName(), "records/music/playing.dbr");
    ASSERT_TRUE(jukebox.GetCurrentMusic()->IsActive()) << "its drone plays";

    // The playlist that is already current is a no-op. Of the two requests that follow, the later
    // one replaces the earlier as the waiting music.
    jukebox.LoadMusicPlaylist("records/music/playing.dbr");
    EXPECT_EQ(jukebox.GetWaitingMusic(), nullptr) << "the current playlist again does nothing";
    jukebox.LoadMusicPlaylist("records/music/a.dbr");
    jukebox.LoadMusicPlaylist("records/music/b.dbr");
    ASSERT_NE(jukebox.GetWaitingMusic(), nullptr);
    EXPECT_EQ(jukebox.GetWaitingMusic()->GetRecordName(), "records/music/b.dbr") << "the last one waits";
    // The clock reaches 2.5 s of music and playing.dbr still sounds; by 3.5 s its 3 s drone has
    // ended, and b takes over unpaused.
    Run(2000);
    EXPECT_EQ(jukebox.GetCurrentMusic()->GetRecordName(), "records/music/playing.dbr") << "still playing";
    Run(1000);
    ASSERT_NE(jukebox.GetCurrentMusic(), nullptr);
    EXPECT_EQ(jukebox.GetCurrentMusic()->GetRecordName(), "records/music/b.dbr");
    EXPECT_FALSE(jukebox.GetCurrentMusic()->IsPaused());
    EXPECT_EQ(jukebox.GetWaitingMusic(), nullptr);

    // Old messages are cleared so that `Logged` can only match the failures below.
    engine.ClearMessages();
    jukebox.LoadMusicPlaylist("records/music/missing.dbr");
    // A record whose class is AmbientSession is refused as music in the same way as a record that
    // does not exist; neither one leaves a waiting session.
    jukebox.LoadMusicPlaylist("records/music/ambience.dbr");
    EXPECT_EQ(jukebox.GetWaitingMusic(), nullptr);
    EXPECT_TRUE(engine.Logged("Could Not Play DBR: records/music/missing.dbr"));
    EXPECT_TRUE(engine.Logged("Could Not Play DBR: records/music/ambience.dbr")) << "not a music session";
}

TEST_F(JukeboxTest, DayIsStrictlyBetweenSunriseAndSunset)
{
    // Both bounds are exclusive: exactly 5.5 h and exactly 19.0 h count as night, as the cases
    // below check.
    records.AddRecord(Jukebox::kRecord).Float("Sunrise", {5.5f}).Float("Sunset", {19.0f});
    Start();
    const struct {
        float hours;
        bool day;
    } cases[] = {{0.0f, false}, {5.5f, false}, {5.6f, true}, {12.0f, true}, {18.9f, true}, {19.0f, false}, {23.0f, false}};
    for (const auto& c : cases) {
        DayNightManager::Get()->SetTime(c.hours);
        EXPECT_EQ(TheJukebox().IsDay(), c.day) << c.hours << " h";
    }
}

TEST_F(JukeboxTest, TheDefaultSunriseAndSunsetHoursAreNightAndAChangeOfDayRemakesTheAmbience)
{
    WriteTone("birds.wav", 60000, 2000);
    WriteTone("owls.wav", 60000, 2000);
    records.AddRecord("records/ambience/wood.dbr")
        .String("Class", {"AmbientSession"})
        .Bool("enableNightSounds", {true})
        .String("ambientLoop", {"birds.wav"})
        .String("nightAmbientLoop", {"owls.wav"});
    Start();
    // The time is set to 23 h before `TheJukebox()` is first used here.
    DayNightManager::Get()->SetTime(23.0f);
    Jukebox& jukebox = TheJukebox(); // made at night
    // With the default hours, 2 h and 11 h are both night, and 6 h, the fixture's time, is day.
    for (const float hours : {2.0f, 11.0f}) {
        DayNightManager::Get()->SetTime(hours);
        EXPECT_FALSE(jukebox.IsDay()) << hours;
    }
    DayNightManager::Get()->SetTime(6.0f);
    EXPECT_TRUE(jukebox.IsDay());

    jukebox.StartAmbient();
    jukebox.LoadAmbientPlaylist("records/ambience/wood.dbr", false);
    Run(12000);
    ASSERT_NE(jukebox.GetCurrentAmbient(), nullptr) << "the turn to day kept the playlist asked for";
    EXPECT_EQ(jukebox.GetCurrentAmbient()->GetLoopName(), "birds.wav");

    // Going from day to night makes the same playlist again. After two frames the incoming session
    // plays the night loop, and after 10.2 s more it is current.
    DayNightManager::Get()->SetTime(11.0f);
    Frame(100);
    Frame(100);
    ASSERT_NE(jukebox.GetIncomingAmbient(), nullptr) << "the same playlist, made again";
    EXPECT_EQ(jukebox.GetIncomingAmbient()->GetLoopName(), "owls.wav");
    Run(10200);
    ASSERT_NE(jukebox.GetCurrentAmbient(), nullptr);
    EXPECT_EQ(jukebox.GetCurrentAmbient()->GetLoopName(), "owls.wav");
}

TEST_F(JukeboxTest, TheAmbienceQualitySetsTheDroneOverrideRange)
{
    // The fractional hours drop when read back: 5.9 reads as 5, and 120.5 as 120.
    records.AddRecord(Jukebox::kRecord)
        .Float("ShortOverrideMin", {5.9f})
        .Float("ShortOverrideMax", {10.0f})
        .Float("LongOverrideMin", {60.0f})
        .Float("LongOverrideMax", {120.5f});
    WriteTone("drone.wav", 500);
    records.AddRecord("records/music/m.dbr").String("Class", {"MusicSession"}).String("Drone", {"drone.wav"}).Int(
        "droneMinTime", {1000});
    Start();
    const struct {
        Options::Quality quality;
        int min;
        int max;
    } cases[] = {{Options::QUALITY_HIGH, 5, 10}, {Options::QUALITY_MEDIUM, -1, -1}, {Options::QUALITY_LOW, 60, 120}};
    for (const auto& c : cases) {
        engine.GetOptions()->SetQuality(Options::AMBIENT_FREQUENCY, c.quality);
        // Each Frame(16) lets the jukebox read the quality just set. Medium quality gives -1 for
        // both bounds, so there is no override.
        Frame(16);
        EXPECT_EQ(TheJukebox().GetDroneOverrideMin(), c.min) << c.quality;
        EXPECT_EQ(TheJukebox().GetDroneOverrideMax(), c.max) << c.quality;
    }
    // The drone of a playlist made now waits within the override range.
    engine.GetOptions()->SetQuality(Options::AMBIENT_FREQUENCY, Options::QUALITY_HIGH);
    Frame(16);
    SessionPtr<MusicSession> music = Make<MusicSession>("records/music/m.dbr");
    ASSERT_NE(music, nullptr);
    // The countdown is in milliseconds and lies between 5000 and 10000, within the high range,
    // even though the record asks for a `droneMinTime` of 1000.
    EXPECT_GE(music->GetDroneCountdown(), 5000);
    EXPECT_LT(music->GetDroneCountdown(), 10000);
}

TEST_F(JukeboxTest, EndingEventMusicFadesItOutThenTheMusicBackIn)
{
    WriteTone("fanfare.wav", 20000, 2000);
    records.AddRecord("records/music/fanfare.dbr")
        .String("Class", {"EventMusicSession"})
        .String("eventMusicName", {"fanfare.wav"})
        .Float("volume", {1.0f});
    Start();
    Jukebox& jukebox = TheJukebox();
    jukebox.StartMusic();
    // A fade level of 5000 is the full level, and the fade takes 5 s to reach it.
    Run(6000);
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), 5000);

    // Ending event music while none plays changes nothing.
    jukebox.EndEventMusic(2000);
    Run(1000);
    EXPECT_FALSE(jukebox.IsMusicFadingOut()) << "no event music: nothing";
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), 5000);

    // Passing true sends the event through the effects volume set rather than the music set.
    jukebox.PlayEventMusic("records/music/fanfare.dbr", true);
    ASSERT_NE(jukebox.GetEventMusic(), nullptr);
    EXPECT_EQ(jukebox.GetEventMusic()->GetSound().volumeSet, unsigned(SoundManager::VOLUME_EFFECTS)) << "as effect";
    const std::size_t fanfare = device->RecordCount() - 1;
    Run(3000);
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), 0) << "faded out over 2 s";
    jukebox.EndEventMusic(2000);
    Run(500);
    // 500 ms into the 2000 ms end fade, the gain is (2000 - 500) / 2000 = 0.75; after 1500 ms it
    // is 0.25.
    EXPECT_NEAR(device->GetRecord(fanfare).gain, 0.75f, 0.001f);
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), 0) << "the music stays silent while the event fades out";
    Run(1000);
    EXPECT_NEAR(device->GetRecord(fanfare).gain, 0.25f, 0.001f);
    // At 2.1 s the event session is gone and its sound is halted; only then does the music start
    // to come back, from level 0.
    Run(600);
    EXPECT_EQ(jukebox.GetEventMusic(), nullptr);
    EXPECT_TRUE(device->GetRecord(fanfare).halted);
    EXPECT_LE(jukebox.GetMusicFadeLevel(), 100) << "the music starts back from silence";
    Run(5100);
    EXPECT_FALSE(jukebox.IsMusicFadingOut());
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), 5000) << "back in over 5 s";

    // An end fade of no length ends at once.
    jukebox.PlayEventMusic("records/music/fanfare.dbr", false);
    jukebox.EndEventMusic(0);
    // A frame of 0 ms is enough to end a fade of no length.
    Frame(0);
    EXPECT_EQ(jukebox.GetEventMusic(), nullptr);
}

TEST_F(JukeboxTest, FadingOutGoesOnFromTheLoudnessTheMusicHasNow)
{
    WriteTone("drone.wav", 60000, 2000);
    records.AddRecord("records/music/m.dbr").String("Class", {"MusicSession"}).String("Drone", {"drone.wav"});
    Start();
    Jukebox& jukebox = TheJukebox();
    jukebox.StartMusic();
    jukebox.LoadMusicPlaylist("records/music/m.dbr");
    Run(1000);
    ASSERT_EQ(jukebox.GetMusicFadeLevel(), 5000);

    jukebox.FadeOutMusic(2000);
    // From full level, a fade of 2000 ms starts at 1999, its top step.
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), 1999) << "full music: from the top of the new fade";
    Run(2100);
    ASSERT_EQ(jukebox.GetMusicFadeLevel(), 0);
    jukebox.FadeOutMusic(3000);
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), 0) << "silent music stays silent";

    jukebox.FadeInMusic();
    Run(1500);
    const int level = jukebox.GetMusicFadeLevel();
    ASSERT_GT(level, 1000);
    ASSERT_LT(level, 2000);
    jukebox.FadeOutMusic(6000);
    // The level is about halfway into the 5 s fade-in. For example, a level of 1500 becomes 3000,
    // half of the new 6000 ms fade.
    EXPECT_EQ(jukebox.GetMusicFadeLevel(), level * 2) << "half faded in: from half of the new fade";
}

TEST_F(JukeboxTest, StatisticsListTheSessions)
{
    WriteTone("drone.wav", 60000, 2000);
    WriteTone("fanfare.wav", 60000, 2000);
    records.AddRecord("records/music/m.dbr").String("Class", {"MusicSession"}).String("Drone", {"drone.wav"});
    records.AddRecord("records/music/fanfare.dbr")
        .String("Class", {"EventMusicSession"})
        .String("eventMusicName", {"fanfare.wav"});
    records.AddRecord("records/ambience/a.dbr").String("Class", {"AmbientSession"}).String("ambientLoop", {"drone.wav"});
    // b has no loop. It is asked for only so that it shows as the stored ambience.
    records.AddRecord("records/ambience/b.dbr").String("Class", {"AmbientSession"});
    Start();
    Jukebox& jukebox = TheJukebox();
    jukebox.StartMusic();
    jukebox.StartAmbient();
    jukebox.LoadMusicPlaylist("records/music/m.dbr");
    jukebox.LoadAmbientPlaylist("records/ambience/a.dbr", false);
    Run(11000);
    jukebox.LoadAmbientPlaylist("records/ambience/b.dbr", false);
    // No frame runs between these requests and the overlay read, so b stays stored and the fanfare
    // is listed as playing.
    jukebox.PlayEventMusic("records/music/fanfare.dbr", false);
    StatisticsOverlay& overlay = *engine.GetStatisticsOverlay();
    overlay.Clear();
    jukebox.AddStatisticText();
    std::vector<std::string> lines;
    for (const StatisticsOverlay::Entry& entry : overlay.GetEntries())
        lines.push_back(entry.text);
    // The countdowns of 1 and the empty stored music show the state after 11 s, with no further
    // request pending.
    EXPECT_EQ(lines, (std::vector<std::string>{"Playing EventMusic: records/music/fanfare.dbr", "",
                                               "Playing RandomMusic: records/music/m.dbr", "     Drone: drone.wav",
                                               "     Melody: Countdown: 1", "     Percussion: Countdown: 1",
                                               "Stored RandomMusic: ", "",
                                               "Playing AmbientSound: records/ambience/a.dbr", "     Loop: drone.wav",
                                               "     Unique: Countdown 1", "     Moderate: Countdown 1",
                                               "     Frequent: Countdown 1",
                                               "Stored AmbientSound: records/ambience/b.dbr"}));
    // The missing record leaves nothing waiting. After StopMusic, the fourth entry, where the
    // drone line stood, shows the paused mark instead.
    jukebox.LoadMusicPlaylist("records/music/missing.dbr");
    jukebox.StopMusic();
    overlay.Clear();
    jukebox.AddStatisticText();
    ASSERT_GE(overlay.GetEntries().size(), 4u);
    EXPECT_EQ(overlay.GetEntries()[3].text, "     -=PAUSED=-");
}

} // namespace
} // namespace GAME
