// Music, event music and boss music sessions from records in a database of the test's own,
// playing through the engine's sound manager on the recording output.
#include "platform/JukeboxFixture.h"

#include "platform/music/BossMusicSession.h"
#include "platform/music/EventMusicSession.h"
#include "platform/music/MusicSession.h"
#include "platform/music/SessionSupport.h"

#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Adds two helpers to the jukebox fixture. Sessions here come from Make and are driven by hand
// through Step rather than left to the jukebox.
class MusicSessionTest : public TestSupport::JukeboxFixture {
protected:
    // A frame, then the session's own update (as the jukebox gives it).
    void Step(MusicSession& session, int ms = 200)
    {
        // The fixture's frame runs before the session's update, so the session sees the sounds as
        // they stand after that frame.
        Frame(ms);
        session.Update(ms);
    }

    // An id of -1 counts as not playing without the sound manager being asked, because the check
    // short-circuits.
    bool Playing(const SoundDescriptor& s) const { return s.id != -1 && sound->IsPlaying(s); }
};

TEST_F(MusicSessionTest, WaitsAreWholeSecondsFromMinimumToBelowMaximum)
{
    // Both drone times are 10, so the session made from this record at the end of the test must
    // start with a countdown of exactly 10000 ms.
    records.AddRecord("records/music/ten.dbr").String("Class", {"MusicSession"}).Int("droneMinTime", {10}).Int(
        "droneMaxTime", {10});
    Start();
    // Each case lists every wait that 200 draws may give: whole seconds in milliseconds, from the
    // minimum up to one below the maximum; e.g. 3 to 5 gives only 3000 and 4000. The last case
    // would need 2000000000000 ms, which no int holds, so the wait stops at INT_MAX.
    const struct {
        int min;
        int max;
        std::set<int> waits;
    } cases[] = {
        {10, 10, {10000}},           // an empty range gives the minimum
        {12, 5, {12000}},            // so does a reversed one
        {3, 5, {3000, 4000}},        // the maximum is never reached
        {0, 0, {0}},
        {-2, 0, {-2000, -1000}},
        {2000000000, 2000000001, {INT_MAX}}, // no overflow
    };
    // With 200 draws per case, a two-value range showing only one of its values has a chance of
    // about 2 to the power -199.
    for (const auto& c : cases) {
        std::set<int> waits;
        for (int i = 0; i < 200; ++i)
            waits.insert(DrawWaitMs(c.min, c.max));
        EXPECT_EQ(waits, c.waits) << c.min << " to " << c.max;
    }
    SessionPtr<MusicSession> session = Make<MusicSession>("records/music/ten.dbr");
    ASSERT_NE(session, nullptr);
    // The first drone countdown is drawn when the session is made, before any update.
    EXPECT_EQ(session->GetDroneCountdown(), 10000);
}

TEST_F(MusicSessionTest, MelodiesInTurnPlaySecondThirdFirst)
{
    for (const char* name : {"m1.wav", "m2.wav", "m3.wav"})
        WriteTone(name, 300);
    records.AddRecord("records/music/turns.dbr")
        .String("Class", {"MusicSession"})
        .Bool("randomizeMelodies", {false})
        .String("Melody1", {"m1.wav"})
        .String("Melody2", {"m2.wav"})
        .String("Melody3", {"m3.wav"})
        .Float("melodyVolume2", {0.5f});
    Start();
    SessionPtr<MusicSession> session = Make<MusicSession>("records/music/turns.dbr");
    ASSERT_NE(session, nullptr);
    // The record has no Drone key, so there is no drone; the melodies play on their own timers.
    EXPECT_FALSE(session->HasDrone());
    session->UnPause();

    std::vector<std::string> played;
    // A melody is recorded when the playing descriptor's id changes, so one melody seen over
    // several steps counts once.
    int lastId = -1;
    // The loop stops at 60 steps of 200 ms (12 s) if fewer than five melodies have played.
    for (int i = 0; i < 60 && played.size() < 5; ++i) {
        Step(*session);
        const SoundDescriptor& melody = session->GetCurrentMelody();
        if (Playing(melody) && melody.id != lastId) {
            played.push_back(melody.GetFileName());
            lastId = melody.id;
        }
    }
    // Melodies taken in turn start at the second one and wrap around after the third.
    EXPECT_EQ(played, (std::vector<std::string>{"m2.wav", "m3.wav", "m1.wav", "m2.wav", "m3.wav"}));
}

