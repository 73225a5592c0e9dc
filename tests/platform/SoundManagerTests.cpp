/*
 * Tests SoundManager against a recording output device that keeps one record per voice, holding
 * its gain, position, loop count, halts and resumes, so each assertion reads back what the manager
 * told the device. The fixture sets all four volume options to 1 and initializes the manager
 * before each test. A typical test loads a tone, plays it, advances device time with
 * device->Advance, then calls Update. Sounds that end or are stopped keep their slots and stay
 * "playing" until the next Update processes the finished list. Plays made from another thread are
 * queued and start only in the next Update.
 */
#include "platform/SoundManagerFixture.h"

#include "world/World.h"
#include "world/regions/Region.h"

#include "support/MathTestUtil.h"
#include "support/WorldBuilder.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <thread>

namespace GAME {
namespace {

using TestSupport::Near;
using TestSupport::RecordingAudioDevice;

// The member initializers below run after the base fixture's constructor, so the engine exists
// when the world is made. The regions "here" (0,0,0) and "there" (100,0,50) let the 3D tests check
// re-expression of positions across regions.
class SoundManagerTest : public TestSupport::SoundManagerFixture {
protected:
    // Options as the player set them; the next Update takes them over.
    void SetVolumeOptions(float master, float music, float effects, float dialog)
    {
        Options* options = engine.GetOptions();
        options->SetFloat(Options::MASTER_VOLUME, master);
        options->SetFloat(Options::MUSIC_VOLUME, music);
        options->SetFloat(Options::EFFECTS_VOLUME, effects);
        options->SetFloat(Options::DIALOG_VOLUME, dialog);
        // Updating here means the multipliers are in effect before the test plays or reads
        // anything.
        sound->Update();
    }

    World& world = engine.MakeWorld();
    Region* here = TestSupport::AddTestRegion(world, "here", IntVec3(0, 0, 0));
    Region* there = TestSupport::AddTestRegion(world, "there", IntVec3(100, 0, 50));
};

// Fills every slot, then checks that a further sample play is refused without taking an instance
// or a voice.
TEST_F(SoundManagerTest, The129thSoundIsRefusedAndLeavesThePoolAsItWas)
{
    const SoundDescriptor tone = LoadTone("tone.wav");
    for (int i = 0; i < SoundManager::kPlayingSlots; ++i)
        ASSERT_TRUE(sound->Play2D(tone, true)) << i;
    EXPECT_EQ(sound->GetNumPlaying(), 128);
    const std::size_t freeInstances = sound->GetNumFreeInstances();

    SoundDescriptor music;
    ASSERT_TRUE(sound->Load("theme.mp3", music));
    EXPECT_FALSE(sound->Play2D(tone, true));
    // The stream play returns true even with the pool full. RecordCount staying at 128 shows it
    // got no voice either.
    EXPECT_TRUE(sound->Play2D(music, true)) << "a stream reports nothing";
    EXPECT_TRUE(engine.Logged("Too Many Sounds Playing at once! 128"));
    // A refused play leaves the free pool untouched.
    EXPECT_EQ(sound->GetNumFreeInstances(), freeInstances);
    EXPECT_EQ(device->RecordCount(), 128u) << "no voice was made for the refused sounds";

    // 100 ms is the tone's full length (LoadTone's default), so every voice has ended on the
    // device.
    device->Advance(100);
    EXPECT_EQ(sound->GetNumPlaying(), 128) << "ended sounds hold their slots until the update";
    sound->Update();
    EXPECT_EQ(sound->GetNumPlaying(), 0);
    // That one Update hands all 128 instances back to the free pool.
    EXPECT_EQ(sound->GetNumFreeInstances(), 128u);
    EXPECT_EQ(device->LiveCount(), 0);
    EXPECT_TRUE(sound->Play2D(tone, true));
}

// Effective volume = volume × the set's multiplier × the master multiplier × the pause
// multiplier, which a locked 2D sound ignores; sets 4 and above are silent; a stream never goes
// below 0.001 once its volume is updated, but may start below it.
TEST_F(SoundManagerTest, VolumeFollowsSetsMasterAndPause)
{
    // The expected gains below imply a descriptor volume of 0.8. Effects: 0.8 × 0.5 × 0.5 = 0.2.
    // Music: 0.8 × 0.25 × 0.5 = 0.1. Dialog: 0.8 × 0.8 × 0.5 = 0.32. Set 3, the master set,
    // applies master twice: 0.8 × 0.5 × 0.5 = 0.2.
    SetVolumeOptions(0.5f, 0.25f, 0.5f, 0.8f);
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));

