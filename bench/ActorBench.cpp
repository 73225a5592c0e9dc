// One frame of 1,000 animated actors (each a 20-bone chain walking on a looping animation,
// drawn, so that each is posed in full, its root motion taken and its bone frames made) against
// the bare sampling of the same animation into a pose 1,000 times, the two taking turns through
// the paired rounds. "overhead" is the ratio of the median times: what the actors add to sampling
// their animations.
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/Actor.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "world/World.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/AnimationFiles.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <vector>

namespace {

using namespace GAME;
using Tools::ShaderFileWriter;

constexpr int kActors = 1000;
constexpr int kBones = 20;
constexpr int kFrameMs = 33;

std::string WalkFile()
{
    std::vector<TestSupport::AnimationTrack> tracks;
    for (int i = 0; i < kBones; ++i)
        tracks.push_back(TestSupport::MakeMovingTrack("Bone" + std::to_string(i), 31, i == 0 ? 0.1f : 0.0f, 0.05f));
    return TestSupport::MakeAnimationFile(2, 30, tracks);
}

std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord("records/bench/walker.dbr").String("Class", {"Actor"}).String("mesh", {"Meshes/walker.msh"});
    return builder.Build();
}

void BM_ActorFrame(benchmark::State& state)
{
    TestSupport::RunningEngine running({{"database.arz", Database()},
                                        {"Meshes/walker.msh", TestSupport::MakeChainMesh(kBones).Build()},
                                        {"Shaders/Basic.ssh",
                                         ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                                        {"Anims/walk.anm", WalkFile()}});
    running.Engine().LoadDatabase("database.arz");
    World& world = running.Engine().MakeWorld();
    Region* region = TestSupport::AddTestRegion(world, "levels/bench.lvl", IntVec3());
    const GraphicsAnim* walk = running.Graphics().LoadAnimation("Anims/walk.anm");
    walk->EnsureAvailable();

    std::vector<Actor*> actors;
    for (int i = 0; i < kActors; ++i) {
        auto* actor = static_cast<Actor*>(ObjectManager::Get()->CreateObjectFromFile("records/bench/walker.dbr", 0, true));
        actor->SetCoords(WorldCoords(region, Coords::Translation({static_cast<float>(i % 40), 0.0f,
                                                                  static_cast<float>(i / 40)})));
        actor->GetMeshInstance()->GetMesh()->EnsureAvailable();
        // Each starts at another point of the walk.
        actor->PlayAnimation(0, walk, true, 1.0f + 0.001f * static_cast<float>(i), 0);
        actor->Update(i);
        actors.push_back(actor);
    }

    std::vector<float> times(kActors, 0.0f);
    for (int i = 0; i < kActors; ++i)
        times[i] = static_cast<float>(i);
    // The sides take turns. The actors' side fails its round unless every actor's pose moved on;
    // the sampling side unless the pose holds every bone.
    const Name lastBone = Name::Create(("Bone" + std::to_string(kBones - 1)).c_str());
    const auto actorSide = [&] {
        std::vector<SkeletalPose::AffineParts> before;
        before.reserve(actors.size());
        for (const Actor* actor : actors)
            before.push_back(actor->GetMeshInstance()->GetSkeletalPose().GetBone(lastBone));
        const double seconds = Bench::WallSeconds([&] {
            for (Actor* actor : actors)
                actor->Update(kFrameMs);
        });
        for (std::size_t i = 0; i < actors.size(); ++i) {
            if (actors[i]->GetMeshInstance()->GetSkeletalPose().GetBone(lastBone) == before[i])
                return -1.0;
        }
        return seconds;
    };
    SkeletalPose pose;
    const auto samplingSide = [&] {
        pose = SkeletalPose();
        const double seconds = Bench::WallSeconds([&] {
            for (float& time : times) {
                time += static_cast<float>(kFrameMs);
                walk->GetPose(pose, time, true);
            }
            benchmark::DoNotOptimize(pose);
        });
        return pose.ContainsBone(lastBone) ? seconds : -1.0;
    };
    const auto result = Bench::RunPairedBenchmark(state, "an actor did not walk on, or the pose lacks a bone", actorSide,
                                                  samplingSide);
    if (result) {
        state.counters["actor_frame_ms"] = result->aSeconds * 1000.0;
        state.counters["sampling_ms"] = result->bSeconds * 1000.0;
        state.counters["overhead"] = result->ratio;
        state.counters["rounds"] = result->rounds;
        state.counters["settled"] = result->settled ? 1 : 0;
    }

    for (Actor* actor : actors) {
        actor->SetCoords(WorldCoords());
        ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
    }
    running.Graphics().UnloadAnimation(walk);
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    PathFinder::Destroy();
}
BENCHMARK(BM_ActorFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
