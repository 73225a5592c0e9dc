// The sound manager's services over time on the recording output: the distance check of looping
// 3D sounds, sounds that follow an entity, delayed unloads, fades of no length, and the reports.
#include "platform/SoundManagerFixture.h"

#include "core/objects/ObjectManager.h"
#include "graphics/StatisticsOverlay.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Region.h"

#include "support/MathTestUtil.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestEntity.h"

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::Near;

// Fixture with a world of two regions and a frame clock. Objects made through Make are destroyed
// in TearDown unless the test destroyed them first.
class SoundServicesTest : public TestSupport::SoundManagerFixture {
protected:
    void TearDown() override
    {
        for (Object* object : objects_)
            Objects().DestroyObjectEx(object, __FILE__, __LINE__);
        // Pending destruction is run with UINT_MAX as its limit after the loop, so objects made
        // here do not outlive the test.
        Objects().DestroyPendingObjects(UINT_MAX);
    }

    // Each frame advances the clock by ms and updates the engine and the sound manager, which is
    // when fades, distance checks and moving sounds take effect.
    void Frame(int ms = 16) { clock.Frame(engine, ms, sound.get()); }

    static ObjectManager& Objects() { return *ObjectManager::Get(); }

    // A registered object with a new id, destroyed by the test's end unless the test does it.
    template <class T>
    T* Make()
    {
        // The object is registered under a fresh id and listed for TearDown, so tests need not
        // destroy it.
        T* object = new T;
        object->SetObjectId(Objects().CreateObjectID());
        Objects().RegisterObject(object);
        objects_.push_back(object);
        return object;
    }
    void Destroy(Object* object)
    {
        // Taking it off the list first keeps TearDown from destroying it a second time.
        std::erase(objects_, object);
        Objects().DestroyObjectEx(object, __FILE__, __LINE__);
    }

    // The messages logged since `from`, text only.
    std::vector<std::string> LoggedSince(std::size_t from) const
    {
        std::vector<std::string> texts;
        const auto messages = engine.Messages();
        for (std::size_t i = from; i < messages.size(); ++i)
            texts.push_back(messages[i].text);
        return texts;
    }

    World& world = engine.MakeWorld();
    Region* here = TestSupport::AddTestRegion(world, "here", IntVec3(0, 0, 0));
    // there lies at (100, 0, 50), which is why a point (0, 2, 1) in it is recorded as (-100, 2,
    // 51) with ears at the origin of here.
    Region* there = TestSupport::AddTestRegion(world, "there", IntVec3(100, 0, 50));
    TestSupport::FrameClock clock;

private:
    std::vector<Object*> objects_;
};

