// Sound: the sound manager's frame with 128 looping 3D voices of which 50 follow an entity and
// 20 fade, against the same frame with 128 plain looping 3D voices, both on OpenAL Soft's
// loopback output in the same run ("services_vs_plain" is the ratio of the two times).
#include "core/objects/ObjectManager.h"
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "entities/Entity.h"
#include "platform/SoundManager.h"
#include "platform/audio/OpenAlDevice.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Region.h"

#include "support/SoundFiles.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using GAME::SoundDescriptor;
using GAME::SoundManager;
using GAME::Vec3;
using GAME::WorldVec3;

constexpr int kVoices = SoundManager::kPlayingSlots;
constexpr int kMoving = 50;
constexpr int kFading = 20;
// Long enough that no fade ends while the benchmark runs, whatever the frame times.
constexpr int kFadeMs = INT_MAX / 2;

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Two sound managers on loopback outputs (nothing mixes unless asked, so every voice plays on),
// each with 128 looping 3D voices near the ears; the second's first 50 follow entities and its
// last 20 fade.
struct TwoManagers {
    TwoManagers()
    {
        engine.SetFileSystem(&files);
        for (const GAME::Options::FloatName option : {GAME::Options::MASTER_VOLUME, GAME::Options::MUSIC_VOLUME,
                                                      GAME::Options::EFFECTS_VOLUME, GAME::Options::DIALOG_VOLUME})
            engine.GetOptions()->SetFloat(option, 1.0f);
        folder.Write("tone.wav", GAME::TestSupport::MakePcmWav(
                                     44100, 1, GAME::TestSupport::MakeTone(440.0, 44100, 1, 44100, 0.5)));
        if (!files.AddSource(folder.Path().string(), false, false, false))
            std::abort();
        region = GAME::TestSupport::AddTestRegion(engine.MakeWorld(), "region", GAME::IntVec3(0, 0, 0));
        for (int i = 0; i < kMoving; ++i) {
            auto* entity = new GAME::Entity;
            entity->SetObjectId(Objects().CreateObjectID());
            Objects().RegisterObject(entity);
            entity->SetCoords(GAME::WorldCoords::Translation(WorldVec3(region, Vec3(float(i % 10), 1.0f, 2.0f))));
            entities.push_back(entity);
        }
        Fill(*plain, false);
        Fill(*services, true);
    }
    ~TwoManagers()
    {
        plain.reset();
        services.reset();
        for (GAME::Entity* entity : entities)
            Objects().DestroyObjectEx(entity, __FILE__, __LINE__);
        Objects().DestroyPendingObjects(UINT_MAX);
    }

    static GAME::ObjectManager& Objects() { return *GAME::ObjectManager::Get(); }

    static std::unique_ptr<SoundManager> MakeManager(GAME::ResourceLoader& loader)
    {
        return std::make_unique<SoundManager>(
            &loader, std::make_unique<GAME::audio::OpenAlDevice>(GAME::audio::OpenAlDevice::OUTPUT_LOOPBACK));
    }

    void Fill(SoundManager& sound, bool withServices)
    {
        if (!sound.Initialize(1))
            std::abort();
        sound.SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
        sound.Update();
        for (int i = 0; i < kVoices; ++i) {
            SoundDescriptor tone;
            if (!sound.Load("tone.wav", tone))
                std::abort();
            tone.loops = true;
            tone.keepWhenFar = true;
            tone.position = WorldVec3(region, Vec3(float(i % 10), 1.0f, 2.0f));
            if (!sound.Play3D(tone, true))
                std::abort();
            if (!withServices)
                continue;
            if (i < kMoving)
                sound.RegisterMovingObject(tone, entities[i]->GetObjectId());
            if (i >= kVoices - kFading)
                sound.FadeSound(tone.id, kFadeMs, 0, false);
        }
    }

    bool AllPlaying() const
    {
        return plain->GetNumPlaying() == kVoices && services->GetNumPlaying() == kVoices &&
               services->GetNumMovingSounds() == std::size_t(kMoving) &&
               services->GetNumFades() == std::size_t(kFading);
    }

    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::TempFolder folder;
    GAME::FileSystem files;
    GAME::ResourceLoader loader;
    GAME::Region* region = nullptr;
    std::vector<GAME::Entity*> entities;
    std::unique_ptr<SoundManager> plain = MakeManager(loader);
    std::unique_ptr<SoundManager> services = MakeManager(loader);
};

void BM_SoundUpdateWithServicesVsPlain(benchmark::State& state)
{
    TwoManagers managers;
    double plainSeconds = 0.0;
    double servicesSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        managers.plain->Update();
        const auto middle = std::chrono::steady_clock::now();
        managers.services->Update();
        const auto end = std::chrono::steady_clock::now();
        plainSeconds += Seconds(start, middle);
        servicesSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(middle, end));
    }
    if (!managers.AllPlaying())
        state.SkipWithError("voices, moving sounds or fades ended");
    state.counters["services_us"] = servicesSeconds / double(state.iterations()) * 1e6;
    state.counters["plain_us"] = plainSeconds / double(state.iterations()) * 1e6;
    state.counters["services_vs_plain"] = servicesSeconds / plainSeconds;
}
BENCHMARK(BM_SoundUpdateWithServicesVsPlain)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
