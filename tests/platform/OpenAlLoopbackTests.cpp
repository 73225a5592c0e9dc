// The sound manager on OpenAL Soft's loopback output: what is played is mixed on demand into
// stereo floats and measured.
#include "platform/SoundManagerFixture.h"

#include "platform/audio/OpenAlDevice.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::MakeMp3;
using TestSupport::MakePcmWav;
using TestSupport::MakeTone;

// The frame rate used to size every mix: a render of ms milliseconds asks for kRate * ms / 1000
// frames, e.g. 100 ms is 4410 frames or 8820 floats.
constexpr int kRate = 44100;

// Root mean square of each side over a render, plus the largest absolute sample on either side.
struct Level {
    double left = 0.0;
    double right = 0.0;
    double peak = 0.0;

    // Root mean square of both sides together; when the sides are equal it equals either one.
    double Both() const { return std::sqrt((left * left + right * right) / 2.0); }
};

// Runs the sound manager on an OpenAL device in loopback mode, where nothing reaches a real output
// and the mix is pulled by Render.
class OpenAlLoopbackTest : public TestSupport::BasicSoundFixture<audio::OpenAlDevice> {
protected:
    OpenAlLoopbackTest() : BasicSoundFixture(std::make_unique<audio::OpenAlDevice>(audio::OpenAlDevice::OUTPUT_LOOPBACK)) {}

    // Loads a tone through the base fixture and sets whether it loops.
    SoundDescriptor LoadTone(const std::string& name, int ms, bool loops)
    {
        SoundDescriptor descriptor = BasicSoundFixture::LoadTone(name, ms);
        descriptor.loops = loops;
        return descriptor;
    }

    // Mixes `ms` milliseconds and measures the root mean square of each side.
    Level Render(int ms)
    {
        // Two interleaved floats per frame, left then right.
        std::vector<float> mix(static_cast<std::size_t>(kRate * ms / 1000) * 2);
        device->Render(mix.data(), static_cast<int>(mix.size() / 2));
        Level level;
        for (std::size_t i = 0; i < mix.size(); i += 2) {
            level.left += double(mix[i]) * mix[i];
            level.right += double(mix[i + 1]) * mix[i + 1];
            level.peak = std::max({level.peak, double(std::fabs(mix[i])), double(std::fabs(mix[i + 1]))});
        }
        // Each sum is divided by the number of frames, not the number of floats, giving each
        // side's own mean.
        level.left = std::sqrt(level.left / double(mix.size() / 2));
        level.right = std::sqrt(level.right / double(mix.size() / 2));
        return level;
    }

    // Lets gain changes settle, then measures.
    Level Settle()
    {
        // The first 20 ms are rendered and thrown away, so a gain change made before the call has
        // fully applied in the 100 ms that are measured.
        Render(20);
        return Render(100);
    }

    // A region at the origin, giving world positions for the 3D sounds.
    Region* region = TestSupport::AddTestRegion(engine.MakeWorld(), "region", IntVec3(0, 0, 0));
};

TEST_F(OpenAlLoopbackTest, AFlatToneIsMixedInProportionToItsEffectiveVolume)
{
    SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
    ASSERT_TRUE(sound->Play2D(tone, true));
    // Later levels are taken as ratios to this one, so the tone's own amplitude drops out.
    const Level full = Settle();
    EXPECT_GT(full.left, 0.1);
    EXPECT_NEAR(full.left, full.right, full.left * 0.01) << "a flat sound sits in the middle";

    sound->UpdateVolume(tone, 0.4f);
    EXPECT_NEAR(Settle().Both() / full.Both(), 0.5, 0.02);

    // The option only reaches the playing sound after Update. Halving the effects volume takes the
    // 0.5 ratio down to 0.25.
    engine.GetOptions()->SetFloat(Options::EFFECTS_VOLUME, 0.5f);
    sound->Update();
    EXPECT_NEAR(Settle().Both() / full.Both(), 0.25, 0.02) << "volume × set multiplier";

    // The master gain multiplies on top: 0.25 * 0.5 = 0.125.
    sound->SetMasterVolume(0.5f);
    EXPECT_NEAR(Settle().Both() / full.Both(), 0.125, 0.01) << "and the output's master gain";
}