// Ears at the origin; each sound on the x axis at the square root of its squared distance.
TEST_F(SoundServicesTest, TheDistanceCheckStopsOrSilencesOnlyLoopingThreeDimensionalSounds)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    struct Case {
        const char* name;
        bool threeD;
        bool loops;
        bool keepWhenFar;
        float distanceSquared;
        bool playing;
        float gain; // once checked, while it plays
    };
    // Every sound starts at gain 0.8, and only looping 3D sounds are checked. Without keepWhenFar
    // they stop once the squared distance passes the limit: 5000.2 plays and 5001 stops. With
    // keepWhenFar they keep playing and fade. The expected 0.4 at 6250 and 0 at 7500 fit a gain
    // falling linearly over squared distance from 5000 to 7500: 0.8 × (7500 − 6250) / 2500 = 0.4.
    const Case cases[] = {
        {"looping 3D just inside", true, true, false, 5000.2f, true, 0.8f},
        {"looping 3D just beyond", true, true, false, 5001.0f, false, 0.0f},
        {"kept when far, halfway", true, true, true, 6250.0f, true, 0.4f},
        {"kept when far, silent", true, true, true, 7500.0f, true, 0.0f},
        {"kept when far, farther", true, true, true, 90000.0f, true, 0.0f},
        {"one-shot 3D far away", true, false, false, 90000.0f, true, 0.8f},
        {"looping 2D far away", false, true, false, 90000.0f, true, 0.8f},
    };
    std::vector<SoundDescriptor> playing;
    std::vector<std::size_t> records;
    for (const Case& c : cases) {
        // Each case loads a tone named after itself, so its voice and record are separate from the
        // others.
        SoundDescriptor descriptor = LoadTone(std::string(c.name) + ".wav");
        descriptor.loops = c.loops;
        descriptor.keepWhenFar = c.keepWhenFar;
        // The distance is given squared, so the sound sits at its square root along x.
        descriptor.position = WorldVec3(here, Vec3(std::sqrt(c.distanceSquared), 0.0f, 0.0f));
        records.push_back(device->RecordCount());
        ASSERT_TRUE(c.threeD ? sound->Play3D(descriptor, true) : sound->Play2D(descriptor, true)) << c.name;
        playing.push_back(descriptor);
    }

    // While the check is off, three frames change nothing and every sound plays at 0.8.
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(sound->IsPlaying(playing[i])) << cases[i].name << ": the check is off";
        EXPECT_FLOAT_EQ(device->GetRecord(records[i]).gain, 0.8f) << cases[i].name;
    }

    sound->EnableDistanceCheck();
    // Two frames are needed because a sound stopped by the check is freed only at the update after
    // it stops.
    Frame();
    Frame();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sound->IsPlaying(playing[i]), cases[i].playing) << cases[i].name;
        if (cases[i].playing) {
            EXPECT_NEAR(device->GetRecord(records[i]).gain, cases[i].gain, 1e-4f) << cases[i].name;
        }
    }

    // Coming back near brings a sound kept when far back to its level.
    SoundDescriptor far = playing[3];
    // Moving the kept sound back to 10 units brings back its full gain at the next update.
    sound->UpdatePosition(far, WorldVec3(here, Vec3(10.0f, 0.0f, 0.0f)));
    Frame();
    EXPECT_FLOAT_EQ(device->GetRecord(records[3]).gain, 0.8f);
}

TEST_F(SoundServicesTest, EachPlayOfOneDescriptorFadesWithItsOwnDistance)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    sound->EnableDistanceCheck();
    SoundDescriptor engineHum = LoadTone("hum.wav");
    engineHum.loops = true;
    engineHum.keepWhenFar = true;
    engineHum.position = WorldVec3(here, Vec3(0.0f, 0.0f, 10.0f));
    ASSERT_TRUE(sound->Play3D(engineHum, true));
    // The same descriptor is played a second time from squared distance 6250. Each voice is
    // checked at its own position, not at the descriptor's last one.
    engineHum.position = WorldVec3(here, Vec3(0.0f, 0.0f, std::sqrt(6250.0f)));
    ASSERT_TRUE(sound->Play3D(engineHum, true));
    Frame();
    // Records 0 and 1 are this test's two voices, the near one first.
    EXPECT_FLOAT_EQ(device->GetRecord(0).gain, 0.8f) << "the near one";
    EXPECT_NEAR(device->GetRecord(1).gain, 0.4f, 1e-4f) << "the far one, at half its level";
}

TEST_F(SoundServicesTest, TheDistanceCheckLeavesFadingSoundsAndRestsDuringAPause)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    sound->EnableDistanceCheck();
    SoundDescriptor fading = LoadTone("fading.wav");
    fading.loops = true;
    fading.position = WorldVec3(here, Vec3(80.0f, 0.0f, 0.0f));
    SoundDescriptor paused = LoadTone("paused.wav");
    paused.loops = true;
    paused.position = fading.position;
    ASSERT_TRUE(sound->Play3D(fading, true));
    ASSERT_TRUE(sound->Play3D(paused, true));

    // The fading sound is 80 units away, beyond the limit like the paused one, so only the fade
    // keeps the check off it.
    sound->FadeSound(fading.id, 1000, 0, false);
    sound->Pause();
    // No check runs during Pause, so the far sound still plays.
    Frame();
    EXPECT_TRUE(sound->IsPlaying(paused)) << "nothing is checked while paused";
    sound->UnPause();
    Frame(); // stopped here, freed in the next update
    Frame();
    EXPECT_FALSE(sound->IsPlaying(paused));
    EXPECT_TRUE(sound->IsPlaying(fading)) << "a fading sound is not checked";
}

