// Ambient sessions from records in a database of the test's own, playing through the engine's
// sound manager on the recording output.
#include "platform/JukeboxFixture.h"

#include "platform/music/AmbientSession.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/WorldBuilder.h"

#include <cmath>
#include <set>
#include <string>

namespace GAME {
namespace {

class AmbientSessionTest : public TestSupport::JukeboxFixture {
protected:
    // The engine frame and the session advance by the same milliseconds, so the session's timers
    // keep step with the sound manager.
    void Step(AmbientSession& session, int ms = 200)
    {
        Frame(ms);
        session.Update(ms);
    }
    // Loads the sound's resource now (one-shots do not wait for their sound to load).
    void LoadNow(const char* name)
    {
        // Playing once makes the resource load now. The descriptor is then stopped and released,
        // and the one-shots that follow rely on the loaded resource.
        SoundDescriptor now;
        ASSERT_TRUE(sound->Load(name, now));
        ASSERT_TRUE(sound->Play2D(now, true));
        sound->StopPlaying(now);
        sound->Unload(now);
    }
};

// Every 38 s of the loop a second copy fades in over 7 s as the first fades out; then they swap.
TEST_F(AmbientSessionTest, TheLoopCrossFadesIntoASecondCopyOfItself)
{
    WriteTone("brook.wav", 60000, 2000);
    records.AddRecord("records/ambience/brook.dbr")
        .String("Class", {"AmbientSession"})
        .String("ambientLoop", {"brook.wav"})
        .Float("ambientLoopVolume", {0.8f});
    Start();
    SessionPtr<AmbientSession> session = Make<AmbientSession>("records/ambience/brook.dbr");
    ASSERT_NE(session, nullptr);
    BaseResourceManager& resources = sound->GetResourceManager();
    // Loops A and B each hold one reference to the same sound.
    EXPECT_EQ(resources.GetReferenceCount("brook.wav"), 2) << "two copies";
    const int firstA = session->GetLoopA().id;
    const int firstB = session->GetLoopB().id;
    ASSERT_NE(firstA, firstB);

    Step(*session);
    ASSERT_TRUE(sound->IsPlaying(session->GetLoopA()));
    // The record of loop A, which is checked again later as its gain changes.
    const std::size_t a = device->RecordCount() - 1;
    EXPECT_FLOAT_EQ(device->GetRecord(a).gain, 0.8f);
    // The first step plus these 190 make 38.2 s with B still silent. The next step, at 38.4 s,
    // starts B.
    for (int t = 200; t <= 38000; t += 200)
        Step(*session);
    EXPECT_FALSE(sound->IsPlaying(session->GetLoopB())) << "38 s: alone";
    Step(*session);
    ASSERT_TRUE(sound->IsPlaying(session->GetLoopB())) << "past 38 s";
    const std::size_t b = device->RecordCount() - 1;
    EXPECT_EQ(device->GetRecord(b).gains.front(), 0.0f) << "starts silent";

    // After 17 more steps (3.4 s), the fade is about halfway through its 7 s. Both copies sit near
    // half of 0.8.
    for (int t = 0; t < 3400; t += 200)
        Step(*session);
    EXPECT_NEAR(device->GetRecord(a).gain, 0.4f, 0.03f) << "3.5 s in";
    EXPECT_NEAR(device->GetRecord(b).gain, 0.4f, 0.03f);

    // After 19 more steps (3.8 s), 7.2 s have passed since B started, so the fade is over and the
    // copies have swapped. A's record is halted and B is at the full 0.8.
    for (int t = 0; t < 3800; t += 200)
        Step(*session);
    EXPECT_EQ(session->GetLoopA().id, firstB) << "the second copy has become the first";
    EXPECT_NE(session->GetLoopB().id, firstA);
    EXPECT_NE(session->GetLoopB().id, firstB);
    EXPECT_TRUE(device->GetRecord(a).halted);
    EXPECT_FALSE(device->GetRecord(b).halted);
    EXPECT_FLOAT_EQ(device->GetRecord(b).gain, 0.8f);
    Step(*session);
    // After one more step, the count is back at 2: the new B's reference is added and the old
    // copy's is released.
    EXPECT_EQ(resources.GetReferenceCount("brook.wav"), 2) << "the old copy's reference went back once";
    EXPECT_EQ(sound->GetNumPendingUnloads(), 0u);

    session.reset();
    // The session is gone, and two frames let the sound manager carry out its stops and unloads.
    Frame(16);
    Frame(16);
    EXPECT_TRUE(device->GetRecord(b).halted);
    EXPECT_LE(resources.GetReferenceCount("brook.wav"), 0);
}

TEST_F(AmbientSessionTest, OneShotsPlayAroundTheEarsAtOneOfFourRatesAndRetryAFailedPlay)
{
    WriteTone("bird.wav", 300, 44100);
    records.AddRecord("records/ambience/birds.dbr")
        .String("Class", {"AmbientSession"})
        .String("frequentSound3", {"bird.wav"})
        .Float("frequentVolume", {0.5f})
        .Int("frequentMinTime", {1})
        .Int("frequentMaxTime", {1});
    Start();
    SessionPtr<AmbientSession> session = Make<AmbientSession>("records/ambience/birds.dbr");
    ASSERT_NE(session, nullptr);
    // A minimum and maximum of 1 give a countdown of 1000 ms.
    EXPECT_EQ(session->GetCount(AmbientSession::FREQUENT), 1);
    EXPECT_EQ(session->GetCountdown(AmbientSession::FREQUENT), 1000);
    LoadNow("bird.wav");

    // The ears are nowhere: the 3D plays fail and are tried again each step.
    const std::size_t before = device->RecordCount();
    // With no ears placed, 15 steps (3 s) make no record. The countdown stays at or below 0, so
    // the play is tried again on each step.
    for (int t = 0; t < 3000; t += 200)
        Step(*session);
    EXPECT_EQ(device->RecordCount(), before);
    EXPECT_LE(session->GetCountdown(AmbientSession::FREQUENT), 0);

    Region* region = TestSupport::AddTestRegion(*engine.GetWorld(), "glade", IntVec3(0, 0, 0));
    const Vec3 ears(10.0f, 2.0f, -4.0f);
    sound->SetEarsPosition(WorldVec3(region, ears));
    Step(*session);
    ASSERT_EQ(device->RecordCount(), before + 1) << "the next step plays";

    std::set<int> rates;
    int plays = 0;
    // 2000 steps (400 s). Each new voice is checked to be 3D at 0.5 gain, at the listener's height
    // and 1 unit from it across the ground.
    for (int t = 0; t < 400000; t += 200) {
        const std::size_t made = device->RecordCount();
        Step(*session);
        for (std::size_t r = made; r < device->RecordCount(); ++r) {
            const TestSupport::RecordingAudioDevice::Record voice = device->GetRecord(r);
            ++plays;
            rates.insert(voice.rate);
            EXPECT_EQ(voice.kind, TestSupport::RecordingAudioDevice::Record::VOICE_3D);
            EXPECT_FLOAT_EQ(voice.gain, 0.5f);
            const Vec3 listener = device->GetListenerPosition();
            const float dx = voice.position.x - listener.x;
            const float dz = voice.position.z - listener.z;
            EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 1.0f, 1e-4f);
            EXPECT_FLOAT_EQ(voice.position.y, listener.y);
        }
    }
    // 44100 is the tone's own rate. The three others are the rates the one-shots' playback varies
    // over.
    EXPECT_EQ(rates, (std::set<int>{39293, 41630, 44100, 46701}));
    // 0.3 s of sound, then 1 s of waiting drawn while it played.
    EXPECT_NEAR(plays, 400000 / 1400, 400000 / 1400 / 5);
}

TEST_F(AmbientSessionTest, NightKeysOnlyWhenEnabledAndNight)
{
    WriteTone("day.wav", 100);
    WriteTone("night.wav", 100);
    // day.dbr has night sounds disabled and both.dbr has them enabled. Otherwise the records are
    // the same.
    for (const bool enabled : {false, true})
        records.AddRecord(enabled ? "records/ambience/both.dbr" : "records/ambience/day.dbr")
            .String("Class", {"AmbientSession"})
            .Bool("enableNightSounds", {enabled})
            .String("ambientLoop", {"day.wav"})
            .String("frequentSound1", {"day.wav"})
            .Float("frequentVolume", {0.25f})
            .String("nightAmbientLoop", {"night.wav"})
            .String("nightFrequentSound1", {"night.wav"})
            .String("nightFrequentSound2", {"night.wav"})
            .Float("nightFrequentVolume", {0.5f})
            .Int("nightFrequentMinTime", {4});
    Start();
    const struct {
        const char* record;
        float hours;
        bool night;
    } cases[] = {
        {"records/ambience/day.dbr", 6.0f, false},
        {"records/ambience/day.dbr", 23.0f, false},
        {"records/ambience/both.dbr", 6.0f, false},
        {"records/ambience/both.dbr", 23.0f, true},
    };
    for (const auto& c : cases) {
        // The time is set before the session is made, because day or night is read when the
        // session is built.
        DayNightManager::Get()->SetTime(c.hours);
        SessionPtr<AmbientSession> session = Make<AmbientSession>(c.record);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->GetLoopName(), c.night ? "night.wav" : "day.wav") << c.record << " " << c.hours;
        EXPECT_EQ(session->GetCount(AmbientSession::FREQUENT), c.night ? 2 : 1) << c.record << " " << c.hours;
        EXPECT_EQ(session->GetVolume(AmbientSession::FREQUENT), c.night ? 0.5f : 0.25f);
        // At night the countdown starts at 4000 ms, from nightFrequentMinTime 4. The day set gives
        // no minimum time, and its countdown is 0.
        EXPECT_EQ(session->GetCountdown(AmbientSession::FREQUENT), c.night ? 4000 : 0);
    }
}