// The frequency of the left side of `ms` milliseconds of mix, from the first and last rising zero
// crossings, each placed between its two samples.
double MeasureFrequency(audio::OpenAlDevice& device, int ms)
{
    std::vector<float> mix(static_cast<std::size_t>(kRate * ms / 1000) * 2);
    device.Render(mix.data(), static_cast<int>(mix.size() / 2));
    double first = -1.0;
    double last = -1.0;
    // Starts at -1 because N rising crossings bound N - 1 whole periods.
    int cycles = -1;
    for (std::size_t i = 2; i < mix.size(); i += 2) {
        const float before = mix[i - 2];
        const float after = mix[i];
        // Only rising crossings count: the sample before is below zero and the one after is at or
        // above zero.
        if (!(before < 0.0f && after >= 0.0f))
            continue;
        // The crossing is placed by linear interpolation after frame i/2 - 1; e.g. before -0.2 and
        // after 0.6 put it 0.2 / 0.8 = 0.25 of a frame later.
        const double at = double(i / 2 - 1) + double(before) / double(before - after);
        if (first < 0.0)
            first = at;
        last = at;
        ++cycles;
    }
    // Periods times frames per second over the frames they span; e.g. 220 periods over 22050
    // frames gives 440 Hz. The result is 0 when fewer than two crossings are found.
    return cycles > 0 ? double(cycles) * kRate / (last - first) : 0.0;
}

TEST_F(OpenAlLoopbackTest, FilesOfAnyRatePlayAtTheirOwnPitch)
{
    // A second of 440 Hz at each rate, looping; a descriptor rate of twice the default is an
    // octave up, whatever the file's rate.
    struct Case {
        int fileRate;
        int playbackRate;
        double frequency;
    };
    // A file of any rate played at 44100 keeps its 440 Hz. At 88200, twice that, the same 48000 Hz
    // file sounds at 880 Hz.
    const Case cases[] = {{22050, 44100, 440.0}, {44100, 44100, 440.0}, {48000, 44100, 440.0}, {48000, 88200, 880.0}};
    for (const Case& c : cases) {
        const std::string name = "tone" + std::to_string(c.fileRate) + ".wav";
        // One second of 440 Hz, mono, at amplitude 0.5, sampled at the file's own rate.
        folder.Write(name, MakePcmWav(c.fileRate, 1, MakeTone(440.0, c.fileRate, 1, static_cast<std::size_t>(c.fileRate), 0.5)));
        SoundDescriptor tone;
        ASSERT_TRUE(sound->Load(name.c_str(), tone));
        tone.loops = true;
        tone.playbackRate = c.playbackRate;
        ASSERT_TRUE(sound->Play2D(tone, true));
        // 20 ms are skipped so the measurement starts after playback has begun.
        Render(20);
        EXPECT_NEAR(MeasureFrequency(*device, 500), c.frequency, 1.0) << c.fileRate << " Hz file";
        // The tone is stopped and the manager updated, so the next case plays alone.
        sound->StopPlaying(tone);
        sound->Update();
    }
}

TEST_F(OpenAlLoopbackTest, AHardLeft2DSoundIsMixedIntoTheLeftChannelOnly)
{
    // The one gain a 2D sound gets stands for equal left and right levels; the file's own
    // channels keep their sides, so a stereo file silent on the right stays silent there.
    std::vector<std::int16_t> samples = MakeTone(440.0, kRate, 2, kRate, 0.5);
    // Samples are interleaved, so the odd indices are the right channel; zeroing them leaves the
    // right side silent.
    for (std::size_t i = 1; i < samples.size(); i += 2)
        samples[i] = 0;
    folder.Write("left.wav", MakePcmWav(kRate, 2, samples));
    SoundDescriptor left;
    ASSERT_TRUE(sound->Load("left.wav", left));
    left.loops = true;
    ASSERT_TRUE(sound->Play2D(left, true));
    const Level level = Settle();
    EXPECT_GT(level.left, 0.1);
    EXPECT_LT(level.right, level.left * 0.01);

    // Halving the volume must halve the left side and keep the right side silent.
    sound->UpdateVolume(left, left.volume * 0.5f);
    const Level half = Settle();
    EXPECT_NEAR(half.left / level.left, 0.5, 0.02) << "the gain scales the side that sounds";
    EXPECT_LT(half.right, half.left * 0.01);
}

