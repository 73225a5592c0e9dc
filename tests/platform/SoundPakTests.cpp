// Sound paks from records held in memory, playing through the engine's sound manager on the
// recording output.
#include "platform/SoundManagerFixture.h"

#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"
#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "platform/SoundPak.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Region.h"

#include "support/MathTestUtil.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestEntity.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <string>

namespace GAME {
namespace {

using TestSupport::Near;

// Fixture on a started sound manager that writes three tones whose lengths 100, 200 and 300 show
// up later as 4410, 8820 and 13230 frames, so a record's frame count tells which file played.
class SoundPakTest : public TestSupport::StartedSoundFixture {
protected:
    SoundPakTest()
    {
        WriteTone("a.wav", 100);
        WriteTone("b.wav", 200);
        WriteTone("c.wav", 300);
        // A fixed seed makes the random picks of rate and variant repeat, so sets gathered over
        // many plays come out the same on every run.
        SeedRandom(7);
    }

    // A pak loaded from the record's "key,value," lines.
    static std::unique_ptr<SoundPak> MakePak(const std::string& record)
    {
        LoadTable table;
        // The parser reads straight from the record's bytes, which the caller's string keeps alive
        // until Load has finished with the table.
        BasicTextParser<char> parser(record.data(), static_cast<unsigned int>(record.size()));
        table.Deserialize(parser);
        auto pak = std::make_unique<SoundPak>();
        pak->Load(table);
        return pak;
    }

    // The rates of `plays` plays of the pak, which are then stopped.
    std::set<int> Rates(SoundPak& pak, bool threeD, int plays = 100)
    {
        std::set<int> rates;
        for (int i = 0; i < plays; ++i) {
            // A play is seen by the record count growing. After a play that adds nothing,
            // LastRecord would still be an older voice, so the loop fails and stops instead of
            // reading a stale rate.
            const std::size_t before = device->RecordCount();
            if (threeD)
                pak.Play3D(Nearby(), false, true);
            else
                pak.Play2D(true);
            if (device->RecordCount() == before) {
                ADD_FAILURE() << "play " << i << " made no voice";
                break;
            }
            rates.insert(LastRecord().rate);
        }
        // Stopping and then running one frame lets the stopped voices finish before the next case
        // plays, so each case starts from the same state.
        pak.Stop();
        Frame(16);
        return rates;
    }

    // With ears at the region's origin this point is one unit away, and the recording output
    // stores it as (-1, 0, 0).
    WorldVec3 Nearby() const { return WorldVec3(region, Vec3(1.0f, 0.0f, 0.0f)); }