TEST_F(SoundServicesTest, AMovingSoundFollowsItsEntityAcrossRegionsUntilTheEntityGoes)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    auto* walker = Make<TestSupport::WorldTestEntity>();
    walker->SetCoords(WorldCoords::Translation(WorldVec3(here, Vec3(1.0f, 2.0f, 3.0f))));
    SoundDescriptor steps = LoadTone("steps.wav");
    steps.loops = true;
    steps.position = walker->GetCoords().GetOrigin();
    ASSERT_TRUE(sound->Play3D(steps, true));
    sound->RegisterMovingObject(steps, walker->GetObjectId());

    // A record for something that is no entity goes at the next update.
    Object* notAnEntity = Make<Object>();
    SoundDescriptor hum = LoadTone("hum.wav");
    hum.loops = true;
    ASSERT_TRUE(sound->Play3D(hum, true));
    // A plain Object is registered as the moving target. At the next update its record is dropped
    // because it is no entity, while its sound plays on.
    sound->RegisterMovingObject(hum, notAnEntity->GetObjectId());
    EXPECT_EQ(sound->GetNumMovingSounds(), 2u);

    walker->SetCoords(WorldCoords::Translation(WorldVec3(here, Vec3(4.0f, 2.0f, 3.0f))));
    Frame();
    // The voice follows to (4, 2, 3), recorded with x negated.
    EXPECT_TRUE(Near(device->GetRecord(0).position, Vec3(-4.0f, 2.0f, 3.0f)));
    EXPECT_EQ(sound->GetNumMovingSounds(), 1u) << "the object that is no entity was dropped";
    EXPECT_TRUE(sound->IsPlaying(hum)) << "its sound plays on where it was";

    // Moving into the other region still moves the voice, with the position given in the ears'
    // region.
    walker->SetCoords(WorldCoords::Translation(WorldVec3(there, Vec3(0.0f, 2.0f, 1.0f))));
    Frame();
    EXPECT_TRUE(Near(device->GetRecord(0).position, Vec3(-100.0f, 2.0f, 51.0f))) << "there lies at (100, 0, 50)";

    // Count of position updates before the entity goes; it must not grow once the entity is
    // destroyed.
    const int placed = device->GetRecord(0).positionsSet;
    Destroy(walker);
    Frame();
    EXPECT_EQ(sound->GetNumMovingSounds(), 0u);
    EXPECT_TRUE(sound->IsPlaying(steps)) << "the sound stays where its entity was last";
    EXPECT_EQ(device->GetRecord(0).positionsSet, placed);
}

TEST_F(SoundServicesTest, MovingRecordsGoWithTheirSoundAndWithStopAll)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    auto* walker = Make<TestSupport::WorldTestEntity>();
    walker->SetCoords(WorldCoords::Translation(WorldVec3(here, Vec3(1.0f, 0.0f, 0.0f))));
    // once.wav has length 50, so advancing the device by 50 ends it. removed loops, and silent is
    // never played.
    SoundDescriptor once = LoadTone("once.wav", 50);
    SoundDescriptor removed = LoadTone("removed.wav");
    removed.loops = true;
    SoundDescriptor silent = LoadTone("silent.wav");
    ASSERT_TRUE(sound->Play3D(once, true));
    ASSERT_TRUE(sound->Play3D(removed, true));
    for (const SoundDescriptor* d : {&once, &removed, &silent})
        sound->RegisterMovingObject(*d, walker->GetObjectId());

    // A record for a sound that is not playing stays until the next update, so the count stays 3.
    sound->RemoveMovingObject(silent);
    EXPECT_EQ(sound->GetNumMovingSounds(), 3u) << "not playing: its record goes at the next update";
    sound->RemoveMovingObject(removed);
    EXPECT_EQ(sound->GetNumMovingSounds(), 2u);
    EXPECT_TRUE(device->GetRecord(1).halted) << "removing a playing sound stops it";
    // Advancing 50 lets once end, and at the next update its record goes along with silent's.
    device->Advance(50);
    Frame();
    EXPECT_EQ(sound->GetNumMovingSounds(), 0u) << "ended and never played";

    // A new record and a fade are made only for StopAll to clear both.
    ASSERT_TRUE(sound->Play3D(removed, true));
    sound->RegisterMovingObject(removed, walker->GetObjectId());
    sound->FadeSound(removed.id, 1000, 0, false);
    sound->StopAll();
    EXPECT_EQ(sound->GetNumMovingSounds(), 0u);
    EXPECT_EQ(sound->GetNumFades(), 0u);
}

