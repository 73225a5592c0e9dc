// Music: the jukebox's frame with a music session (drone, melodies, percussion), an ambient
// cross-fade (two loops and frequent one-shots) and event music, against the sound manager's
// Update over the voices it plays, frame by frame on OpenAL Soft's loopback output.
// "jukebox_vs_sound" is the jukebox's median frame over the sound manager's: what deciding the
// music costs beside playing it. Each round starts its own engine, waits until the resource loader
// has decoded every sound (so that no frame decodes a file or shares the processor with the
// loader), and runs 500 frames in which every session must stay at work; every round must play
// the same voices frame by frame (the same work each time), and rounds go on until the median
// ratio settles (PairedRounds.h).
#include "core/system/RandomGenerator.h"
#include "core/system/TimeSystem.h"
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/music/AmbientSession.h"
#include "platform/music/EventMusicSession.h"
#include "platform/music/MusicSession.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"

#include "support/FakeOs.h"
#include "support/SoundFiles.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using GAME::Jukebox;

// Frames of 16 ms: the 500 measured stay within the 10 s cross-fade.
constexpr int kFrameMs = 16;
constexpr int kFrames = 500;

class LoopbackEngine : public GAME::TestSupport::TestEngine {
protected:
    std::unique_ptr<GAME::SoundManager> CreateSoundManager(GAME::ResourceLoader* loader) override
    {
        return std::make_unique<GAME::SoundManager>(
            loader, std::make_unique<GAME::audio::OpenAlDevice>(GAME::audio::OpenAlDevice::OUTPUT_LOOPBACK));
    }
};

// The engine started small over a folder of tones and playlists, the jukebox playing a music
// playlist, cross-fading from one ambience to another and playing event music (whose fade of
// the other music is far longer than the run).
struct PlayingJukebox {
    PlayingJukebox()
    {
        GAME::Tools::DatabaseBuilder records;
        auto& music = records.AddRecord("records/music/music.dbr");
        music.String("Class", {"MusicSession"}).String("Drone", {"drone.wav"}).Float("droneVolume", {0.8f});
        for (int i = 1; i <= 3; ++i)
            music.String("Melody" + std::to_string(i), {"melody.wav"}).Float("melodyVolume" + std::to_string(i), {0.7f});
        music.String("Percussion1", {"drum.wav"}).Float("percussionVolume", {0.6f});
        for (const char* name : {"records/ambience/a.dbr", "records/ambience/b.dbr"})
            records.AddRecord(name)
                .String("Class", {"AmbientSession"})
                .String("ambientLoop", {"loop.wav"})
                .Float("ambientLoopVolume", {0.9f})
                .String("frequentSound1", {"drum.wav"})
                .Bool("force2dFrequent1", {true})
                .Float("frequentVolume", {0.5f});
        records.AddRecord("records/music/event.dbr")
            .String("Class", {"EventMusicSession"})
            .String("eventMusicName", {"event.wav"})
            .Float("volume", {1.0f})
            .Float("AmbientFadeTime", {1000.0f});
        folder.Write("database.arz", records.Build());
        const auto tone = [&](const char* name, int seconds) {
            folder.Write(name, GAME::TestSupport::MakePcmWav(
                                   22050, 1, GAME::TestSupport::MakeTone(440.0, 22050, 1, std::size_t(22050) * seconds, 0.5)));
        };
        tone("drone.wav", 120);
        tone("melody.wav", 120);
        tone("drum.wav", 120);
        tone("loop.wav", 120);
        tone("event.wav", 120);
        if (!files.AddSource(folder.Path().string(), false, false, false))
            std::abort();
        engine.StartSmall(folder.File("log.html"), &files);
        for (const GAME::Options::FloatName option : {GAME::Options::MASTER_VOLUME, GAME::Options::MUSIC_VOLUME,
                                                      GAME::Options::EFFECTS_VOLUME, GAME::Options::DIALOG_VOLUME})
            engine.GetOptions()->SetFloat(option, 1.0f);
        sound = engine.GetSoundManager();
        if (sound == nullptr)
            std::abort();
        GAME::DayNightManager::Get()->Enable(false);
        GAME::DayNightManager::Get()->SetTime(12.0f);
        GAME::SeedRandom(3);

        Jukebox& jukebox = *Jukebox::Get();
        jukebox.StartMusic();
        jukebox.StartAmbient();
        jukebox.LoadMusicPlaylist("records/music/music.dbr");
        jukebox.LoadAmbientPlaylist("records/ambience/a.dbr", false);
        Frames(12000 / kFrameMs);
        jukebox.LoadAmbientPlaylist("records/ambience/b.dbr", false);
        jukebox.PlayEventMusic("records/music/event.dbr", false);
        Frames(6);
        WaitForLoader();
    }