    // Every test gets a fresh region at the grid origin to place ears and sounds in.
    Region* region = TestSupport::AddTestRegion(*engine.GetWorld(), "region", IntVec3(0, 0, 0));
};

TEST_F(SoundPakTest, TheRegisteredClassLoadsItsVariantsAndLetsThemGoWhenDestroyed)
{
    // Creating by the registered name checks that SoundPak is reachable through the class registry
    // and not only by direct construction.
    std::unique_ptr<Object> made(Object::classInfo.CreateByName("SoundPak"));
    auto* pak = dynamic_cast<SoundPak*>(made.get());
    ASSERT_NE(pak, nullptr);
    // soundName3 is absent, yet three names load. soundName1 and soundName4 both name a.wav, which
    // is why its reference count is 2.
    const std::string record = "soundName1,a.wav,\nsoundName2,b.wav,\nsoundName4,a.wav,\nfallOff,3,\n";
    LoadTable table;
    BasicTextParser<char> parser(record.data(), static_cast<unsigned int>(record.size()));
    table.Deserialize(parser);
    pak->Load(table);
    EXPECT_EQ(pak->GetNumLoaded(), 3);
    EXPECT_FLOAT_EQ(pak->GetFalloff(), 3.0f);
    BaseResourceManager& resources = sound->GetResourceManager();
    EXPECT_EQ(resources.GetReferenceCount("a.wav"), 2);
    EXPECT_EQ(resources.GetReferenceCount("b.wav"), 1);

    // Loading the same table again must give back the first load's references before taking new
    // ones; otherwise a.wav would count 4.
    pak->Load(table);
    EXPECT_EQ(resources.GetReferenceCount("a.wav"), 2) << "a second load lets go of the first one's";

    pak->Play2D(true);
    ASSERT_TRUE(pak->IsPlaying());
    // Destroying the pak while it plays halts its voice at once. The references go only after the
    // frame that follows.
    made.reset();
    EXPECT_TRUE(LastRecord().halted) << "stopped";
    Frame(16);
    EXPECT_LE(resources.GetReferenceCount("a.wav"), 0);
    EXPECT_LE(resources.GetReferenceCount("b.wav"), 0);
    EXPECT_EQ(sound->GetNumPendingUnloads(), 0u);
}

// Rates as a set over many seeded plays: 2D plays go as many steps down as up, 3D plays only up.
TEST_F(SoundPakTest, PlaysPickTheirRateAmongThePitchSteps)
{
    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    struct Case {
        const char* name;
        std::string record;
        std::set<int> flat;
        std::set<int> placed;
    };
    // Each case gives a record and the rate sets expected from 2D and 3D plays. With pitchUp 2 and
    // the default step 2000, 2D rates are 44100 plus or minus 0, 1 or 2 steps, so 40100 to 48100.
    // 3D rates go 0 to 4 steps up, so 44100 to 52100. Steps past the limits end at 1000 or 192000,
    // and a negative step turns each move round: one step down of -100000 gives 144100.
    const Case cases[] = {
        {"two steps of the default 2000", "pitchUp,2,\npitchStep,0,\n", {40100, 42100, 44100, 46100, 48100},
         {44100, 46100, 48100, 50100, 52100}},
        {"one step of 500", "pitchUp,1,\npitchStep,500,\n", {43600, 44100, 44600}, {44100, 44600, 45100}},
        {"no steps", "pitchStep,300,\n", {44100}, {44100}},
        {"a negative pitchUp counts as 0", "pitchUp,-3,\n", {44100}, {44100}},
        {"huge steps stop at the limits", "pitchUp,2,\npitchStep,2147483647,\n", {1000, 44100, 192000},
         {44100, 192000}},
        {"negative steps turn round", "pitchUp,2,\npitchStep,-100000,\n", {192000, 144100, 44100, 1000},
         {44100, 1000}},
        {"a huge pitchUp", "pitchUp,2147483647,\n", {1000}, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SoundPak> pak = MakePak("soundName1,a.wav,\n" + c.record);
        // These records set no fall-off, and with the check on a fall-off of 0 is never heard, so
        // the check is turned off to let 3D plays make voices.
        pak->DoFalloffCheck(false);
        EXPECT_EQ(Rates(*pak, false), c.flat) << c.name;
        const std::set<int> placed = Rates(*pak, true);
        // An empty expected set means the 3D rates are not compared for that case.
        if (!c.placed.empty()) {
            EXPECT_EQ(placed, c.placed) << c.name;
        }
        for (const std::set<int>& rates : {c.flat, placed}) {
            EXPECT_GE(*rates.begin(), SoundPak::kMinimumRate) << c.name;
            EXPECT_LE(*rates.rbegin(), SoundPak::kMaximumRate) << c.name;
        }
    }
}

TEST_F(SoundPakTest, TheSettingsOfAPakReachItsPlays)
{
    std::unique_ptr<SoundPak> pak = MakePak("soundName1,a.wav,\nvolume,0.5,\nfallOff,4,\n");
    // No ears position has been set yet, so a 3D play makes no voice at all.
    pak->Play3D(Nearby(), true, true);
    EXPECT_EQ(device->RecordCount(), 0u) << "no ears, nothing heard";

    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    pak->Play3D(Nearby(), true, true);
    Record placed = LastRecord();
    // Volume 0.5 becomes the voice's gain and fallOff 4 its minimum distance. The point one unit
    // along x is recorded with x negated.
    EXPECT_EQ(placed.kind, Record::VOICE_3D);
    EXPECT_FLOAT_EQ(placed.gain, 0.5f);
    EXPECT_FLOAT_EQ(placed.minimumDistance, 4.0f) << "the fall-off";
    EXPECT_EQ(placed.loops, 10) << "a loop ends unless it is infinite";
    EXPECT_TRUE(Near(placed.position, Vec3(-1.0f, 0.0f, 0.0f)));

    pak->SetInfiniteLoop(true);
    pak->Play3D(Nearby(), true, true);
    EXPECT_EQ(LastRecord().loops, 0);

    // With the pause hack on, a 2D voice keeps playing through Pause. The pak is then stopped, so
    // nothing carries into the force2d part.
    pak->EnablePauseHack();
    pak->Play2D(true);
    // Index of the 2D voice just made, read again after the pause.
    const std::size_t flat = device->RecordCount() - 1;
    sound->Pause();
    EXPECT_FALSE(device->GetRecord(flat).halted) << "plays on through a pause";
    sound->UnPause();
    pak->Stop();
    Frame(16);
    EXPECT_FALSE(pak->IsPlaying());

    std::unique_ptr<SoundPak> flatOnly = MakePak("soundName1,a.wav,\nforce2d,1,\n");
    // Ears are cleared, so a 2D record here shows that force2d skips the ears check that silenced
    // the first play above.
    sound->SetEarsPosition(WorldVec3());
    flatOnly->Play3D(Nearby(), false, true);
    EXPECT_EQ(LastRecord().kind, Record::VOICE_2D) << "forced to 2D, heard without ears";
    EXPECT_TRUE(flatOnly->IsPlaying());
}

TEST_F(SoundPakTest, APakPicksAmongTheVariantsThatLoaded)
{
    // Only soundName2 is given, yet the pak counts one variant and plays it.
    std::unique_ptr<SoundPak> second = MakePak("soundName2,b.wav,\n");
    EXPECT_EQ(second->GetNumLoaded(), 1);
    second->Play2D(true);
    EXPECT_TRUE(second->IsPlaying()) << "a lone second name plays";
    EXPECT_EQ(LastRecord().imageFrames, 8820u) << "b.wav";

    // missing.wav counts as loaded, but plays that pick it make no voice. Only plays that added a
    // record are counted, and over 60 seeded plays both real files come up.
    std::unique_ptr<SoundPak> gaps = MakePak("soundName1,a.wav,\nsoundName3,c.wav,\nsoundName4,missing.wav,\n");
    EXPECT_EQ(gaps->GetNumLoaded(), 3) << "a name whose file is missing still loads";
    std::set<std::size_t> lengths;
    for (int i = 0; i < 60; ++i) {
        const std::size_t before = device->RecordCount();
        gaps->Play2D(true);
        if (device->RecordCount() > before)
            lengths.insert(LastRecord().imageFrames);
    }
    EXPECT_EQ(lengths, (std::set<std::size_t>{4410u, 13230u})) << "a.wav and c.wav; the missing file never plays";

    // With no sound names nothing loads. Neither a 2D play nor a 3D play with ears set and the
    // check off adds a record.
    std::unique_ptr<SoundPak> none = MakePak("volume,1,\n");
    EXPECT_EQ(none->GetNumLoaded(), 0);
    const std::size_t records = device->RecordCount();
    none->Play2D(true);
    sound->SetEarsPosition(WorldVec3(region, Vec3()));
    none->DoFalloffCheck(false);
    none->Play3D(Nearby(), false, true);
    EXPECT_EQ(device->RecordCount(), records);
}

TEST_F(SoundPakTest, ASoundIsHeardStrictlyWithinEightTimesItsFallOff)
{
    std::unique_ptr<SoundPak> pak = MakePak("soundName1,a.wav,\n");
    struct Case {
        const char* name;
        bool check;
        bool ears;
        float fallOff;
        float distance;
        bool heard;
    };
    // Each case sets the check, the ears and the fall-off, then asks whether a point that far
    // along z can be heard. The limit is eight times the fall-off and is strict: with fall-off 1,
    // 7.99 is heard and 8.0 is not. Fall-off 2.5 gives 20, so 19.9 is heard, and fall-off 0 hears
    // nothing, not even at the ears. With the check off the answer is yes, even without ears.
    const Case cases[] = {
        {"check off, no ears", false, false, 0.0f, 1000.0f, true},
        {"check off, far away", false, true, 1.0f, 1000.0f, true},
        {"no ears", true, false, 10.0f, 1.0f, false},
        {"fall-off 0, at the ears", true, true, 0.0f, 0.0f, false},
        {"just inside", true, true, 1.0f, 7.99f, true},
        {"on the boundary", true, true, 1.0f, 8.0f, false},
        {"a larger fall-off", true, true, 2.5f, 19.9f, true},
    };
    for (const Case& c : cases) {
        sound->SetEarsPosition(c.ears ? WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)) : WorldVec3());
        pak->DoFalloffCheck(c.check);
        EXPECT_EQ(pak->CouldPossiblyHear(WorldVec3(region, Vec3(0.0f, 0.0f, c.distance)), c.fallOff), c.heard)
            << c.name;
    }