// A resource reference that Load took goes back once, whichever way the descriptor is unloaded;
// the other holder of the same file keeps its own.
TEST_F(SoundServicesTest, TheReferenceOfOneLoadIsReleasedOnceWhicheverWayItGoes)
{
    // keeper holds its own reference to the file for the whole test, so each owned load raises the
    // count to 2 and a full release brings it back to 1.
    const SoundDescriptor keeper = LoadTone("shared.wav");
    const std::string name = keeper.resource->GetFileName();
    auto& resources = sound->GetResourceManager();
    struct Case {
        const char* name;
        std::function<void(SoundDescriptor&)> release;
    };
    // Three orders of release. In each, the sound is playing, so the reference is held on one
    // pending unload, the descriptor still points at the resource, and the count stays 2 until the
    // sound has ended.
    const Case cases[] = {
        {"two unloads while it plays",
         [&](SoundDescriptor& d) {
             sound->Unload(d);
             sound->Unload(d);
         }},
        {"a fade that unloads, then the owner's unload",
         [&](SoundDescriptor& d) {
             // The last argument asks the fade to unload when done; combined with Unload there is
             // still only one pending unload.
             sound->FadeSound(d.id, 20, 0, true);
             sound->Unload(d);
         }},
        {"the owner's unload, then a fade that unloads",
         [&](SoundDescriptor& d) {
             sound->Unload(d);
             sound->FadeSound(d.id, 20, 0, true);
         }},
    };
    for (const Case& c : cases) {
        SoundDescriptor owned;
        ASSERT_TRUE(sound->Load(name.c_str(), owned));
        ASSERT_EQ(resources.GetReferenceCount(name), 2) << c.name;
        ASSERT_TRUE(sound->Play2D(owned, true)) << c.name;
        c.release(owned);
        EXPECT_EQ(owned.resource, keeper.resource) << c.name << ": kept while the sound plays";
        EXPECT_EQ(sound->GetNumPendingUnloads(), 1u) << c.name;
        EXPECT_EQ(resources.GetReferenceCount(name), 2) << c.name << ": not before the sound has ended";

        // Four frames of 50 ms, with the device advanced alongside, let the tone end and the
        // pending unload run.
        for (int frame = 0; frame < 4; ++frame) {
            device->Advance(50);
            Frame(50);
        }
        EXPECT_FALSE(sound->IsPlaying(owned)) << c.name;
        EXPECT_EQ(sound->GetNumPendingUnloads(), 0u) << c.name;
        EXPECT_EQ(resources.GetReferenceCount(name), 1) << c.name;

        // An Unload after the pending one has run clears the descriptor but takes no second
        // reference off.
        sound->Unload(owned);
        Frame();
        EXPECT_EQ(owned.resource, nullptr) << c.name;
        EXPECT_EQ(resources.GetReferenceCount(name), 1) << c.name << ": once released, never again";
    }

    // A descriptor that is not playing is released by Unload itself, with no frame needed.
    SoundDescriptor idle;
    ASSERT_TRUE(sound->Load(name.c_str(), idle));
    sound->Unload(idle);
    EXPECT_EQ(idle.resource, nullptr) << "nothing plays it: released at once";
    EXPECT_EQ(resources.GetReferenceCount(name), 1);
}