// Every start is checked against the gate at the moment of the step: melodies only while the
// drone plays, percussion only while the drone and a melody play, neither once the drone has
// played 80 s.
TEST_F(MusicSessionTest, PercussionOnlyWhileDroneAndMelodyPlayAndTheDroneIsUnder80Seconds)
{
    // The drone lasts 95 s, longer than the 80 s limit, so it is the limit and not the drone's end
    // that stops the melodies and percussion.
    WriteTone("drone.wav", 95000, 2000);
    WriteTone("melody.wav", 1500);
    WriteTone("drum1.wav", 300);
    WriteTone("drum2.wav", 300);
    // Equal drone times give a fixed 3 s wait, which the checks at t < 3000 rely on. Melodies wait
    // 1 to 2 s and percussion 0 to 1 s, since the maximum is never reached.
    records.AddRecord("records/music/gate.dbr")
        .String("Class", {"MusicSession"})
        .String("Drone", {"drone.wav"})
        .Int("droneMinTime", {3})
        .Int("droneMaxTime", {3})
        .String("Melody1", {"melody.wav"})
        .Int("melodyMinTime", {1})
        .Int("melodyMaxTime", {3})
        .String("Percussion1", {"drum1.wav"})
        .String("Percussion2", {"drum2.wav"})
        .Int("percussionMinTime", {0})
        .Int("percussionMaxTime", {2});
    Start();
    SessionPtr<MusicSession> session = Make<MusicSession>("records/music/gate.dbr");
    ASSERT_NE(session, nullptr);
    session->UnPause();

    int melodyStarts = 0;
    int percussionStarts = 0;
    int melodyStartsBeforeDrone = 0;
    // Holds the ids playing before each step; a sound counts as started when it plays after the
    // step and did not play before it.
    std::set<int> playingBefore;
    // Collects the ids of whichever of the drone, the current melody and the current percussion
    // are playing.
    const auto playingNow = [&] {
        std::set<int> ids;
        for (const SoundDescriptor* s :
             {&session->GetDrone(), &session->GetCurrentMelody(), &session->GetCurrentPercussion()}) {
            if (Playing(*s))
                ids.insert(s->id);
        }
        return ids;
    };
    for (int t = 0; t < 100000; t += 200) {
        playingBefore = playingNow();
        Step(*session);
        const bool drone = Playing(session->GetDrone());
        const bool melody = Playing(session->GetCurrentMelody());
        const SoundDescriptor& percussion = session->GetCurrentPercussion();
        if (Playing(percussion) && playingBefore.count(percussion.id) == 0) {
            ++percussionStarts;
            EXPECT_TRUE(drone && melody) << "percussion at " << t << " ms";
            // A percussion start must come while the drone's play time is still under the limit,
            // checked at the step in which it started.
            EXPECT_LT(session->GetDronePlayedMs(), MusicSession::kDroneLimitMs) << t;
        }
        if (melody && playingBefore.count(session->GetCurrentMelody().id) == 0) {
            ++melodyStarts;
            if (!drone)
                ++melodyStartsBeforeDrone;
        }
        if (t < 3000) {
            EXPECT_FALSE(drone) << "the drone waits 3 s, " << t;
            EXPECT_FALSE(melody) << "no melody without the drone, " << t;
        }
        // The 2000 ms margin covers a 1500 ms melody started just before the limit, plus one 200
        // ms step.
        if (session->GetDronePlayedMs() >= MusicSession::kDroneLimitMs + 2000) {
            EXPECT_FALSE(melody) << "no melody once the drone has played 80 s, " << t;
        }
    }
    EXPECT_EQ(melodyStartsBeforeDrone, 0);
    // More than five starts each over 100 s shows that the gates open, not only that they stay
    // shut.
    EXPECT_GT(melodyStarts, 5);
    EXPECT_GT(percussionStarts, 5);
    EXPECT_GE(session->GetDronePlayedMs(), 90000) << "the drone ran on";
}