    enum Kind { FLAT, PLACED, STREAM };
    struct Case {
        const char* name;
        Kind kind;
        unsigned int set;
        bool locked;
        float running;
        float paused;
    };
    // In the paused column, unlocked cases drop to 0. The locked cases, 2D and 3D alike in this
    // table, keep 0.2. Both streams read 0.001, the floor applied when their volume is updated.
    const Case cases[] = {
        {"effects", FLAT, 0, false, 0.2f, 0.0f},
        {"music", FLAT, 1, false, 0.1f, 0.0f},
        {"dialog", FLAT, 2, false, 0.32f, 0.0f},
        {"master set, master twice", FLAT, 3, false, 0.2f, 0.0f},
        {"set 4", FLAT, 4, false, 0.0f, 0.0f},
        {"locked", FLAT, 0, true, 0.2f, 0.2f},
        {"3D effects", PLACED, 0, false, 0.2f, 0.0f},
        {"3D locked", PLACED, 0, true, 0.2f, 0.2f},
        {"stream", STREAM, 1, false, 0.1f, 0.001f},
        {"stream in set 4", STREAM, 4, false, 0.0f, 0.001f},
    };
    const SoundDescriptor tone = LoadTone("tone.wav");
    std::vector<std::size_t> records;
    for (const Case& c : cases) {
        // Each non-stream case copies the loaded tone's descriptor but takes a fresh id, so every
        // case is a separate sound with its own voice record.
        SoundDescriptor descriptor = tone;
        if (c.kind == STREAM)
            ASSERT_TRUE(sound->Load("music.mp3", descriptor));
        else
            descriptor.id = sound->GetDescriptorIndex();
        descriptor.volumeSet = c.set;
        descriptor.locked = c.locked;
        // The record index is taken before the play, so each case knows which device record is its
        // own.
        records.push_back(device->RecordCount());
        ASSERT_TRUE(c.kind == PLACED ? sound->Play3D(descriptor, true) : sound->Play2D(descriptor, true)) << c.name;
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(device->GetRecord(records[i]).gain, cases[i].running) << cases[i].name;

    sound->Pause();
    EXPECT_EQ(sound->GetState(), SoundManager::STATE_PAUSED);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(device->GetRecord(records[i]).gain, cases[i].paused) << cases[i].name;

    sound->UnPause();
    EXPECT_FLOAT_EQ(device->GetRecord(records[0]).gain, 0.2f);
    // records[9] is the stream in set 4. It started at gain 0, and UnPause re-applies its volume,
    // which raises it to the 0.001 floor even though set 4's multiplier is 0.
    EXPECT_FLOAT_EQ(device->GetRecord(records[9]).gain, 0.001f) << "updated, so raised to the floor";

    sound->SetVolumeSetMultiplier(2, 0.25f);
    // The new multiplier applies to the playing dialog sound at once: 0.8 × 0.25 × 0.5 = 0.1.
    EXPECT_FLOAT_EQ(device->GetRecord(records[2]).gain, 0.8f * 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(sound->GetVolumeSetMultiplier(2), 0.25f);
    EXPECT_FLOAT_EQ(sound->GetVolumeSetMultiplier(4), 0.0f);
}

TEST_F(SoundManagerTest, VolumeOptionsFromAFileAreClampedAndANonNumberIsFull)
{
    // The file holds a non-number master volume, effects below 0, music above 1, and a valid
    // dialog value.
    folder.Write("options.txt", "masterVolume = nan\neffectsVolume = -3\nmusicVolume = 12\ndialogVolume = 0.25\n");
    engine.GetOptions()->Load("options.txt");
    // Options keep the raw NaN. The manager corrects it when it takes the options over in Update.
    ASSERT_TRUE(std::isnan(engine.GetOptions()->GetFloat(Options::MASTER_VOLUME)));
    SoundDescriptor music = LoadTone("music.wav");
    // A music-set sound shows the clamped values in its gain: 0.8 × music 1 × master 1 = 0.8.
    music.volumeSet = SoundManager::VOLUME_MUSIC;
    ASSERT_TRUE(sound->Play2D(music, true));
    sound->Update();

    struct Case {
        SoundManager::VolumeSet set;
        float multiplier;
        const char* logged;
    };
    const Case cases[] = {
        {SoundManager::VOLUME_MASTER, 1.0f, "Options: masterVolume is not a number; 1 is used"},
        {SoundManager::VOLUME_EFFECTS, 0.0f, "Options: effectsVolume -3 lies outside 0 to 1; 0 is used"},
        {SoundManager::VOLUME_MUSIC, 1.0f, "Options: musicVolume 12 lies outside 0 to 1; 1 is used"},
        {SoundManager::VOLUME_DIALOG, 0.25f, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(sound->GetVolumeSetMultiplier(c.set), c.multiplier) << c.set;
        if (c.logged != nullptr) {
            EXPECT_TRUE(engine.Logged(c.logged)) << c.logged;
        }
    }
    EXPECT_FLOAT_EQ(device->GetRecord(0).gain, 0.8f);

    // Options that stay as they are change nothing more, and are told of once.
    const std::size_t gains = device->GetRecord(0).gains.size();
    const std::size_t messages = engine.Messages().size();
    for (int frame = 0; frame < 3; ++frame)
        sound->Update();
    EXPECT_EQ(device->GetRecord(0).gains.size(), gains) << "no volume is applied again";
    EXPECT_EQ(engine.Messages().size(), messages);
    // None of the gains ever applied to the voice was NaN or infinite, so the NaN option never
    // reached the device.
    for (const float gain : device->GetRecord(0).gains)
        EXPECT_TRUE(std::isfinite(gain));
}

TEST_F(SoundManagerTest, PauseHaltsAllButLocked2DSoundsAndResumesThem)
{
    // The ears position is needed because Play3D is refused without one.
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    SoundDescriptor flat = LoadTone("flat.wav");
    SoundDescriptor locked = LoadTone("locked.wav");
    locked.locked = true;
    SoundDescriptor placed = LoadTone("placed.wav");
    SoundDescriptor music;
    ASSERT_TRUE(sound->Load("music.mp3", music));
    ASSERT_TRUE(sound->Play2D(flat, true));
    ASSERT_TRUE(sound->Play2D(locked, true));
    ASSERT_TRUE(sound->Play3D(placed, true));
    ASSERT_TRUE(sound->Play2D(music, true));

    sound->Pause();
    EXPECT_TRUE(device->GetRecord(0).halted);
    EXPECT_FALSE(device->GetRecord(1).halted) << "locked 2D sounds play through a pause";
    EXPECT_TRUE(device->GetRecord(2).halted);
    EXPECT_TRUE(device->GetRecord(3).halted);
    // One second is far beyond the 100 ms tones. Only the unhalted locked voice advances to its
    // end.
    device->Advance(1000);
    sound->Update();
    EXPECT_EQ(sound->GetNumPlaying(), 3) << "only the locked sound ran to its end";
    EXPECT_FALSE(sound->IsPlaying(locked));

    sound->UnPause();
    // Indices 0, 2 and 3 are the flat, placed and music voices. Each must be resumed exactly once.
    for (const std::size_t i : {0u, 2u, 3u}) {
        EXPECT_FALSE(device->GetRecord(i).halted) << i;
        EXPECT_EQ(device->GetRecord(i).resumes, 1) << i;
    }
}

TEST_F(SoundManagerTest, PlayingUntilTheUpdateAfterStopPlaying)
{
    SoundDescriptor looping = LoadTone("loop.wav");
    looping.loops = true;
    ASSERT_TRUE(sound->Play2D(looping, true));
    // On the device a loop count of 0 means endless play.
    EXPECT_EQ(device->GetRecord(0).loops, 0) << "without end";
    // A minute of device time, far past the 100 ms tone, still leaves the looping sound playing.
    device->Advance(60000);
    sound->Update();
    EXPECT_TRUE(sound->IsPlaying(looping));

    sound->StopPlaying(looping);
    // The record is copied so its fields are checked as they stood right after the stop.
    const RecordingAudioDevice::Record stopped = device->GetRecord(0);
    EXPECT_TRUE(stopped.halted);
    EXPECT_EQ(stopped.loops, 1) << "a looping sample is made to play once before it stops";
    EXPECT_TRUE(sound->IsPlaying(looping)) << "until the finished list is processed";
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(looping));
    EXPECT_EQ(device->LiveCount(), 0);
}

TEST_F(SoundManagerTest, LockedSoundsIgnoreStopPlayingAndStopAll)
{
    SoundDescriptor locked = LoadTone("locked.wav");
    locked.locked = true;
    locked.loops = true;
    const SoundDescriptor free = LoadTone("free.wav");
    ASSERT_TRUE(sound->Play2D(locked, true));
    ASSERT_TRUE(sound->Play2D(free, true));

    // Both calls skip the locked sound. The unlocked one is stopped and is gone after the Update.
    sound->StopPlaying(locked);
    sound->StopAll();
    sound->Update();
    EXPECT_TRUE(sound->IsPlaying(locked));
    EXPECT_FALSE(sound->IsPlaying(free));

    // The copy keeps the same id but has locked set to false, so the stop reaches the same playing
    // sound.
    SoundDescriptor unlocked = locked;
    unlocked.locked = false;
    sound->StopPlaying(unlocked);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(locked)) << "the lock is the caller's descriptor's";
}

TEST_F(SoundManagerTest, SoundsEndAfterTheirLengthAtTheirRate)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    SoundDescriptor fast = LoadTone("fast.wav", 100);
    // 88200 is twice the 44100 Hz the tone was written at, so the 100 ms tone plays in 50 ms.
    fast.playbackRate = 88200;
    SoundDescriptor placed = LoadTone("placed.wav", 100);
    placed.loops = true; // ten plays in 3D
    ASSERT_TRUE(sound->Play2D(fast, true));
    ASSERT_TRUE(sound->Play3D(placed, true));
    EXPECT_EQ(sound->PlayLength(fast), 50);
    EXPECT_EQ(sound->PlayLength(placed), -1) << "3D sounds do not say";