TEST_F(OpenAlLoopbackTest, ALooping3DSoundKeepsItsLevelThroughAVolumeChangeAndAPause)
{
    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    sound->SetEarsOrientation(Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, -1.0f, 0.0f));
    SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
    // The ears face -y, so this sound is 2 units straight ahead.
    tone.position = WorldVec3(region, Vec3(0.0f, -2.0f, 0.0f)); // nearer than the minimum distance
    ASSERT_TRUE(sound->Play3D(tone, true));
    const double start = Settle().Both();
    ASSERT_GT(start, 0.1);

    engine.GetOptions()->SetFloat(Options::EFFECTS_VOLUME, 0.9f);
    sound->Update();
    // The 0.9 ratio is checked to within 1%.
    EXPECT_NEAR(Settle().Both() / start, 0.9, 0.009) << "after the effects volume went to 0.9";

    sound->Pause();
    Render(20);
    // After 20 ms are skipped, a paused output renders pure zeros.
    EXPECT_EQ(Render(100).peak, 0.0) << "paused";
    sound->UnPause();
    EXPECT_NEAR(Settle().Both() / start, 0.9, 0.009) << "after the pause";
    EXPECT_TRUE(sound->IsPlaying(tone));
}

TEST_F(OpenAlLoopbackTest, WithTheWorldsEarsASoundAtMinusXIsOnTheLeft)
{
    sound->SetEarsPosition(WorldVec3(region, Vec3(10.0f, 20.0f, 0.0f)));
    // The world's ears: z up, facing -y.
    sound->SetEarsOrientation(Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, -1.0f, 0.0f));
    struct Case {
        const char* name;
        float x;
        bool louderLeft;
    };
    // The sound is 3 units to either side of the ears, at the same y and z.
    for (const Case& c : {Case{"-x", -3.0f, true}, Case{"+x", 3.0f, false}}) {
        SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
        tone.keepWhenFar = true;
        tone.position = WorldVec3(region, Vec3(10.0f + c.x, 20.0f, 0.0f));
        ASSERT_TRUE(sound->Play3D(tone, true)) << c.name;
        const Level level = Settle();
        const double louder = c.louderLeft ? level.left : level.right;
        const double softer = c.louderLeft ? level.right : level.left;
        EXPECT_GT(louder, 0.05) << c.name;
        // The louder side must be more than three times the softer one.
        EXPECT_GT(louder, 3.0 * softer) << c.name;
        sound->StopPlaying(tone);
        sound->Update();
    }
}

TEST_F(OpenAlLoopbackTest, TwiceTheMinimumDistanceHalvesTheLevel)
{
    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    sound->SetEarsOrientation(Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, -1.0f, 0.0f));
    std::vector<double> levels;
    // With a minimum distance of 2, the sound at 4 is twice the minimum and so half the level. At
    // 1 it is nearer than the minimum and so at full volume, the same as at 2.
    for (const float distance : {2.0f, 4.0f, 1.0f}) {
        SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
        tone.keepWhenFar = true;
        tone.minimumDistance = 2.0f;
        // On -y, straight in front of ears that face -y.
        tone.position = WorldVec3(region, Vec3(0.0f, -distance, 0.0f));
        ASSERT_TRUE(sound->Play3D(tone, true));
        levels.push_back(Settle().Both());
        sound->StopPlaying(tone);
        sound->Update();
    }
    EXPECT_GT(levels[0], 0.05);
    EXPECT_NEAR(levels[1] / levels[0], 0.5, 0.01);
    EXPECT_NEAR(levels[2] / levels[0], 1.0, 0.01) << "nearer than the minimum is full volume";
}

TEST_F(OpenAlLoopbackTest, AStoppedSoundLeavesSilence)
{
    SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
    ASSERT_TRUE(sound->Play2D(tone, true));
    EXPECT_GT(Render(50).peak, 0.1);
    sound->StopPlaying(tone);
    // 20 ms are skipped for the stop to take effect; the next 100 ms must be silent.
    Render(20);
    EXPECT_EQ(Render(100).peak, 0.0);
    // IsPlaying is checked only after Update has run.
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(tone));
    EXPECT_EQ(Render(100).peak, 0.0);
}

TEST_F(OpenAlLoopbackTest, SoundsEndByThemselvesAfterTheirPlays)
{
    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    const SoundDescriptor once = LoadTone("once.wav", 50, false);
    SoundDescriptor tenTimes = LoadTone("ten.wav", 10, true);
    tenTimes.position = WorldVec3(region, Vec3(0.0f, -1.0f, 0.0f));
    ASSERT_TRUE(sound->Play2D(once, true));
    ASSERT_TRUE(sound->Play3D(tenTimes, true));

    // After 40 ms the 50 ms sound is still playing. After 80 ms it has ended, while the ten 10 ms
    // plays (100 ms) go on until the third render at 120 ms.
    Render(40);
    sound->Update();
    EXPECT_TRUE(sound->IsPlaying(once));
    Render(40);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(once));
    EXPECT_TRUE(sound->IsPlaying(tenTimes));
    Render(40);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(tenTimes)) << "ten plays of 10 ms";
}