TEST_F(SoundServicesTest, ShutdownReleasesThePendingReferencesOnce)
{
    const SoundDescriptor keeper = LoadTone("shared.wav");
    const std::string name = keeper.resource->GetFileName();
    SoundDescriptor first;
    SoundDescriptor second;
    ASSERT_TRUE(sound->Load(name.c_str(), first));
    ASSERT_TRUE(sound->Load(name.c_str(), second));
    // second is marked locked before its unload and still adds its own pending unload. first,
    // unloaded twice, adds only one, so there are 2 pending and 3 references with keeper's.
    second.locked = true;
    ASSERT_TRUE(sound->Play2D(first, true));
    ASSERT_TRUE(sound->Play2D(second, true));
    sound->Unload(first);
    sound->Unload(first);
    sound->Unload(second);
    ASSERT_EQ(sound->GetNumPendingUnloads(), 2u);
    ASSERT_EQ(sound->GetResourceManager().GetReferenceCount(name), 3);

    // Shutdown releases each pending reference once and logs a line with the count of items it
    // had.
    sound->Shutdown();
    EXPECT_EQ(sound->GetNumPendingUnloads(), 0u);
    EXPECT_EQ(sound->GetResourceManager().GetReferenceCount(name), 1) << "the keeper's";
    EXPECT_TRUE(engine.Logged("(2 items)"));
}

TEST_F(SoundServicesTest, FadesOfNoLengthStopTheirSoundAtTheNextUpdate)
{
    // A fade of 0 ms and one of -250 ms are both treated as having no length.
    for (const int ms : {0, -250}) {
        SoundDescriptor loop = LoadTone("loop" + std::to_string(ms) + ".wav");
        loop.loops = true;
        ASSERT_TRUE(sound->Play2D(loop, true));
        sound->FadeSound(loop.id, ms, 0, false);
        // Nothing happens at FadeSound itself; the stop comes with the update.
        const Record before = LastRecord();
        EXPECT_FALSE(before.halted) << ms;
        // Frame(0) lets no time pass, yet the sound is halted at gain 0, and every gain the voice
        // was given stays finite.
        Frame(0);
        const Record after = LastRecord();
        EXPECT_TRUE(after.halted) << ms;
        EXPECT_EQ(after.gain, 0.0f) << ms;
        for (const float gain : after.gains)
            EXPECT_TRUE(std::isfinite(gain)) << ms;
        // One more update frees the stopped sound and its fade.
        Frame();
        EXPECT_FALSE(sound->IsPlaying(loop)) << ms;
        EXPECT_EQ(sound->GetNumFades(), 0u) << ms;
    }
}

TEST_F(SoundServicesTest, AFadeIsForPlayingSoundsAndTheFirstOneOfAnIdHolds)
{
    SoundDescriptor silent = LoadTone("silent.wav");
    // silent was loaded but never played, so no fade is made.
    sound->FadeSound(silent.id, 1000, 0, false);
    EXPECT_EQ(sound->GetNumFades(), 0u) << "nothing plays";

    SoundDescriptor loop = LoadTone("loop.wav");
    loop.loops = true;
    ASSERT_TRUE(sound->Play2D(loop, true));
    sound->FadeSound(loop.id, 1000, 0, false);
    // A second fade of the same id while one runs is ignored, its unload flag included.
    sound->FadeSound(loop.id, 100, 0, true);
    EXPECT_EQ(sound->GetNumFades(), 1u);
    // After 100 ms of a 1000 ms fade the gain is 0.8 × 0.9; a 100 ms fade would already have
    // reached 0.
    Frame(100);
    EXPECT_FLOAT_EQ(LastRecord().gain, 0.8f * 0.9f) << "a 1000 ms fade, not a 100 ms one";

    // A fade whose sound was stopped meanwhile goes quietly.
    sound->StopPlaying(loop);
    // At the update the fade finds its sound gone and is dropped without acting, so the ignored
    // fade's unload never happens.
    Frame();
    EXPECT_EQ(sound->GetNumFades(), 0u);
    EXPECT_EQ(sound->GetNumPendingUnloads(), 0u) << "the second fade's unload was never taken";
}