    // Until every queued sound is decoded: the loader's thread then sleeps.
    void WaitForLoader()
    {
        GAME::ResourceLoader& loader = *engine.GetResourceLoader();
        const unsigned int marker = loader.CreateMarker();
        while (!loader.GetHasMarkerPast(marker) || loader.GetWorkLevel() != GAME::ResourceLoader::WORK_NONE)
            std::this_thread::yield();
    }
    ~PlayingJukebox() { engine.Shutdown(); }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            os.AdvanceMilliseconds(kFrameMs);
            engine.Update(nullptr, false);
        }
    }

    // Every session still at work: the music, the cross-fade and the event music.
    bool AllPlaying() const
    {
        const Jukebox& jukebox = *Jukebox::Get();
        return jukebox.GetCurrentMusic() != nullptr && jukebox.GetCurrentMusic()->IsActive() &&
               jukebox.GetCurrentAmbient() != nullptr && jukebox.GetIncomingAmbient() != nullptr &&
               jukebox.GetEventMusic() != nullptr && sound->IsPlaying(jukebox.GetEventMusic()->GetSound()) &&
               sound->GetNumPlaying() >= 6;
    }

    GAME::TestSupport::FakeOs os;
    GAME::TestSupport::TempFolder folder;
    GAME::FileSystem files;
    LoopbackEngine engine;
    GAME::SoundManager* sound = nullptr;
};

// One round: a new engine and jukebox, 500 frames, the two sides timed in each.
struct JukeboxRound {
    std::vector<double> jukeboxFrames;
    std::vector<double> soundFrames;
    bool allPlaying = true;
    // The voices playing after each frame: every round must play the same music.
    std::vector<int> playing;
};

JukeboxRound RunJukeboxRound()
{
    JukeboxRound round;
    PlayingJukebox playing;
    Jukebox& jukebox = *Jukebox::Get();
    round.allPlaying = playing.AllPlaying();
    for (int frame = 0; frame < kFrames && round.allPlaying; ++frame) {
        playing.os.AdvanceMilliseconds(kFrameMs);
        GAME::UpdateTime();
        round.soundFrames.push_back(GAME::Bench::WallSeconds([&] { playing.sound->Update(); }));
        round.jukeboxFrames.push_back(GAME::Bench::WallSeconds([&] { jukebox.Update(); }));
        round.playing.push_back(playing.sound->GetNumPlaying());
        round.allPlaying = playing.AllPlaying();
    }
    return round;
}

// Each side's figure is its median frame: the frames in which the jukebox starts a voice cost
// what starting it costs (the output copies the whole sound), and "slowest_jukebox_frame_us"
// shows that apart.
void BM_JukeboxFrameVsSoundUpdate(benchmark::State& state)
{
    const GAME::Bench::PairedOptions options{5, 21, 0.03};
    std::vector<double> jukeboxTimes;
    std::vector<double> soundTimes;
    std::vector<double> slowest;
    std::vector<double> ratios;
    std::vector<int> playing;
    for (auto _ : state) {
        while (static_cast<int>(ratios.size()) < options.maxRounds) {
            const JukeboxRound round = RunJukeboxRound();
            if (!round.allPlaying) {
                state.SkipWithError("a session stopped before the round ended");
                return;
            }
            if (!playing.empty() && round.playing != playing) {
                state.SkipWithError("rounds played different voices");
                return;
            }
            playing = round.playing;
            const double jukebox = GAME::Bench::Median(round.jukeboxFrames);
            const double sound = GAME::Bench::Median(round.soundFrames);
            jukeboxTimes.push_back(jukebox);
            soundTimes.push_back(sound);
            slowest.push_back(*std::max_element(round.jukeboxFrames.begin(), round.jukeboxFrames.end()));
            ratios.push_back(jukebox / sound);
            if (GAME::Bench::Settled(ratios, options))
                break;
        }
        state.SetIterationTime(GAME::Bench::Median(jukeboxTimes));
    }
    state.counters["jukebox_us"] = GAME::Bench::Median(jukeboxTimes) * 1e6;
    state.counters["sound_us"] = GAME::Bench::Median(soundTimes) * 1e6;
    state.counters["slowest_jukebox_frame_us"] = GAME::Bench::Median(slowest) * 1e6;
    state.counters["jukebox_vs_sound"] = GAME::Bench::Median(ratios);
    state.counters["playing"] = playing.empty() ? 0 : playing.back();
    state.counters["rounds"] = static_cast<double>(ratios.size());
}
BENCHMARK(BM_JukeboxFrameVsSoundUpdate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
