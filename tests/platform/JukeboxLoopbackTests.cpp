// The jukebox heard: its sessions play through the engine's sound manager on OpenAL Soft's
// loopback output, which mixes on demand; each piece is a tone of its own frequency, so that
// the level of each can be read from the one mix.
#include "platform/JukeboxFixture.h"

#include "platform/audio/OpenAlDevice.h"
#include "world/AmbianceManager.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/AmbientSectorData.h"
#include "world/sectors/SectorDataManager.h"

#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace GAME {
namespace {

constexpr int kRate = 44100;

// An engine whose sound manager mixes into OpenAL Soft's loopback output.
class LoopbackSoundEngine : public TestSupport::TestEngine {
public:
    audio::OpenAlDevice* device = nullptr; // owned by the sound manager, once started

protected:
    std::unique_ptr<SoundManager> CreateSoundManager(ResourceLoader* loader) override
    {
        auto output = std::make_unique<audio::OpenAlDevice>(audio::OpenAlDevice::OUTPUT_LOOPBACK);
        device = output.get();
        return std::make_unique<SoundManager>(loader, std::move(output));
    }
};

class JukeboxLoopbackTest : public TestSupport::BasicJukeboxFixture<LoopbackSoundEngine> {
protected:
    // Writes `seconds` of a mono tone of `frequency` as `name`.
    void WriteTone(const std::string& name, double frequency, int seconds)
    {
        folder.Write(name, TestSupport::MakePcmWav(kRate, 1,
                                                   TestSupport::MakeTone(frequency, kRate, 1, std::size_t(kRate) * seconds, 0.5)));
    }

    // A frame of 100 ms: the engine's, then 100 ms of mix.
    void Frame()
    {
        EngineFrame(100);
        mix_.assign(std::size_t(kRate / 10) * 2, 0.0f);
        device->Render(mix_.data(), kRate / 10);
    }
    void Run(int ms)
    {
        for (int t = 0; t < ms; t += 100)
            Frame();
    }

    // The amplitude of `frequency` in the last 50 ms of the last frame's left side (a whole
    // number of cycles of every tone used here).
    double ToneLevel(double frequency) const
    {
        const std::size_t frames = mix_.size() / 2;
        const std::size_t first = frames / 2;
        double sine = 0.0;
        double cosine = 0.0;
        for (std::size_t i = first; i < frames; ++i) {
            const double phase = 2.0 * std::numbers::pi * frequency * double(i) / kRate;
            sine += mix_[2 * i] * std::sin(phase);
            cosine += mix_[2 * i] * std::cos(phase);
        }
        return 2.0 * std::hypot(sine, cosine) / double(frames - first);
    }

private:
    std::vector<float> mix_;
};

constexpr double kLow = 300.0;
constexpr double kHigh = 700.0;

TEST_F(JukeboxLoopbackTest, AmbiencesCrossFadeLinearlyOverTenSeconds)
{
    WriteTone("low.wav", kLow, 30);
    WriteTone("high.wav", kHigh, 30);
    for (const auto& [record, loop] : {std::pair{"records/ambience/low.dbr", "low.wav"}, {"records/ambience/high.dbr", "high.wav"}})
        records.AddRecord(record).String("Class", {"AmbientSession"}).String("ambientLoop", {loop}).Float(
            "ambientLoopVolume", {1.0f});
    Start();
    ASSERT_NE(device, nullptr);
    Jukebox& jukebox = TheJukebox();
    jukebox.StartAmbient();
    jukebox.LoadAmbientPlaylist("records/ambience/low.dbr", false);
    Run(12000);
    const double low = ToneLevel(kLow);
    ASSERT_GT(low, 0.05);
    EXPECT_LT(ToneLevel(kHigh), low * 0.01);

    jukebox.LoadAmbientPlaylist("records/ambience/high.dbr", false);
    std::vector<std::pair<double, double>> levels; // (low, high) after each frame
    for (int frame = 0; frame < 110; ++frame) {
        Frame();
        levels.emplace_back(ToneLevel(kLow) / low, ToneLevel(kHigh));
    }
    const double high = ToneLevel(kHigh);
    ASSERT_GT(high, 0.05);
    // Frame k leaves 10 s - (k + 1) × 100 ms of the cross-fade.
    for (const int seconds : {0, 5, 10}) {
        const int frame = std::max(seconds * 10 - 1, 0);
        const double remaining = (10000.0 - (frame + 1) * 100.0) / 10000.0;
        EXPECT_NEAR(levels[frame].first, remaining, 0.05) << seconds << " s, the current ambience";
        EXPECT_NEAR(levels[frame].second / high, 1.0 - remaining, 0.05) << seconds << " s, the incoming one";
    }
}

class EventMusicLoopbackTest : public JukeboxLoopbackTest {
protected:
    void SetUp() override
    {
        WriteTone("drone.wav", kLow, 30);
        WriteTone("event.wav", kHigh, 30);
        records.AddRecord("records/music/drone.dbr")
            .String("Class", {"MusicSession"})
            .String("Drone", {"drone.wav"})
            .Float("droneVolume", {1.0f});
        records.AddRecord("records/music/event.dbr")
            .String("Class", {"EventMusicSession"})
            .String("eventMusicName", {"event.wav"})
            .Float("volume", {1.0f})
            .Float("AmbientFadeTime", {2.0f});
        Start();
        ASSERT_NE(device, nullptr);
        TheJukebox().StartMusic();
        TheJukebox().LoadMusicPlaylist("records/music/drone.dbr");
        Run(1000);
        drone = ToneLevel(kLow);
        ASSERT_GT(drone, 0.05);
    }

