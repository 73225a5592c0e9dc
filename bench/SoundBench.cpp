// Sound: the sound manager's frame against bare OpenAL sources doing the same job on their own
// output, and decoding an MP3 against libsndfile. Every ratio is the first side's time over the
// second's, the median of rounds in which the two take turns, each side with an output and
// memory of its own (PairedRounds.h).
//   BM_SoundUpdateVsPolling         128 looping voices: the manager's frame against a loop that
//                                   asks 128 bare sources for their state ("update_vs_poll").
//   BM_FadingVoicesVsBareSources/N  N looping 3D voices, each fading: the manager's frame against
//                                   a loop that sets the gain of N bare sources and asks for their
//                                   state ("fades_vs_bare"); "us_per_voice" stays the same from 1
//                                   to 128 voices when a fade costs the same however many play.
//   BM_Mp3DecodeVsLibsndfile        a 3-minute MP3 decoded into memory, against reading it whole
//                                   with libsndfile alone ("decode_vs_read").
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "platform/SoundManager.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/audio/PcmImage.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/SoundFiles.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include "PairedRounds.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using GAME::SoundDescriptor;
using GAME::SoundManager;
using GAME::Vec3;
using GAME::WorldVec3;
using GAME::TestSupport::MakeMp3;
using GAME::TestSupport::MakePcmWav;
using GAME::TestSupport::MakeTone;
using GAME::TestSupport::TempFolder;
using GAME::TestSupport::TestEngine;

constexpr int kFramesPerRound = 200;
// Long enough that no fade ends, whatever the frame times.
constexpr int kFadeMs = INT_MAX / 2;

// What both sides play: one second of a tone, and a region for the ears and the 3D voices.
struct ToneFolder {
    ToneFolder()
    {
        engine.SetFileSystem(&files);
        for (const GAME::Options::FloatName option : {GAME::Options::MASTER_VOLUME, GAME::Options::MUSIC_VOLUME,
                                                      GAME::Options::EFFECTS_VOLUME, GAME::Options::DIALOG_VOLUME})
            engine.GetOptions()->SetFloat(option, 1.0f);
        folder.Write("tone.wav", MakePcmWav(44100, 1, samples));
        if (!files.AddSource(folder.Path().string(), false, false, false))
            std::abort();
        region = GAME::TestSupport::AddTestRegion(engine.MakeWorld(), "region", GAME::IntVec3(0, 0, 0));
    }

    const std::vector<std::int16_t> samples = MakeTone(440.0, 44100, 1, 44100, 0.5);
    TestEngine engine;
    TempFolder folder;
    GAME::FileSystem files;
    GAME::ResourceLoader loader;
    GAME::Region* region = nullptr;
};

Vec3 VoicePosition(int i)
{
    return Vec3(float(i % 10), 1.0f, 2.0f);
}

// The manager's side: its own loopback output and `voices` looping voices (3D near the ears,
// each fading when asked), then the frames timed. Negative when a voice or a fade ended.
double ManagerFrames(ToneFolder& tones, int voices, bool threeD, bool fading)
{
    auto sound = std::make_unique<SoundManager>(
        &tones.loader, std::make_unique<GAME::audio::OpenAlDevice>(GAME::audio::OpenAlDevice::OUTPUT_LOOPBACK));
    if (!sound->Initialize(1))
        return -1.0;
    sound->SetEarsPosition(WorldVec3(tones.region, Vec3(0.0f, 0.0f, 0.0f)));
    sound->Update();
    for (int i = 0; i < voices; ++i) {
        SoundDescriptor tone;
        if (!sound->Load("tone.wav", tone))
            return -1.0;
        tone.loops = true;
        tone.keepWhenFar = true;
        tone.position = WorldVec3(tones.region, VoicePosition(i));
        if (!(threeD ? sound->Play3D(tone, true) : sound->Play2D(tone, true)))
            return -1.0;
        if (fading)
            sound->FadeSound(tone.id, kFadeMs, 0, false);
    }
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int frame = 0; frame < kFramesPerRound; ++frame)
            sound->Update();
    });
    const bool whole = sound->GetNumPlaying() == voices &&
                       sound->GetNumFades() == static_cast<std::size_t>(fading ? voices : 0);
    return whole ? seconds : -1.0;
}

// The bare side: its own loopback output and `voices` looping sources of the same tone; each
// frame asks every source for its state and, when `settingGain`, first sets its gain, as a fade
// does. Negative when a source stopped.
double BareFrames(const ToneFolder& tones, int voices, bool threeD, bool settingGain)
{
    GAME::audio::OpenAlDevice output(GAME::audio::OpenAlDevice::OUTPUT_LOOPBACK);
    if (!output.Open(SoundManager::kOutputRate))
        return -1.0;
    output.MakeCurrent();
    const std::vector<std::int16_t>& samples = tones.samples;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 44100);
    std::vector<ALuint> sources(static_cast<std::size_t>(voices));
    alGenSources(voices, sources.data());
    for (int i = 0; i < voices; ++i) {
        const ALuint source = sources[static_cast<std::size_t>(i)];
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        if (threeD) {
            const Vec3 at = VoicePosition(i);
            alSource3f(source, AL_POSITION, -at.x, at.y, at.z);
        }
        alSourcePlay(source);
    }
    bool allPlaying = true;
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int frame = 0; frame < kFramesPerRound; ++frame) {
            const float gain = 0.8f * (1.0f - float(frame) / float(kFadeMs));
            int playing = 0;
            for (const ALuint source : sources) {
                if (settingGain)
                    alSourcef(source, AL_GAIN, gain);
                ALint state = AL_INITIAL;
                alGetSourcei(source, AL_SOURCE_STATE, &state);
                playing += state == AL_PLAYING ? 1 : 0;
            }
            allPlaying = allPlaying && playing == voices;
        }
    });
    alDeleteSources(voices, sources.data());
    alDeleteBuffers(1, &buffer);
    return allPlaying ? seconds : -1.0;
}