TEST_F(OpenAlLoopbackTest, UnpausingDoesNotStartPlayingSoundsAgain)
{
    SoundDescriptor locked = LoadTone("locked.wav", 200, false);
    locked.locked = true;
    const SoundDescriptor other = LoadTone("other.wav", 200, false);
    ASSERT_TRUE(sound->Play2D(locked, true));
    ASSERT_TRUE(sound->Play2D(other, true));
    // Pausing at 100 ms: the locked sound keeps playing through the pause while the other one
    // halts.
    Render(100);
    sound->Pause();
    EXPECT_GT(Render(50).peak, 0.1) << "the locked sound plays on";
    sound->UnPause();
    // The locked sound has now played 210 ms of its 200 ms and has ended. The other has played 160
    // ms and ends after 60 ms more (220 ms).
    Render(60);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(locked)) << "it went on from where it was";
    EXPECT_TRUE(sound->IsPlaying(other)) << "the other one resumed where it halted";
    Render(60);
    sound->Update();
    EXPECT_FALSE(sound->IsPlaying(other));
}

TEST_F(OpenAlLoopbackTest, Mp3StreamsPlayThroughTheFileSystemToTheirEnd)
{
    folder.Write("music/theme.mp3", MakeMp3(kRate, 2, MakeTone(440.0, kRate, 2, kRate, 0.5)));
    SoundDescriptor music;
    // The file is written in lower case and loaded with capitals; it is still found through the
    // file system.
    ASSERT_TRUE(sound->Load("Music/Theme.mp3", music));
    ASSERT_TRUE(sound->Play2D(music, true));
    ASSERT_TRUE(sound->IsPlaying(music));
    // About 1000 ms long, within 30 ms.
    EXPECT_NEAR(sound->PlayLength(music), 1000, 30);

    double loudest = 0.0;
    int frames = 0;
    // At most 100 frames of 20 ms, stopping as soon as the stream has ended.
    for (; frames < 100 && sound->IsPlaying(music); ++frames) {
        loudest = std::max(loudest, Render(20).Both());
        sound->Update();
    }
    EXPECT_GT(loudest, 0.1);
    EXPECT_FALSE(sound->IsPlaying(music)) << "the stream ended";
    // Between 45 and 60 frames, i.e. 900 to 1200 ms of mix.
    EXPECT_GE(frames, 45) << "after about a second";
    EXPECT_LE(frames, 60);
}

TEST_F(OpenAlLoopbackTest, AStreamThatIsNotASoundDoesNotPlay)
{
    folder.Write("noise.mp3", "definitely not an mp3");
    SoundDescriptor noise;
    // Loading succeeds and so does the call to play, but nothing plays; the failure shows only in
    // the log.
    ASSERT_TRUE(sound->Load("noise.mp3", noise));
    EXPECT_TRUE(sound->Play2D(noise, true));
    EXPECT_FALSE(sound->IsPlaying(noise));
    EXPECT_TRUE(engine.Logged("Couldn't open sound stream 'noise.mp3'"));
    SoundDescriptor missing;
    ASSERT_TRUE(sound->Load("missing.mp3", missing));
    // A file that does not exist behaves the same way: the calls succeed but nothing plays.
    EXPECT_TRUE(sound->Play2D(missing, true));
    EXPECT_FALSE(sound->IsPlaying(missing));
}

// The services over time, on the test's clock: each frame's update is followed by that frame's
// samples of mix.
class OpenAlTimedTest : public OpenAlLoopbackTest {
protected:
    // One frame of `ms`: the update, then the frame's mix, of which the first half lets the new
    // gains settle and the second half is measured.
    Level Step(int ms)
    {
        // The clock's frame advances the engine's time by ms and updates the sound manager. The
        // rendered mix then covers exactly that frame.
        clock.Frame(engine, ms, sound.get());
        Render(ms / 2);
        return Render(ms - ms / 2);
    }