    double drone = 0.0;
};

TEST_F(EventMusicLoopbackTest, EventMusicFadesTheDroneOutThenEndingItFadesItOutAndTheDroneFadesBackInFromSilence)
{
    Jukebox& jukebox = TheJukebox();
    jukebox.PlayEventMusic("records/music/event.dbr", false);
    // The drone's volume follows the music fade at each 200 ms step of its session.
    for (const auto& [ms, expected] : {std::pair{600, 0.7}, {1000, 0.2}, {600, 0.0}}) {
        Run(ms);
        EXPECT_NEAR(ToneLevel(kLow) / drone, expected, 0.11) << "the drone";
    }
    // Paused and stopped at silence, the drone's last fade has ended.
    Run(1500);
    EXPECT_LT(ToneLevel(kLow) / drone, 0.01);
    const double event = ToneLevel(kHigh);
    ASSERT_GT(event, 0.05);

    // The event fades out over 2 s while the drone stays silent; then the drone comes back from
    // silence to full over the 5 s of the music's fade, never above its ramp. The drone's session
    // sets its volume every 200 ms, so what is heard may lag the ramp by two frames.
    jukebox.EndEventMusic(2000);
    const auto ramp = [](int frame) { return std::clamp((frame - 20) * 100.0 / 5000.0, 0.0, 1.0); };
    for (int frame = 1; frame <= 80; ++frame) {
        Frame();
        const double heard = ToneLevel(kLow) / drone;
        if (frame <= 20) {
            EXPECT_NEAR(ToneLevel(kHigh) / event, (2000.0 - frame * 100.0) / 2000.0, 0.05) << frame * 100 << " ms";
            EXPECT_LT(heard, 0.01) << frame * 100 << " ms: the drone waits for the event's end";
            continue;
        }
        EXPECT_LT(ToneLevel(kHigh) / event, 0.01) << frame * 100 << " ms";
        EXPECT_LE(heard, ramp(frame) + 0.01) << frame * 100 << " ms: the drone";
        EXPECT_GE(heard, ramp(frame - 2) - 0.01) << frame * 100 << " ms: the drone";
    }
    EXPECT_NEAR(ToneLevel(kLow) / drone, 1.0, 0.01) << "the drone at full again";
}

// A world whose region has an ambient sector: walking the ambiance manager's target into it
// starts the sector's music and ambience; the engine then shuts down with both playing.
TEST_F(JukeboxLoopbackTest, WalkingIntoAnAmbientSectorStartsItsMusicAndAmbience)
{
    WriteTone("drone.wav", kLow, 30);
    WriteTone("birds.wav", kHigh, 30);
    records.AddRecord("records/music/meadow.dbr")
        .String("Class", {"MusicSession"})
        .String("Drone", {"drone.wav"})
        .Float("droneVolume", {1.0f});
    records.AddRecord("records/ambience/meadow.dbr")
        .String("Class", {"AmbientSession"})
        .String("ambientLoop", {"birds.wav"})
        .Float("ambientLoopVolume", {1.0f});
    Start();
    ASSERT_NE(device, nullptr);
    Region* region = TestSupport::AddTestRegion(*engine.GetWorld(), "meadow", IntVec3(0, 0, 0));
    auto level = std::make_unique<Level>(region);
    level->NewSpace(Vec2(64, 64));
    level->GetSectorLayers().Initialize(64, 64);
    region->SetLevel(std::move(level));
    region->GetLevelPtr()->PostLoad(false);
    SectorDataManager& sectors = engine.GetSectorDataManager();
    sectors.NewSectorData(SECTOR_AMBIENT);
    auto& meadow = static_cast<AmbientSectorData&>(*sectors.GetSectorData(SECTOR_AMBIENT, 0));
    meadow.musicPlaylist = "records/music/meadow.dbr";
    meadow.ambientPlaylist = "records/ambience/meadow.dbr";
    SectorLayers& layers = region->GetLevelPtr()->GetSectorLayers();
    ASSERT_TRUE(layers.PrimeForEdit(meadow.GetKind(), meadow.GetId()));
    for (int z = 20; z < 40; ++z)
        for (int x = 20; x < 40; ++x)
            layers.Edit(x, z, true);

    Jukebox& jukebox = TheJukebox();
    jukebox.StartMusic();
    jukebox.StartAmbient();
    AmbianceManager& ambiance = *engine.GetAmbianceManager();
    ambiance.SetTargetPosition(WorldVec3(region, Vec3(5.5f, 0.0f, 5.5f)));
    Run(2000);
    EXPECT_LT(ToneLevel(kLow), 0.001) << "outside: silence";
    EXPECT_LT(ToneLevel(kHigh), 0.001);

    for (float x = 5.5f; x < 30.0f; x += 1.0f) {
        ambiance.SetTargetPosition(WorldVec3(region, Vec3(x, 0.0f, 30.5f)));
        Frame();
    }
    Run(11000);
    EXPECT_GT(ToneLevel(kLow), 0.05) << "the sector's music";
    EXPECT_GT(ToneLevel(kHigh), 0.05) << "the sector's ambience";
    EXPECT_NE(jukebox.GetCurrentMusic(), nullptr);
    EXPECT_NE(jukebox.GetCurrentAmbient(), nullptr);
}

} // namespace
} // namespace GAME