    // The pak's own fall-off is 0: with the check on, it is never heard.
    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    pak->DoFalloffCheck(true);
    pak->Play3D(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)), false, true);
    EXPECT_FALSE(pak->IsPlaying());
    pak->DoFalloffCheck(false);
    pak->Play3D(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)), false, true);
    EXPECT_TRUE(pak->IsPlaying());
}

// The ears stand in a region 40 units higher than the other; a sound spawned at camera height
// goes to the ears' height in the world, staying in its own region.
TEST_F(SoundPakTest, SoundsAtCameraHeightGoToTheHeightOfTheEarsAcrossRegions)
{
    // high lies 200 units along x and 40 up from the first region, so y 5 in it is y 45 in the
    // first region.
    Region* high = TestSupport::AddTestRegion(*engine.GetWorld(), "high", IntVec3(200, 40, 0));
    std::unique_ptr<SoundPak> pak = MakePak("soundName1,a.wav,\nspawnAtCameraY,1,\n");
    struct Case {
        const char* name;
        WorldVec3 ears;
        WorldVec3 where;
        WorldVec3 expected;
    };
    // Only y changes, to the ears' world height expressed in the sound's own region. Ears at y 5
    // of high are y 45 of the low region, and ears at y 2 of the low region are y -38 of high. A
    // point with no region is returned as it is.
    const Case cases[] = {
        {"up to the ears", WorldVec3(high, Vec3(10, 5, 10)), WorldVec3(region, Vec3(3, 2, 7)),
         WorldVec3(region, Vec3(3, 45, 7))},
        {"down to the ears", WorldVec3(region, Vec3(10, 2, 10)), WorldVec3(high, Vec3(3, 20, 7)),
         WorldVec3(high, Vec3(3, -38, 7))},
        {"same region", WorldVec3(high, Vec3(0, 12, 0)), WorldVec3(high, Vec3(3, 1, 7)),
         WorldVec3(high, Vec3(3, 12, 7))},
        {"nowhere stays nowhere", WorldVec3(high, Vec3(0, 12, 0)), WorldVec3(nullptr, Vec3(3, 1, 7)),
         WorldVec3(nullptr, Vec3(3, 1, 7))},
    };
    for (const Case& c : cases) {
        sound->SetEarsPosition(c.ears);
        const WorldVec3 location = pak->GetPlayLocation(c.where);
        EXPECT_EQ(location.GetRegion(), c.expected.GetRegion()) << c.name;
        EXPECT_TRUE(Near(location.GetRegionPosition(), c.expected.GetRegionPosition())) << c.name;
    }

    // Without ears, or on a pak without spawnAtCameraY, the location comes back unchanged.
    sound->SetEarsPosition(WorldVec3());
    EXPECT_TRUE(Near(pak->GetPlayLocation(WorldVec3(region, Vec3(3, 2, 7))).GetRegionPosition(), Vec3(3, 2, 7)))
        << "ears nowhere";
    std::unique_ptr<SoundPak> grounded = MakePak("soundName1,a.wav,\n");
    sound->SetEarsPosition(WorldVec3(high, Vec3(10, 5, 10)));
    EXPECT_TRUE(Near(grounded->GetPlayLocation(WorldVec3(region, Vec3(3, 2, 7))).GetRegionPosition(), Vec3(3, 2, 7)));

    // Played there: (3, 45, 7) of the low region is (-197, 5, 7) of the ears' region.
    pak->DoFalloffCheck(false);
    pak->Play3D(WorldVec3(region, Vec3(3, 2, 7)), false, true);
    // The recording output stores the position in the ears' region with x negated, the same sign
    // change seen for points along x elsewhere.
    EXPECT_TRUE(Near(LastRecord().position, Vec3(197.0f, 5.0f, 7.0f)));
}