    // The amplitude of each frequency in the left side of `ms` milliseconds of mix.
    std::vector<double> Amplitudes(int ms, const std::vector<double>& frequencies)
    {
        // A single-bin Fourier sum of the left side for each frequency asked for.
        std::vector<float> mix(static_cast<std::size_t>(kRate * ms / 1000) * 2);
        device->Render(mix.data(), static_cast<int>(mix.size() / 2));
        const std::size_t n = mix.size() / 2;
        std::vector<double> amplitudes;
        for (const double frequency : frequencies) {
            double re = 0.0;
            double im = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double phase = 2.0 * M_PI * frequency * double(i) / kRate;
                re += mix[2 * i] * std::cos(phase);
                im += mix[2 * i] * std::sin(phase);
            }
            // Twice the magnitude over n gives a sine's own amplitude when the window holds whole
            // periods; e.g. a 0.5-amplitude sine gives 0.5.
            amplitudes.push_back(2.0 * std::sqrt(re * re + im * im) / double(n));
        }
        return amplitudes;
    }

    TestSupport::FrameClock clock;
};

TEST_F(OpenAlTimedTest, AFadeOutFollowsTheTimeLeftAndEndsInSilence)
{
    SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
    ASSERT_TRUE(sound->Play2D(tone, true));
    const double start = Settle().Both();
    ASSERT_GT(start, 0.1);

    // The fade runs over 2000 ms down to silence, with no delay.
    sound->FadeSound(tone.id, 2000, 0, false);
    for (int elapsed = 50; elapsed <= 2000; elapsed += 50) {
        const Level level = Step(50);
        if (elapsed == 100)
            sound->FadeSound(tone.id, 200, 0, false); // a second fade of the same sound is ignored
        if (elapsed % 500 != 0)
            continue;
        // The level falls linearly with the time left; e.g. at 500 ms it is 1500 / 2000 = 0.75.
        const double expected = (2000 - elapsed) / 2000.0;
        // The tolerance is 5% of the expected level, but never below 0.005, so the check near
        // silence stays meaningful.
        EXPECT_NEAR(level.Both() / start, expected, std::max(0.05 * expected, 0.005)) << elapsed << " ms";
    }
    EXPECT_EQ(Render(50).peak, 0.0) << "silent at the end";
    // Two more frames are needed before the faded sound counts as stopped.
    Step(50);
    Step(50);
    EXPECT_FALSE(sound->IsPlaying(tone)) << "and stopped";
    EXPECT_EQ(Render(100).peak, 0.0);
}

TEST_F(OpenAlTimedTest, AFadeAdvancesAtMost100MillisecondsAFrameAndWaitsOutItsDelay)
{
    struct Case {
        const char* name;
        int delayFrames;
        int frameMs;
        std::vector<double> levels; // after each frame, over the level at the start
    };
    // A 250 ms frame advances the 2000 ms fade by only 100 ms, so the level is 0.95 and then 0.90.
    // A delay of 3 holds the level for three frames, after which each 50 ms frame takes 0.025 off.
    const Case cases[] = {
        {"a 250 ms frame", 0, 250, {0.95, 0.90}},
        {"a delay of 3", 3, 50, {1.0, 1.0, 1.0, 0.975, 0.95}},
    };
    for (const Case& c : cases) {
        SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
        ASSERT_TRUE(sound->Play2D(tone, true)) << c.name;
        const double start = Settle().Both();
        sound->FadeSound(tone.id, 2000, c.delayFrames, false);
        for (std::size_t frame = 0; frame < c.levels.size(); ++frame)
            EXPECT_NEAR(Step(c.frameMs).Both() / start, c.levels[frame], 0.01) << c.name << ", frame " << frame + 1;
        sound->StopPlaying(tone);
        sound->Update();
    }
}