TEST_F(AmbientSessionTest, AScaleBelowASetsVolumeLowersItsPlayingSound)
{
    WriteTone("cricket.wav", 20000, 2000);
    records.AddRecord("records/ambience/crickets.dbr")
        .String("Class", {"AmbientSession"})
        .String("frequentSound1", {"cricket.wav"})
        .Bool("force2dFrequent1", {true})
        .Float("frequentVolume", {0.5f});
    Start();
    SessionPtr<AmbientSession> session = Make<AmbientSession>("records/ambience/crickets.dbr");
    ASSERT_NE(session, nullptr);
    LoadNow("cricket.wav");
    Step(*session);
    ASSERT_TRUE(sound->IsPlaying(session->GetCurrent(AmbientSession::FREQUENT)));
    const std::size_t cricket = device->RecordCount() - 1;
    EXPECT_EQ(device->GetRecord(cricket).kind, TestSupport::RecordingAudioDevice::Record::VOICE_2D) << "forced flat";
    EXPECT_FLOAT_EQ(device->GetRecord(cricket).gain, 0.5f);
    // As the test shows, the playing gain takes the scale only when the scale is below the set's
    // volume of 0.5.
    session->SetVolumeScale(0.7f);
    EXPECT_FLOAT_EQ(device->GetRecord(cricket).gain, 0.5f) << "0.7 is above the set's volume";
    session->SetVolumeScale(0.2f);
    EXPECT_FLOAT_EQ(device->GetRecord(cricket).gain, 0.2f);
}

} // namespace
} // namespace GAME