// Each playing instance of an id is found by its slot: operations on the id reach the lowest
// slot that holds it, also after slots were freed and taken again by other ids.
TEST_F(SoundServicesTest, AnIdsSoundIsItsPlayInTheLowestSlot)
{
    std::vector<SoundDescriptor> loops;
    for (int i = 0; i < 3; ++i) {
        loops.push_back(LoadTone("loop" + std::to_string(i) + ".wav"));
        loops.back().loops = true;
    }
    // Slots 0 to 4 play ids 1, 0, 1, 2, 0; each play makes a voice of its own.
    std::vector<std::size_t> voiceOfSlot;
    // Here an id means the index into loops.
    for (const int which : {1, 0, 1, 2, 0}) {
        ASSERT_TRUE(sound->Play2D(loops[static_cast<std::size_t>(which)], true));
        voiceOfSlot.push_back(device->RecordCount() - 1);
    }
    const auto gainOf = [&](std::size_t voice) { return device->GetRecord(voice).gain; };
    // UpdateVolume reaches slot 1, the lowest slot holding id 0, and leaves slot 4 at 0.8.
    sound->UpdateVolume(loops[0], 0.5f);
    EXPECT_FLOAT_EQ(gainOf(voiceOfSlot[1]), 0.5f);
    EXPECT_FLOAT_EQ(gainOf(voiceOfSlot[4]), 0.8f);

    // Slots 0 and 2 are freed; the next play of id 0 takes slot 0 and is then id 0's sound.
    sound->StopPlaying(loops[1]);
    Frame();
    EXPECT_FALSE(sound->IsPlaying(loops[1]));
    // The new play takes the lowest free slot, 0, which is below slot 1, so it becomes id 0's
    // sound.
    ASSERT_TRUE(sound->Play2D(loops[0], true));
    const std::size_t newest = device->RecordCount() - 1;
    sound->UpdateVolume(loops[0], 0.3f);
    EXPECT_FLOAT_EQ(gainOf(newest), 0.3f);
    EXPECT_FLOAT_EQ(gainOf(voiceOfSlot[1]), 0.5f);

    // Every play of id 0 ends; id 2 takes slot 0 again and that play is id 2's sound.
    sound->StopPlaying(loops[0]);
    Frame();
    EXPECT_FALSE(sound->IsPlaying(loops[0]));
    sound->FadeSound(loops[0].id, 1000, 0, false);
    EXPECT_EQ(sound->GetNumFades(), 0u);
    // id 2 takes slot 0, ahead of its play in slot 3, so the fade reaches only the new voice. Two
    // sounds play: slots 0 and 3.
    ASSERT_TRUE(sound->Play2D(loops[2], true));
    const std::size_t again = device->RecordCount() - 1;
    sound->FadeSound(loops[2].id, 1000, 0, false);
    Frame(100);
    EXPECT_FLOAT_EQ(gainOf(again), 0.8f * 0.9f);
    EXPECT_FLOAT_EQ(gainOf(voiceOfSlot[3]), 0.8f) << "the play in slot 3 is not the first";
    EXPECT_EQ(sound->GetNumPlaying(), 2);

    // After a shut-down and a new start nothing of the old plays is found.
    sound->Shutdown();
    // After the restart, loops[2] finds no play, and PlayLength gives -1.
    ASSERT_TRUE(sound->Initialize(1));
    EXPECT_FALSE(sound->IsPlaying(loops[2]));
    EXPECT_EQ(sound->PlayLength(loops[2]), -1);
}