TEST_F(OpenAlTimedTest, TheMasterFadesTakeTheWholeOutputDownAndUpAgain)
{
    SoundDescriptor tone = LoadTone("tone.wav", 1000, true);
    ASSERT_TRUE(sound->Play2D(tone, true));
    const double start = Settle().Both();
    ASSERT_GT(start, 0.1);

    struct Phase {
        const char* name;
        // Pointer to the SoundManager method that starts the phase, called with 1000 ms.
        void (SoundManager::*begin)(int);
        double atStart;
        double atHalf;
        double atEnd;
    };
    for (const Phase& phase : {Phase{"out", &SoundManager::MasterFadeOut, 1.0, 0.5, 0.0},
                               Phase{"in", &SoundManager::MasterFadeIn, 0.0, 0.5, 1.0}}) {
        (sound.get()->*phase.begin)(1000);
        // The fade in starts from the silence left by the fade out, so its first level is 0.
        EXPECT_NEAR(Settle().Both() / start, phase.atStart, 0.01) << phase.name << " at 0";
        Level level;
        for (int elapsed = 50; elapsed <= 500; elapsed += 50)
            level = Step(50);
        // The wider tolerance at the midpoint allows for a frame's worth of the fade's slope.
        EXPECT_NEAR(level.Both() / start, phase.atHalf, 0.025) << phase.name << " at 1/2";
        for (int elapsed = 550; elapsed <= 1000; elapsed += 50)
            level = Step(50);
        EXPECT_NEAR(level.Both() / start, phase.atEnd, 0.01) << phase.name << " at the end";
        // The level holds after the fade is over.
        EXPECT_NEAR(Step(50).Both() / start, phase.atEnd, 0.01) << phase.name << " after the end";
    }
    EXPECT_TRUE(sound->IsPlaying(tone)) << "the master fade stops nothing";
}

// Music at 440 Hz and dialog at 1000 Hz, measured apart; frames of 100 ms, so that each measured
// half holds whole periods of both.
TEST_F(OpenAlTimedTest, MusicDucksUnderDialogAndComesBackAtTheSameRate)
{
    SoundDescriptor music = LoadTone("music.wav", 1000, true);
    // The music is in the music set and the dialog in the dialog set; dialog playing is what makes
    // the music duck.
    music.volumeSet = SoundManager::VOLUME_MUSIC;
    folder.Write("dialog.wav", MakePcmWav(kRate, 1, MakeTone(1000.0, kRate, 1, kRate, 0.5)));
    SoundDescriptor dialog;
    ASSERT_TRUE(sound->Load("dialog.wav", dialog));
    dialog.loops = true;
    dialog.volumeSet = SoundManager::VOLUME_DIALOG;
    const std::vector<double> frequencies = {440.0, 1000.0};

    ASSERT_TRUE(sound->Play2D(music, true));
    // Each 100 ms frame renders its first 50 ms unmeasured and then measures the two frequencies
    // in the second 50 ms.
    const auto frame = [&] {
        clock.Frame(engine, 100, sound.get());
        Render(50);
        return Amplitudes(50, frequencies);
    };
    const std::vector<double> alone = frame();
    ASSERT_GT(alone[0], 0.05);
    EXPECT_LT(alone[1], alone[0] * 0.01) << "no dialog yet";

    ASSERT_TRUE(sound->Play2D(dialog, true));
    std::vector<double> dialogLevels;
    for (int n = 1; n <= 20; ++n) {
        const std::vector<double> both = frame();
        dialogLevels.push_back(both[1]);
        // The music falls by 0.05 per 100 ms frame down to a floor of 0.25; e.g. after 5 frames it
        // is 0.75, and from 15 frames on it is 0.25.
        const double expected = std::max(1.0 - 0.05 * n, 0.25);
        if (n % 5 == 0) {
            EXPECT_NEAR(both[0] / alone[0], expected, 0.02) << "music after " << n * 100 << " ms of dialog";
        }
    }
    // The duck ends at a multiplier of 0.25, the floor reached above.
    EXPECT_FLOAT_EQ(sound->GetDuckMultiplier(), 0.25f);
    EXPECT_GT(dialogLevels.front(), 0.05);
    for (const double level : dialogLevels)
        EXPECT_NEAR(level / dialogLevels.front(), 1.0, 0.01) << "the dialog itself is not ducked";

    // The dialog counts as playing until the update after it stopped.
    sound->StopPlaying(dialog);
    for (int n = 1; n <= 17; ++n) {
        const std::vector<double> both = frame();
        // The music rises at the same 0.05 per frame. The first frame still reads 0.25 because the
        // dialog counts until the update after it stopped; e.g. frame 6 is 0.5 and frame 16 is
        // back at 1.0.
        const double expected = std::min(0.25 + 0.05 * (n - 1), 1.0);
        if (n % 5 == 1) {
            EXPECT_NEAR(both[0] / alone[0], expected, 0.02) << "music " << n * 100 << " ms after the dialog";
        }
        // The stopped dialog is silent from the first frame on.
        EXPECT_LT(both[1], dialogLevels.front() * 0.01) << n;
    }
}

} // namespace
} // namespace GAME