TEST_F(SoundPakTest, ATrackedSoundFollowsItsEntityAndKeepsFollowingWhileItFades)
{
    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    // The entity is made by hand and registered, so it is destroyed by hand at the end.
    auto* walker = new TestSupport::WorldTestEntity;
    walker->SetObjectId(ObjectManager::Get()->CreateObjectID());
    ObjectManager::Get()->RegisterObject(walker);
    const auto moveTo = [&](float x) {
        walker->SetCoords(WorldCoords::Translation(WorldVec3(region, Vec3(x, 0.0f, 0.0f))));
    };
    WriteTone("hum.wav", 1000);
    std::unique_ptr<SoundPak> pak = MakePak("soundName1,hum.wav,\nvolume,0.8,\nfallOff,20,\n");

    moveTo(1.0f);
    pak->Play3D(walker->GetCoords().GetOrigin(), true, true);
    // Track follows a play already under way and adds one moving-sound record for the entity.
    pak->Track(walker->GetObjectId());
    EXPECT_EQ(sound->GetNumMovingSounds(), 1u);
    // StopTracking drops the record, and after a frame the sound is no longer playing either.
    pak->StopTracking();
    EXPECT_EQ(sound->GetNumMovingSounds(), 0u);
    Frame(16);
    EXPECT_FALSE(pak->IsPlaying()) << "tracking ends with the sound";

    pak->Play3D(walker->GetCoords().GetOrigin(), true, true);
    pak->Track(walker->GetObjectId());
    const std::size_t record = device->RecordCount() - 1;
    // Moving the entity and running a frame moves the voice too: x 5 is recorded as -5.
    moveTo(5.0f);
    Frame(100);
    EXPECT_TRUE(Near(device->GetRecord(record).position, Vec3(-5.0f, 0.0f, 0.0f)));
    const float start = device->GetRecord(record).gain;
    ASSERT_GT(start, 0.0f);

    // A 1000 ms fade: after 100 ms the gain is 1 - 100/1000 = 0.9 of its start, and the voice
    // still follows the entity.
    pak->FadeLastPlayedSound(1000);
    moveTo(6.0f);
    Frame(100);
    EXPECT_NEAR(device->GetRecord(record).gain / start, 0.9f, 1e-5f);
    EXPECT_TRUE(Near(device->GetRecord(record).position, Vec3(-6.0f, 0.0f, 0.0f))) << "still following";
    // Eleven more 100 ms frames take the fade well past its 1000 ms, so the sound has stopped at
    // gain 0. One further frame drops the moving record.
    for (int frame = 0; frame < 11; ++frame)
        Frame(100);
    EXPECT_FALSE(pak->IsPlaying());
    EXPECT_EQ(device->GetRecord(record).gain, 0.0f);
    Frame(100);
    EXPECT_EQ(sound->GetNumMovingSounds(), 0u);
    ObjectManager::Get()->DestroyObjectEx(walker, __FILE__, __LINE__);
}

} // namespace
} // namespace GAME