    // Here the 2D sound ends at its 50 ms. The looping 3D sound, ten plays of 100 ms, runs to 1000
    // ms: it is still playing at 990 ms and gone at 1000 ms.
    device->Advance(50);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(fast));
    EXPECT_TRUE(sound->IsPlaying(placed));
    device->Advance(940);
    sound->Update();
    EXPECT_TRUE(sound->IsPlaying(placed));
    device->Advance(10);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(placed));
    // Once a sound has ended, PlayLength returns -1.
    EXPECT_EQ(sound->PlayLength(fast), -1);
}

TEST_F(SoundManagerTest, ThreeDimensionalSoundsArePlacedRelativeToTheEarsWithXNegated)
{
    SoundDescriptor placed = LoadTone("placed.wav");
    placed.position = WorldVec3(here, Vec3(3.0f, 4.0f, 5.0f));
    placed.minimumDistance = 2.0f;
    EXPECT_FALSE(sound->Play3D(placed, true)) << "no ears, no 3D";
    SoundDescriptor flat = placed;
    // A fresh id makes the 2D play a separate sound from the 3D one that was just refused.
    flat.id = sound->GetDescriptorIndex();
    EXPECT_TRUE(sound->Play2D(flat, true)) << "2D needs no ears";

    sound->SetEarsPosition(WorldVec3(here, Vec3(1.0f, 2.0f, 3.0f)));
    // Ears at (1,2,3) reach the device with x negated, as (-1,2,3).
    EXPECT_TRUE(Near(device->GetListenerPosition(), Vec3(-1.0f, 2.0f, 3.0f)));
    sound->SetEarsOrientation(Vec3(0.0f, 0.0f, 1.0f), Vec3(1.0f, -1.0f, 0.0f));
    // The facing (1,-1,0) becomes (-1,-1,0). The up vector (0,0,1) has no x, so it is unchanged.
    EXPECT_TRUE(Near(device->GetListenerFacing(), Vec3(-1.0f, -1.0f, 0.0f)));
    EXPECT_TRUE(Near(device->GetListenerUp(), Vec3(0.0f, 0.0f, 1.0f)));

    ASSERT_TRUE(sound->Play3D(placed, true));
    RecordingAudioDevice::Record record = LastRecord();
    EXPECT_EQ(record.kind, RecordingAudioDevice::Record::VOICE_3D);
    // The source is given in the region's frame with x negated, like the listener: (3,4,5) becomes
    // (-3,4,5) rather than an offset from the ears.
    EXPECT_TRUE(Near(record.position, Vec3(-3.0f, 4.0f, 5.0f)));
    // The maximum distance is 100 even though the test never set one.
    EXPECT_FLOAT_EQ(record.maximumDistance, 100.0f);
    EXPECT_FLOAT_EQ(record.minimumDistance, 2.0f);
    EXPECT_EQ(record.rate, 44100);

    // UpdatePosition moves the live voice: (-6,0,1) becomes (6,0,1).
    sound->UpdatePosition(placed, WorldVec3(here, Vec3(-6.0f, 0.0f, 1.0f)));
    EXPECT_TRUE(Near(LastRecord().position, Vec3(6.0f, 0.0f, 1.0f)));
}