// Keys with gaps are packed, so that every choice names a sound; without a drone the melodies
// and percussion keep their own timers.
TEST_F(MusicSessionTest, GappedRecordsWithoutDronePlayOnlyWhatLoaded)
{
    for (const char* name : {"m1.wav", "m3.wav", "p2.wav"})
        WriteTone(name, 400);
    // Melody2 and Percussion1 are missing, so the melodies and percussion must be packed into
    // slots with no gaps.
    records.AddRecord("records/music/gaps.dbr")
        .String("Class", {"MusicSession"})
        .String("Melody1", {"m1.wav"})
        .String("Melody3", {"m3.wav"})
        .Float("melodyVolume1", {0.25f})
        .Float("melodyVolume3", {0.5f})
        .String("Percussion2", {"p2.wav"})
        .Float("percussionVolume", {0.75f})
        .Int("percussionMaxTime", {2});
    Start();
    SessionPtr<MusicSession> session = Make<MusicSession>("records/music/gaps.dbr");
    ASSERT_NE(session, nullptr);
    // After packing there are two melodies and one percussion sound.
    EXPECT_EQ(session->GetNumMelodies(), 2);
    EXPECT_EQ(session->GetNumPercussion(), 1);
    session->UnPause();

    std::set<std::string> melodies;
    int percussion = 0;
    int lastPercussion = -1;
    for (int t = 0; t < 20000; t += 200) {
        // Device records added during the step are the sounds started in it.
        const std::size_t before = device->RecordCount();
        Step(*session);
        for (std::size_t r = before; r < device->RecordCount(); ++r) {
            // Every started sound must carry one of the three volumes set in the record: melody 1
            // at 0.25, melody 3 at 0.5 and percussion at 0.75.
            const float gain = device->GetRecord(r).gain;
            EXPECT_TRUE(gain == 0.25f || gain == 0.5f || gain == 0.75f) << "each with its own volume: " << gain;
        }
        const SoundDescriptor& melody = session->GetCurrentMelody();
        if (Playing(melody))
            melodies.insert(melody.GetFileName());
        const SoundDescriptor& drum = session->GetCurrentPercussion();
        // A percussion start counts only in a step that added records, and only when its id
        // differs from the last one counted.
        if (Playing(drum) && device->RecordCount() != before && drum.id != lastPercussion) {
            ++percussion;
            lastPercussion = drum.id;
        }
        // Once the drum stops, the last id is cleared, so the same id playing again counts as a
        // new start.
        if (!Playing(drum))
            lastPercussion = -1;
    }
    EXPECT_EQ(melodies, (std::set<std::string>{"m1.wav", "m3.wav"}));
    EXPECT_GT(percussion, 2);
    // A session without a drone stays active for the whole 20 s.
    EXPECT_TRUE(session->IsActive());
}

class BossMusicTest : public TestSupport::JukeboxFixture {
protected:
    // The intro lasts 1 s, the loop 2 s and each ending 1 s. EndXFadeMS is the loop's 600 ms
    // fade-out at an ending. LeaveFadeMS is 200, which the session raises to 1000.
    void SetUp() override
    {
        WriteTone("intro.wav", 1000);
        WriteTone("loop.wav", 2000);
        WriteTone("won.wav", 1000);
        WriteTone("lost.wav", 1000);
        records.AddRecord("records/music/boss.dbr")
            .String("Class", {"BossMusicSession"})
            .String("IntroMusic", {"intro.wav"})
            .String("LoopMusic", {"loop.wav"})
            .String("BossDeathMusic", {"won.wav"})
            .String("PlayerDeathMusic", {"lost.wav"})
            .Int("EndXFadeMS", {600})
            .Int("LeaveFadeMS", {200});
        // A record of another class, used to show that InitiateBossMusic ignores it.
        records.AddRecord("records/music/notboss.dbr").String("Class", {"MusicSession"});
        Start();
    }