// A game that plays far more than 128 sounds at once: every refused play would be a line of the
// log. The first refusal of each second is, then one line counts the others.
TEST_F(SoundServicesTest, RefusedPlaysBeyondTheSlotsLogOnceASecondAndThenTheirCount)
{
    SoundDescriptor loop = LoadTone("loop.wav");
    loop.loops = true;
    // All 128 slots are filled with plays of one looping tone.
    for (int i = 0; i < SoundManager::kPlayingSlots; ++i)
        ASSERT_TRUE(sound->Play2D(loop, true));
    // Picks out the refusal lines logged since from.
    const auto refusalLines = [this](std::size_t from) {
        std::vector<std::string> lines;
        for (const std::string& text : LoggedSince(from)) {
            if (text.find("Too Many Sounds Playing at once! 128") != std::string::npos)
                lines.push_back(text);
        }
        return lines;
    };

    const std::size_t start = engine.Messages().size();
    int refused = 0;
    // 12800 refusals in one burst give only two lines once a second has passed: the first refusal,
    // then a count of the other 12,799.
    for (int i = 0; i < 12800; ++i)
        refused += sound->Play2D(loop, true) ? 0 : 1;
    EXPECT_EQ(refused, 12800);
    Frame(1000);
    EXPECT_EQ(refusalLines(start), (std::vector<std::string>{"Too Many Sounds Playing at once! 128\n",
                                                             "Too Many Sounds Playing at once! 128 ... 12,799 more in "
                                                             "the last second"}));

    // Forty refusals a frame for five seconds: two lines a second at most.
    for (int second = 0; second < 5; ++second) {
        const std::size_t from = engine.Messages().size();
        // Fifty frames of 20 ms make one second, with 2000 refusals in it.
        for (int frame = 0; frame < 50; ++frame) {
            for (int i = 0; i < 40; ++i)
                sound->Play2D(loop, true);
            Frame(20);
        }
        const std::vector<std::string> lines = refusalLines(from);
        EXPECT_GE(lines.size(), 1u) << second;
        EXPECT_LE(lines.size(), 2u) << second;
    }
    // The refused plays took no slot.
    EXPECT_EQ(sound->GetNumPlaying(), SoundManager::kPlayingSlots);
}

TEST_F(SoundServicesTest, MasterFadesOfNoLengthEndAtOnce)
{
    // A 0 ms fade out sets the master gain and volume to 0 at once. A 0 ms fade in sets the device
    // back to 1 at once, and the volume reads 1 after the next frame.
    sound->MasterFadeOut(0);
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 0.0f);
    EXPECT_FLOAT_EQ(sound->GetMasterVolume(), 0.0f);
    Frame();
    sound->MasterFadeIn(0);
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 1.0f);
    Frame();
    EXPECT_FLOAT_EQ(sound->GetMasterVolume(), 1.0f);

    // A 1000 ms fade out is at 0.75 after 250 ms. The fade in that follows starts from 0, not
    // 0.75: 250 ms gives 0.25, 750 more give 1, and it stays there.
    sound->MasterFadeOut(1000);
    Frame(250);
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 0.75f);
    sound->MasterFadeIn(1000);
    Frame(250);
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 0.25f) << "starting the fade in ended the fade out";
    Frame(750);
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 1.0f);
    Frame(250);
    EXPECT_FLOAT_EQ(device->GetMasterGain(), 1.0f);
}