void Report(benchmark::State& state, const GAME::Bench::PairedResult& result, int voices, const char* ratioName)
{
    state.counters["update_us"] = 1e6 * result.aSeconds / kFramesPerRound;
    state.counters["bare_us"] = 1e6 * result.bSeconds / kFramesPerRound;
    state.counters["us_per_voice"] = 1e6 * result.aSeconds / (double(kFramesPerRound) * voices);
    state.counters["bare_us_per_voice"] = 1e6 * result.bSeconds / (double(kFramesPerRound) * voices);
    state.counters[ratioName] = result.ratio;
    state.counters["rounds"] = result.rounds;
}

void BM_SoundUpdateVsPolling(benchmark::State& state)
{
    constexpr int kVoices = SoundManager::kPlayingSlots;
    ToneFolder tones;
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a voice or a source stopped", [&] { return ManagerFrames(tones, kVoices, false, false); },
        [&] { return BareFrames(tones, kVoices, false, false); }, {},
        GAME::Bench::IterationTime{.over = kFramesPerRound});
    if (!result)
        return;
    Report(state, *result, kVoices, "update_vs_poll");
}
BENCHMARK(BM_SoundUpdateVsPolling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FadingVoicesVsBareSources(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    ToneFolder tones;
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a voice, a fade or a source stopped", [&] { return ManagerFrames(tones, voices, true, true); },
        [&] { return BareFrames(tones, voices, true, true); }, {}, GAME::Bench::IterationTime{.over = kFramesPerRound});
    if (!result)
        return;
    Report(state, *result, voices, "fades_vs_bare");
}
BENCHMARK(BM_FadingVoicesVsBareSources)
    ->Arg(1)
    ->Arg(12)
    ->Arg(SoundManager::kPlayingSlots)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Three minutes of a stereo 44.1 kHz MP3, encoded once.
struct LongMp3 {
    static constexpr std::size_t kFrames = 44100 * 180;

    LongMp3()
    {
        bytes = MakeMp3(44100, 2, MakeTone(440.0, 44100, 2, kFrames, 0.4));
        path = folder.Write("long.mp3", bytes);
    }

    TempFolder folder;
    std::string bytes;
    std::string path;
};

LongMp3& Mp3()
{
    static LongMp3 instance;
    return instance;
}

// Both sides must produce the whole three minutes: an encoder's padding may add a frame or two
// of 1,152 samples at either end.
bool WholeClip(std::size_t samples)
{
    const std::size_t expected = LongMp3::kFrames * 2;
    const std::size_t slack = 4 * 1152 * 2;
    return samples + slack >= expected && samples <= expected + slack;
}

void BM_Mp3DecodeVsLibsndfile(benchmark::State& state)
{
    const LongMp3& mp3 = Mp3();
    std::size_t imageBytes = 0;
    const auto decode = [&] {
        GAME::audio::PcmImage image;
        bool decoded = false;
        const double seconds = GAME::Bench::WallSeconds(
            [&] { decoded = GAME::audio::Decode(mp3.bytes.data(), mp3.bytes.size(), "long.mp3", image); });
        imageBytes = image.samples.size() * sizeof(std::int16_t);
        return decoded && WholeClip(image.samples.size()) ? seconds : -1.0;
    };
    const auto read = [&] {
        std::vector<std::int16_t> samples;
        sf_count_t frames = 0;
        bool opened = false;
        const double seconds = GAME::Bench::WallSeconds([&] {
            SF_INFO info{};
            SNDFILE* file = sf_open(mp3.path.c_str(), SFM_READ, &info);
            if (file == nullptr)
                return;
            opened = true;
            samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
            frames = sf_readf_short(file, samples.data(), info.frames);
            sf_close(file);
        });
        benchmark::DoNotOptimize(samples.data());
        return opened && WholeClip(static_cast<std::size_t>(frames) * 2) ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a side did not read the whole clip", decode, read,
                                                        {3, 11, 0.03});
    if (!result)
        return;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mp3.bytes.size()));
    state.counters["image_MB"] = double(imageBytes) / 1e6;
    state.counters["decode_ms"] = result->aSeconds * 1e3;
    state.counters["libsndfile_ms"] = result->bSeconds * 1e3;
    state.counters["decode_vs_read"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_Mp3DecodeVsLibsndfile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
