// Sound: the sound manager's frame with 128 looping 3D voices of which 50 follow an entity and
// 20 fade, against the same frame with 128 plain looping 3D voices, on OpenAL Soft's loopback
// output. Each round gives each side a manager and an output of its own, made and freed around
// its frames, and the two take turns until their ratio settles (PairedRounds.h);
// "services_vs_plain" is the services' frame time over the plain one's.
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

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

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

constexpr int kFramesPerRound = 200;

// What both sides share: the engine, the tone, the region and the entities that sounds follow.
struct Scene {
    Scene()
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
    }
    ~Scene()
    {
        for (GAME::Entity* entity : entities)
            Objects().DestroyObjectEx(entity, __FILE__, __LINE__);
        Objects().DestroyPendingObjects(UINT_MAX);
    }

    static GAME::ObjectManager& Objects() { return *GAME::ObjectManager::Get(); }

    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::TempFolder folder;
    GAME::FileSystem files;
    GAME::ResourceLoader loader;
    GAME::Region* region = nullptr;
    std::vector<GAME::Entity*> entities;
};

// One side's round: a manager of its own with 128 looping 3D voices near the ears (with
// services, the first 50 following entities and the last 20 fading), then the frames timed.
// Negative when a voice, a moving sound or a fade ended.
double Frames(Scene& scene, bool withServices)
{
    auto sound = std::make_unique<SoundManager>(
        &scene.loader, std::make_unique<GAME::audio::OpenAlDevice>(GAME::audio::OpenAlDevice::OUTPUT_LOOPBACK));
    if (!sound->Initialize(1))
        return -1.0;
    sound->SetEarsPosition(WorldVec3(scene.region, Vec3(0.0f, 0.0f, 0.0f)));
    sound->Update();
    for (int i = 0; i < kVoices; ++i) {
        SoundDescriptor tone;
        if (!sound->Load("tone.wav", tone))
            return -1.0;
        tone.loops = true;
        tone.keepWhenFar = true;
        tone.position = WorldVec3(scene.region, Vec3(float(i % 10), 1.0f, 2.0f));
        if (!sound->Play3D(tone, true))
            return -1.0;
        if (!withServices)
            continue;
        if (i < kMoving)
            sound->RegisterMovingObject(tone, scene.entities[static_cast<std::size_t>(i)]->GetObjectId());
        if (i >= kVoices - kFading)
            sound->FadeSound(tone.id, kFadeMs, 0, false);
    }
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int frame = 0; frame < kFramesPerRound; ++frame)
            sound->Update();
    });
    const bool whole = sound->GetNumPlaying() == kVoices &&
                       sound->GetNumMovingSounds() == std::size_t(withServices ? kMoving : 0) &&
                       sound->GetNumFades() == std::size_t(withServices ? kFading : 0);
    return whole ? seconds : -1.0;
}

void BM_SoundUpdateWithServicesVsPlain(benchmark::State& state)
{
    Scene scene;
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "voices, moving sounds or fades ended", [&] { return Frames(scene, true); },
        [&] { return Frames(scene, false); }, {}, GAME::Bench::IterationTime{.over = kFramesPerRound});
    if (!result)
        return;
    state.counters["services_us"] = 1e6 * result->aSeconds / kFramesPerRound;
    state.counters["plain_us"] = 1e6 * result->bSeconds / kFramesPerRound;
    state.counters["services_vs_plain"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_SoundUpdateWithServicesVsPlain)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