TEST_F(SoundServicesTest, TheLogReportsListTheDriversAndThePlayingSounds)
{
    sound->SetEarsPosition(WorldVec3(here, Vec3(0.0f, 0.0f, 0.0f)));
    SoundDescriptor music;
    // theme.mp3 is not written here, yet loading and playing it succeed, and it counts as the one
    // MP3.
    ASSERT_TRUE(sound->Load("theme.mp3", music));
    ASSERT_TRUE(sound->Play2D(music, true));
    SoundDescriptor click = LoadTone("click.wav");
    click.volume = 0.5f;
    ASSERT_TRUE(sound->Play2D(click, true));
    SoundDescriptor hum = LoadTone("hum.wav");
    hum.minimumDistance = 2.0f;
    ASSERT_TRUE(sound->Play3D(hum, true));

    // Both reports open with this banner and close with 64 '=' signs.
    const std::string banner = "=====================  SOUND MANAGER DATA ======================";
    const std::string closing(64, '=');
    std::size_t from = engine.Messages().size();
    sound->PrintDriver();
    // PrintDriver gives the drivers and counts: one MP3, and two WAVs, where the 3D hum counts
    // along with the 2D click.
    EXPECT_EQ(LoggedSince(from), (std::vector<std::string>{banner, "Current Software Driver: Recording output",
                                                           "Current Hardware Driver: Recording output",
                                                           "Current MP3 Count: 1", "Current WAV Count: 2", closing}));

    from = engine.Messages().size();
    sound->PrintCurrent();
    // PrintCurrent adds the names, numbered 1 to 3 in load order across both lists.
    EXPECT_EQ(LoggedSince(from),
              (std::vector<std::string>{banner, "Current Software Driver: Recording output",
                                        "Current Hardware Driver: Recording output", "Current MP3 Count: 1",
                                        "Current WAV Count: 2",
                                        "------------------------- Current MP3's ------------------------",
                                        "1 theme.mp3",
                                        "------------------------- Current WAV's ------------------------",
                                        "2 click.wav", "3 hum.wav", closing}));

    from = engine.Messages().size();
    sound->Dump();
    // Dump lists each sound effect with where it plays, its volume and a falloff value. hum's
    // minimumDistance 2 shows as 2.000000, and its volume shows the default 0.8.
    EXPECT_EQ(LoggedSince(from), (std::vector<std::string>{"Software Driver: Recording output",
                                                           "Hardware Driver: Recording output",
                                                           "0.0 MB used for sound data",
                                                           "Current MP3 Files: 1",
                                                           "1: theme.mp3",
                                                           "Current Sound Effects: 2",
                                                           "2: click.wav",
                                                           "        -Playing in   : 2D",
                                                           "        -Volume       : 0.500000",
                                                           "        -Falloff Help : 5.500000",
                                                           "3: hum.wav",
                                                           "        -Playing in   : 3D",
                                                           "        -Volume       : 0.800000",
                                                           "        -Falloff Help : 2.000000"}));
}

// Fixture on a started sound manager that reads back the texts of the statistics overlay.
class StartedSoundTest : public TestSupport::StartedSoundFixture {
protected:
    std::vector<std::string> Overlay() const
    {
        std::vector<std::string> lines;
        for (const StatisticsOverlay::Entry& entry : engine.GetStatisticsOverlay()->GetEntries())
            lines.push_back(entry.text);
        return lines;
    }
};

TEST_F(StartedSoundTest, TheStatisticsAndDebuggingTextGoToTheOverlayEachFrame)
{
    WriteTone("click.wav", 3000); // 0.25 MiB of samples
    SoundDescriptor music;
    ASSERT_TRUE(sound->Load("theme.mp3", music));
    ASSERT_TRUE(sound->Play2D(music, true));
    SoundDescriptor click;
    ASSERT_TRUE(sound->Load("click.wav", click));
    ASSERT_TRUE(sound->Play2D(click, true));
    StatisticsOverlay& overlay = *engine.GetStatisticsOverlay();

    // Clearing before each frame leaves only what that frame wrote.
    overlay.Clear();
    Frame(16);
    EXPECT_TRUE(Overlay().empty()) << "off at first";

    sound->EnableStats(true);
    overlay.Clear();
    Frame(16);
    const std::string rule(48, '-');
    // The 0.25 MiB of click.wav shows as 0.3 MB at one decimal. The jukebox lists are empty, and
    // the two sounds are numbered from 1.
    EXPECT_EQ(Overlay(), (std::vector<std::string>{"Software Driver: Recording output",
                                                  "Hardware Driver: Recording output", "0.3 MB used for sound data", "",
                                                  "Jukebox:", rule, "Playing RandomMusic: ", "Stored RandomMusic: ",
                                                  "Playing AmbientSound: ", "Stored AmbientSound: ",
                                                  "Current MP3 Files: 1", rule, "1: theme.mp3",
                                                  "Current Sound Effects: 1", rule, "2: click.wav"}));

    sound->EnableStats(false);
    // With stats off and debugging on, the frame writes the output thread's wait time and the
    // playing sounds numbered from 0.
    sound->EnableDebugging(true);
    overlay.Clear();
    Frame(16);
    EXPECT_EQ(Overlay(), (std::vector<std::string>{"Recording output thread max wait time: 0 ms", "0 theme.mp3",
                                                  "1 click.wav"}));
}

} // namespace
} // namespace GAME