    BossMusicSession* Boss() { return TheJukebox().GetBossMusic(); }
    bool Playing(BossMusicSession::Piece piece) { return sound->IsPlaying(Boss()->GetSound(piece)); }
};

TEST_F(BossMusicTest, IntroThenLoopThenTheEndingOfWhoeverDied)
{
    // Both endings run in turn in one fixture, so the end of each pass resets the death flags.
    for (const bool bossDies : {true, false}) {
        Jukebox& jukebox = TheJukebox();
        // The boss is 7 and the player is 8; each death is reported later through
        // SetTrackedBossDead or SetTrackedPlayerDead.
        jukebox.SetTrackedBoss(7);
        jukebox.SetTrackedPlayer(8);
        jukebox.InitiateBossMusic("records/music/boss.dbr");
        ASSERT_TRUE(jukebox.IsPlayingBossMusic());
        EXPECT_EQ(Boss()->GetLeaveFadeMs(), 1000) << "at least 1 s";
        EXPECT_EQ(Boss()->GetState(), BossMusicSession::STATE_INTRO);
        EXPECT_TRUE(Playing(BossMusicSession::INTRO));

        // 1200 ms is past the 1000 ms intro, so the loop has taken over.
        Run(1200);
        EXPECT_EQ(Boss()->GetState(), BossMusicSession::STATE_LOOPING);
        EXPECT_TRUE(Playing(BossMusicSession::LOOP));
        // The loop's descriptor loops, so it is still playing 3 s later, past its 2 s length.
        EXPECT_TRUE(Boss()->GetSound(BossMusicSession::LOOP).loops);
        Run(3000);
        EXPECT_TRUE(Playing(BossMusicSession::LOOP)) << "the loop goes on";

        if (bossDies)
            jukebox.SetTrackedBossDead(true);
        else
            jukebox.SetTrackedPlayerDead(true);
        // One 100 ms frame is enough for the session to notice the death and start the ending.
        Frame(100);
        const BossMusicSession::Piece ending = bossDies ? BossMusicSession::BOSS_DEATH : BossMusicSession::PLAYER_DEATH;
        EXPECT_EQ(Boss()->GetState(), bossDies ? BossMusicSession::STATE_BOSS_DIED : BossMusicSession::STATE_PLAYER_DIED);
        EXPECT_TRUE(Playing(ending));
        // The one fade is the loop's; the ending starts at full level.
        EXPECT_EQ(sound->GetNumFades(), 1u) << "the loop fades out";
        Run(300);
        EXPECT_TRUE(Playing(BossMusicSession::LOOP)) << "half way through its 600 ms fade";
        // By now 800 ms have passed since the death frame, more than the 600 ms fade, so the loop
        // has stopped.
        Run(500);
        EXPECT_FALSE(Playing(BossMusicSession::LOOP));
        // About 1200 ms after the ending started, past its 1000 ms length, the session is gone.
        Run(400);
        EXPECT_FALSE(jukebox.IsPlayingBossMusic()) << "deleted once the ending is over";
        jukebox.SetTrackedBossDead(false);
        jukebox.SetTrackedPlayerDead(false);
    }
}

TEST_F(BossMusicTest, LeavingFadesToSilenceAndDeletesComingBackFadesIn)
{
    Jukebox& jukebox = TheJukebox();
    jukebox.InitiateBossMusic("records/music/boss.dbr");
    ASSERT_TRUE(jukebox.IsPlayingBossMusic());
    // The last device record is the intro that InitiateBossMusic just started.
    const std::size_t intro = device->RecordCount() - 1;
    jukebox.BossMusicLeave();
    Run(500);
    // 500 ms into the 1000 ms leave fade the level is 500, and the intro's gain is 500 / 1000 =
    // 0.5.
    EXPECT_EQ(Boss()->GetFadeLevel(), 500);
    EXPECT_FLOAT_EQ(device->GetRecord(intro).gain, 0.5f) << "level / leave fade";
    // Coming back while leaving fades up from where the level stood: 500 + 300 = 800. This shows
    // the same session is kept and not replaced.
    jukebox.InitiateBossMusic("records/music/boss.dbr"); // back in the fight
    Run(300);
    EXPECT_EQ(Boss()->GetFadeLevel(), 800);
    jukebox.BossMusicLeave();
    Run(700);
    // Leaving again falls 700 from 800 to 100; one more 100 ms frame reaches 0.
    EXPECT_EQ(Boss()->GetFadeLevel(), 100);
    Frame(100);
    EXPECT_FALSE(jukebox.IsPlayingBossMusic()) << "silent: deleted";

    jukebox.InitiateBossMusic("records/music/notboss.dbr");
    EXPECT_FALSE(jukebox.IsPlayingBossMusic()) << "a record of another class makes nothing";
}