TEST_F(SoundManagerTest, LoopingThreeDimensionalSoundsPlayTenTimesUnlessKeptWhenFar)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    struct Case {
        bool loops;
        bool keepWhenFar;
        int plays;
    };
    // Device loop counts per case: a non-looping sound plays once, a looping one plays ten times,
    // and a looping one kept when far gets 0, meaning endless. keepWhenFar alone changes nothing.
    for (const Case c : {Case{false, false, 1}, Case{true, false, 10}, Case{true, true, 0}, Case{false, true, 1}}) {
        SoundDescriptor placed = LoadTone("placed.wav");
        placed.loops = c.loops;
        placed.keepWhenFar = c.keepWhenFar;
        ASSERT_TRUE(sound->Play3D(placed, true));
        EXPECT_EQ(LastRecord().loops, c.plays) << c.loops << c.keepWhenFar;
        // 0.8 is the plain volume with every multiplier at 1.
        EXPECT_FLOAT_EQ(LastRecord().gain, 0.8f) << "the start leaves the distance attenuation out";
    }
}

TEST_F(SoundManagerTest, ARegionChangeOfTheEarsReExpressesEvery3DSoundInTheNewRegion)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    SoundDescriptor a = LoadTone("a.wav");
    a.position = WorldVec3(here, Vec3(1.0f, 0.0f, 0.0f));
    SoundDescriptor b = LoadTone("b.wav");
    b.position = WorldVec3(there, Vec3(0.0f, 2.0f, 0.0f));
    const SoundDescriptor flat = LoadTone("flat.wav");
    ASSERT_TRUE(sound->Play3D(a, true));
    ASSERT_TRUE(sound->Play3D(b, true));
    ASSERT_TRUE(sound->Play2D(flat, true));
    // Sound a at (1,0,0) in here becomes (-1,0,0). Sound b at (0,2,0) in there lies at (100,2,50)
    // in here's frame, which becomes (-100,2,50) once x is negated.
    EXPECT_TRUE(Near(device->GetRecord(0).position, Vec3(-1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(Near(device->GetRecord(1).position, Vec3(-100.0f, 2.0f, 50.0f))) << "there lies at (100, 0, 50)";

    sound->SetEarsPosition(WorldVec3(here, Vec3(5.0f, 0.0f, 0.0f)));
    // Only the first placement was sent; moving the ears within the same region re-sends nothing.
    EXPECT_EQ(device->GetRecord(0).positionsSet, 1) << "same region: the sounds stay where they are";

    sound->SetEarsPosition(WorldVec3(there, Vec3(0.0f, 0.0f, 0.0f)));
    // In there's frame, a lies at (1-100, 0, 0-50) = (-99,0,-50), which becomes (99,0,-50) once x
    // is negated.
    EXPECT_TRUE(Near(device->GetRecord(0).position, Vec3(99.0f, 0.0f, -50.0f)));
    EXPECT_TRUE(Near(device->GetRecord(1).position, Vec3(0.0f, 2.0f, 0.0f)));
    EXPECT_EQ(device->GetRecord(2).positionsSet, 0) << "2D sounds have no place";

    sound->Pause();
    // While paused the ears ignore the move, so no sound is re-expressed and positionsSet stays at
    // 2.
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(sound->GetEarsPosition().GetRegion(), there) << "the ears stay put while paused";
    EXPECT_EQ(device->GetRecord(0).positionsSet, 2);

    sound->UnPause();
    // A WorldVec3 with no region takes the ears out of the world. The listener goes to the origin
    // and no sound is re-placed.
    sound->SetEarsPosition(WorldVec3());
    EXPECT_EQ(device->GetRecord(0).positionsSet, 2) << "leaving the world places nothing";
    EXPECT_TRUE(Near(device->GetListenerPosition(), Vec3(0.0f, 0.0f, 0.0f)));
}

TEST_F(SoundManagerTest, Mp3NamesInAnyCaseAreStreamsWithoutAResource)
{
    SoundDescriptor music;
    // The ".MP3" suffix is recognized without regard to case. Streams get no resource and add
    // nothing to the resource manager.
    ASSERT_TRUE(sound->Load("Music/Theme.MP3", music));
    EXPECT_TRUE(music.stream);
    EXPECT_EQ(music.resource, nullptr);
    EXPECT_EQ(sound->GetResourceManager().GetNumResources(), 0u);
    SoundDescriptor effect = LoadTone("effect.wav");
    EXPECT_FALSE(effect.stream);
    SoundDescriptor notMp3;
    // "sounds/mp3" has no ".mp3" suffix, so it loads as a sample.
    ASSERT_TRUE(sound->Load("sounds/mp3", notMp3));
    EXPECT_FALSE(notMp3.stream);
    // GetDescriptorIndex also takes an id, so ids stay unique across it and Load.
    const int index = sound->GetDescriptorIndex();
    SoundDescriptor later;
    ASSERT_TRUE(sound->Load("later.mp3", later));
    const std::set<int> ids = {music.id, effect.id, notMp3.id, index, later.id};
    EXPECT_EQ(ids.size(), 5u) << "every id is new";

    music.loops = true;
    // Passing false for loading still plays a stream, since a stream has no resource to load.
    // Setting loops turns into device loop count 0, meaning endless.
    ASSERT_TRUE(sound->Play2D(music, false));
    const RecordingAudioDevice::Record record = LastRecord();
    EXPECT_EQ(record.kind, RecordingAudioDevice::Record::STREAM);
    EXPECT_EQ(record.streamName, "Music/Theme.MP3");
    EXPECT_EQ(record.loops, 0);
    EXPECT_TRUE(record.started);
    EXPECT_EQ(sound->PlayLength(music), device->streamLengthMs);

    // The device fails to open this name. Play2D still returns true, but nothing plays and no
    // instance is taken.
    device->missingStreams.insert("gone.mp3");
    SoundDescriptor gone;
    ASSERT_TRUE(sound->Load("gone.mp3", gone));
    const std::size_t freeInstances = sound->GetNumFreeInstances();
    EXPECT_TRUE(sound->Play2D(gone, true)) << "streams report nothing";
    EXPECT_FALSE(sound->IsPlaying(gone));
    EXPECT_EQ(sound->GetNumFreeInstances(), freeInstances);

    // Stopping a stream halts its voice. It counts as playing until the next Update.
    sound->StopPlaying(music);
    EXPECT_TRUE(LastRecord().halted) << "a stopped stream is paused";
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(music));
}

TEST_F(SoundManagerTest, SoundsThatCannotPlayAreRefused)
{
    SoundDescriptor unloaded;
    // A default descriptor has id -1, which Play2D refuses. Empty and null names fail to load.
    EXPECT_FALSE(sound->Play2D(unloaded, true)) << "id -1";
    EXPECT_FALSE(sound->Load("", unloaded));
    EXPECT_FALSE(sound->Load(nullptr, unloaded));

    // The file is not a WAV. Load still hands out an id, but the play fails for lack of a decoded
    // image.
    folder.Write("noise.wav", "not a sound at all");
    SoundDescriptor noise;
    ASSERT_TRUE(sound->Load("noise.wav", noise));
    EXPECT_FALSE(sound->Play2D(noise, true)) << "no image";

    SoundDescriptor later = LoadTone("later.wav");
    EXPECT_FALSE(sound->Play2D(later, false)) << "not loaded, and not to be loaded now";
    // With true the fixture loads the sample on the spot, since its loader thread does not run,
    // and the play succeeds.
    EXPECT_TRUE(sound->Play2D(later, true));

    sound->Disable2D();
    EXPECT_FALSE(sound->Play2D(later, true));
    sound->Enable2D();
    sound->SetEarsPosition(WorldVec3(here, Vec3()));
    sound->Disable3D();
    EXPECT_FALSE(sound->Play3D(later, true));
    sound->Enable3D();
    EXPECT_TRUE(sound->Play3D(later, true));
    // Two plays are still running: 128 - 2 = 126 free instances.
    EXPECT_EQ(sound->GetNumFreeInstances(), 126u);
}

TEST_F(SoundManagerTest, WorkerPlaysStartInTheNextUpdateHoldingTheirResource)
{
    SoundDescriptor tone = LoadTone("tone.wav");
    const std::string name = tone.resource->GetFileName();
    bool played = false;
    // A play from another thread is only queued. It returns true but reaches the device only in
    // the next Update.
    std::thread([&] { played = sound->Play2D(tone, true); }).join();
    EXPECT_TRUE(played);
    EXPECT_EQ(device->RecordCount(), 0u);
    // The count of 2 is the loaded descriptor's reference plus the one held by the queued play.
    EXPECT_EQ(sound->GetResourceManager().GetReferenceCount(name), 2) << "the queued play holds one";

    // The owner lets go before the play: the queued play still finds its sound.
    sound->GetResourceManager().UnloadResource(tone.resource);
    EXPECT_EQ(sound->GetResourceManager().GetReferenceCount(name), 1);

    // This Update starts the queued play, and the play then gives its reference back.
    sound->Update();
    EXPECT_EQ(device->RecordCount(), 1u);
    EXPECT_TRUE(sound->IsPlaying(tone));
    EXPECT_EQ(sound->GetResourceManager().GetReferenceCount(name), 0) << "given back after the play";
}

TEST_F(SoundManagerTest, ALateEndNoticeNeverFreesTheNextPlayOfItsInstance)
{
    const SoundDescriptor first = LoadTone("first.wav");
    ASSERT_TRUE(sound->Play2D(first, true));
    // The first play's end notice is copied so it can be sent after its instance has been reused.
    const audio::EndNotice late = device->GetRecord(0).notice;
    sound->StopPlaying(first);
    // A second stop of the same sound must be harmless.
    sound->StopPlaying(first);
    sound->Update();
    ASSERT_FALSE(sound->IsPlaying(first));

    const SoundDescriptor second = LoadTone("second.wav");
    ASSERT_TRUE(sound->Play2D(second, true));
    ASSERT_EQ(device->GetRecord(1).notice.user, late.user) << "the instance was reused";
    // The stale notice names the same instance as the second play. The manager must tell them
    // apart so the new play keeps running and its voice is not released.
    late.Send();
    sound->Update();
    EXPECT_TRUE(sound->IsPlaying(second));
    EXPECT_FALSE(device->GetRecord(1).released);
}

TEST_F(SoundManagerTest, ShutdownStopsLockedSoundsAtOnce)
{
    SoundDescriptor locked = LoadTone("locked.wav");
    locked.locked = true;
    locked.loops = true;
    ASSERT_TRUE(sound->Play2D(locked, true));
    SoundDescriptor music;
    ASSERT_TRUE(sound->Load("music.mp3", music));
    ASSERT_TRUE(sound->Play2D(music, true));
    // The queued play from another thread holds a reference until shutdown drops it unplayed.
    std::thread([&] { sound->Play2D(locked, true); }).join();

    sound->Shutdown();
    EXPECT_EQ(sound->GetState(), SoundManager::STATE_UNAVAILABLE);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(device->LiveCount(), 0);
    EXPECT_TRUE(device->GetRecord(0).halted);
    // The remaining reference is the descriptor's own. The queued play's reference was returned
    // without the sound being played.
    EXPECT_EQ(sound->GetResourceManager().GetReferenceCount(locked.resource->GetFileName()), 1)
        << "the queued play gave its reference back";

    std::smatch match;
    bool logged = false;
    for (const auto& message : engine.Messages()) {
        // No items remain at shutdown. The time must stay under the wait limit, which shows the
        // locked looping sound was halted rather than waited for.
        if (std::regex_search(message.text, match, std::regex("SoundManager Shutdown Time: (\\d+) ms \\(0 items\\)"))) {
            logged = true;
            EXPECT_LT(std::atoi(match[1].str().c_str()), SoundManager::kShutdownWaitMs) << "no wait for the locked sound";
        }
    }
    EXPECT_TRUE(logged);
    // A second Shutdown on the already unavailable manager must not fail.
    sound->Shutdown();
}

TEST_F(SoundManagerTest, MasterVolumeAndDisabledSound)
{
    sound->SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 0.5f);
    sound->DisableSound();
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 0.0f);
    sound->SetMasterVolume(0.7f);
    EXPECT_FLOAT_EQ(sound->GetMasterVolume(), 0.7f);
    // While sound is disabled, SetMasterVolume stores the value but leaves the device gain at 0.
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 0.0f) << "disabled sound stays silent";
    sound->EnableSound();
    // EnableSound sets the device gain to 1 here, not to the 0.7 stored while disabled.
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 1.0f);
}

