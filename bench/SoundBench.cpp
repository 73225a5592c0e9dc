// Sound: the sound manager's frame with 128 voices playing, against a bare loop that polls 128
// OpenAL sources for their state ("update_vs_poll" is the ratio of the two times); decoding a
// 3-minute MP3 into memory, against reading it whole with libsndfile alone ("decode_vs_read").
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "platform/SoundManager.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/audio/PcmImage.h"

#include "support/SoundFiles.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using GAME::SoundDescriptor;
using GAME::SoundManager;
using GAME::TestSupport::MakeMp3;
using GAME::TestSupport::MakePcmWav;
using GAME::TestSupport::MakeTone;
using GAME::TestSupport::TempFolder;
using GAME::TestSupport::TestEngine;

constexpr int kVoices = SoundManager::kPlayingSlots;

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// A sound manager on the loopback output (nothing mixes unless asked, so every voice plays on)
// with 128 looping voices, and beside them 128 bare sources on the same context, playing the
// same kind of buffer.
struct PlayingVoices {
    PlayingVoices()
    {
        engine.SetFileSystem(&files);
        folder.Write("tone.wav", MakePcmWav(44100, 1, MakeTone(440.0, 44100, 1, 44100, 0.5)));
        if (!files.AddSource(folder.Path().string(), false, false, false) || !sound->Initialize(1))
            std::abort();
        sound->Update();
        SoundDescriptor tone;
        sound->Load("tone.wav", tone);
        tone.loops = true;
        for (int i = 0; i < kVoices; ++i) {
            if (!sound->Play2D(tone, true))
                std::abort();
        }

        output->MakeCurrent();
        const std::vector<std::int16_t> samples = MakeTone(440.0, 44100, 1, 44100, 0.5);
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 44100);
        sources.resize(kVoices);
        alGenSources(kVoices, sources.data());
        for (const ALuint source : sources) {
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcePlay(source);
        }
    }
    ~PlayingVoices()
    {
        output->MakeCurrent();
        alDeleteSources(kVoices, sources.data());
        alDeleteBuffers(1, &buffer);
    }

    TestEngine engine;
    TempFolder folder;
    GAME::FileSystem files;
    GAME::ResourceLoader loader;
    std::unique_ptr<GAME::audio::OpenAlDevice> device =
        std::make_unique<GAME::audio::OpenAlDevice>(GAME::audio::OpenAlDevice::OUTPUT_LOOPBACK);
    GAME::audio::OpenAlDevice* output = device.get();
    std::unique_ptr<SoundManager> sound = std::make_unique<SoundManager>(&loader, std::move(device));
    std::vector<ALuint> sources;
    ALuint buffer = 0;
};

void BM_SoundUpdateVsPolling(benchmark::State& state)
{
    PlayingVoices voices;
    double updateSeconds = 0.0;
    double pollSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        voices.sound->Update();
        const auto middle = std::chrono::steady_clock::now();
        int playing = 0;
        for (const ALuint source : voices.sources) {
            ALint sourceState = AL_INITIAL;
            alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
            playing += sourceState == AL_PLAYING ? 1 : 0;
        }
        benchmark::DoNotOptimize(playing);
        const auto end = std::chrono::steady_clock::now();
        updateSeconds += Seconds(start, middle);
        pollSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    if (voices.sound->GetNumPlaying() != kVoices)
        state.SkipWithError("voices ended");
    state.counters["update_us"] = updateSeconds / double(state.iterations()) * 1e6;
    state.counters["poll_us"] = pollSeconds / double(state.iterations()) * 1e6;
    state.counters["update_vs_poll"] = updateSeconds / pollSeconds;
}
BENCHMARK(BM_SoundUpdateVsPolling)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Three minutes of a stereo 44.1 kHz MP3, encoded once.
struct LongMp3 {
    LongMp3()
    {
        constexpr std::size_t kFrames = 44100 * 180;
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

void BM_Mp3DecodeVsLibsndfile(benchmark::State& state)
{
    const LongMp3& mp3 = Mp3();
    double decodeSeconds = 0.0;
    double readSeconds = 0.0;
    std::size_t imageBytes = 0;
    std::vector<std::int16_t> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        GAME::audio::PcmImage image;
        if (!GAME::audio::Decode(mp3.bytes.data(), mp3.bytes.size(), "long.mp3", image))
            state.SkipWithError("decode failed");
        imageBytes = image.samples.size() * sizeof(std::int16_t);
        const auto middle = std::chrono::steady_clock::now();

        SF_INFO info{};
        SNDFILE* file = sf_open(mp3.path.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            state.SkipWithError("libsndfile cannot open the file");
            break;
        }
        samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        benchmark::DoNotOptimize(sf_readf_short(file, samples.data(), info.frames));
        sf_close(file);
        const auto end = std::chrono::steady_clock::now();

        decodeSeconds += Seconds(start, middle);
        readSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mp3.bytes.size()));
    state.counters["image_MB"] = double(imageBytes) / 1e6;
    state.counters["decode_ms"] = decodeSeconds / double(state.iterations()) * 1e3;
    state.counters["libsndfile_ms"] = readSeconds / double(state.iterations()) * 1e3;
    state.counters["decode_vs_read"] = decodeSeconds / readSeconds;
}
BENCHMARK(BM_Mp3DecodeVsLibsndfile)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