class EventMusicTest : public TestSupport::JukeboxFixture {};

TEST_F(EventMusicTest, ItsPlaylistLoadsOnceAsTheMusicEndsAndItStaysActiveForItsDelay)
{
    WriteTone("fanfare.wav", 1000);
    // delayTime is in seconds and AmbientFadeTime in seconds as a float, so the session's fade
    // time is 1.5 s = 1500 ms.
    records.AddRecord("records/music/fanfare.dbr")
        .String("Class", {"EventMusicSession"})
        .String("eventMusicName", {"fanfare.wav"})
        .String("randomMusicPak", {"records/music/after.dbr"})
        .Float("volume", {0.5f})
        .Int("delayTime", {3})
        .Float("AmbientFadeTime", {1.5f});
    records.AddRecord("records/music/after.dbr").String("Class", {"MusicSession"});
    // This record has no eventMusicName, so playing it makes no session.
    records.AddRecord("records/music/silent.dbr").String("Class", {"EventMusicSession"});
    Start();
    Jukebox& jukebox = TheJukebox();
    // Jukebox commands are logged as engine messages, so the playlist loads can be counted at the
    // end.
    jukebox.LogMusic(true);
    jukebox.PlayEventMusic("records/music/fanfare.dbr", false);
    // Before StartMusic, event music is refused.
    EXPECT_EQ(jukebox.GetEventMusic(), nullptr) << "music is off";
    jukebox.StartMusic();
    jukebox.PlayEventMusic("records/music/silent.dbr", false);
    EXPECT_EQ(jukebox.GetEventMusic(), nullptr) << "no eventMusicName";

    jukebox.PlayEventMusic("records/music/fanfare.dbr", false);
    ASSERT_NE(jukebox.GetEventMusic(), nullptr);
    EXPECT_EQ(jukebox.GetEventMusic()->GetFadeTime(), 1500);
    // Starting event music fades the current music out; the event sound plays at the record's
    // volume 0.5.
    EXPECT_TRUE(jukebox.IsMusicFadingOut());
    EXPECT_FLOAT_EQ(device->GetRecord(device->RecordCount() - 1).gain, 0.5f);
    // Clears the messages so that only loads made after the event music started are counted.
    engine.ClearMessages();

    // 1100 ms is past the 1000 ms fanfare, so its playlist has been loaded.
    Run(1100);
    ASSERT_NE(jukebox.GetEventMusic(), nullptr);
    ASSERT_NE(jukebox.GetCurrentMusic(), nullptr) << "the music ended: its playlist is loaded (and current)";
    EXPECT_EQ(jukebox.GetCurrentMusic()->GetRecordName(), "records/music/after.dbr");
    // 2700 ms more puts the time at about 2.8 s after the fanfare ended, still inside the 3 s
    // delay.
    Run(2700);
    EXPECT_NE(jukebox.GetEventMusic(), nullptr) << "3 s after the music";
    // 400 ms more is about 3.2 s after the end, past the delay.
    Run(400);
    EXPECT_EQ(jukebox.GetEventMusic(), nullptr) << "over";
    EXPECT_FALSE(jukebox.IsMusicFadingOut()) << "the music fades back in";
    int loads = 0;
    for (const auto& message : engine.Messages())
        loads += message.text == "Jukebox Command:  Load Music Playlist: records/music/after.dbr";
    // The playlist is loaded once, not on each frame after the fanfare ends.
    EXPECT_EQ(loads, 1);
}

} // namespace
} // namespace GAME