TEST_F(SoundManagerTest, DialogAndTheCountOfPlayingSounds)
{
    SoundDescriptor line = LoadTone("line.wav");
    line.volumeSet = SoundManager::VOLUME_DIALOG;
    EXPECT_FALSE(sound->IsDialogPlaying());
    ASSERT_TRUE(sound->Play2D(line, true));
    ASSERT_TRUE(sound->Play2D(LoadTone("other.wav"), true));
    // One dialog-set sound among the playing ones is enough for IsDialogPlaying.
    EXPECT_TRUE(sound->IsDialogPlaying());
    EXPECT_EQ(sound->GetNumPlaying(), 2);
}

TEST(SoundManagerWithoutOutputTest, StaysSilentAndUnavailable)
{
    TestSupport::TestEngine engine;
    auto output = std::make_unique<TestSupport::RecordingAudioDevice>();
    // The device is made to fail its open, and the manager gets no resource loader.
    output->failOpen = true;
    TestSupport::RecordingAudioDevice* device = output.get();
    SoundManager sound(nullptr, std::move(output));

    EXPECT_FALSE(sound.Initialize(1));
    EXPECT_TRUE(engine.Logged("OpenAL Soft: Couldn't open a digital output device.:"));
    // A failed open logs exactly one line.
    EXPECT_EQ(engine.Messages().size(), 1u) << "one line";
    EXPECT_EQ(sound.GetState(), SoundManager::STATE_UNAVAILABLE);

    SoundDescriptor descriptor;
    EXPECT_FALSE(sound.Load("tone.wav", descriptor));
    // The descriptor is built by hand as a stream with id 3, so no Load is needed to attempt a
    // play.
    descriptor.id = 3;
    descriptor.stream = true;
    EXPECT_FALSE(sound.Play2D(descriptor, true));
    bool queued = false;
    // Off the main thread the play is still queued and reports true. The Update below plays
    // nothing, and the device gets no record.
    std::thread([&] { queued = sound.Play2D(descriptor, true); }).join();
    EXPECT_TRUE(queued);
    sound.Pause();
    EXPECT_EQ(sound.GetState(), SoundManager::STATE_UNAVAILABLE) << "pausing makes no sound available";
    sound.Update();
    EXPECT_FALSE(sound.IsPlaying(descriptor));
    EXPECT_EQ(sound.PlayLength(descriptor), -1);
    EXPECT_EQ(device->RecordCount(), 0u);
}

} // namespace
} // namespace GAME
