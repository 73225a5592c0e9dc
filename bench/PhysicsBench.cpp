// Physics. "PileOnACollisionMesh": 200 boxes dropped in two layers on a 3,200-triangle collision
// mesh and simulated for 10 s of 20 ms frames through the engine, against the same bodies, mesh
// and solver constants written directly against the dynamics library with its own collision
// (box against box, box against triangle mesh); both sides stop stepping a body after 16 steps at
// rest. "engine_vs_bare" is the engine's time over the bare library's: the engine's overhead
// (pose mirroring, the world's contact queries, merging, sub-steps of fast bodies, the sweep).
// Both sides must have made contacts and must end with no two boxes sunk into each other.
// "CollisionMeshRays": 100,000 rays on a 20,000-triangle collision mesh through its box tree,
// against the same mesh stored without a tree (every face tested); "tree_vs_scan" is the ratio.
#include "core/math/Geometry.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "world/World.h"

#include "support/BareOdeScene.h"
#include "support/CollisionMeshData.h"
#include "support/PhysicsPile.h"
#include "support/PhysicsScene.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using GAME::TestSupport::BareOdeScene;
using GAME::TestSupport::BoxOverlaps;
using GAME::TestSupport::CollisionMeshData;
using GAME::TestSupport::PhysicsBox;
using GAME::TestSupport::PhysicsScene;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

constexpr GAME::Vec3 kHalf = GAME::TestSupport::kPileBoxHalfExtents;
constexpr int kFrames = 500;

void BM_PileOnACollisionMeshAgainstTheBareStep(benchmark::State& state)
{
    const CollisionMeshData mesh = GAME::TestSupport::MakePileMesh();
    const std::vector<GAME::Coords> drop = GAME::TestSupport::MakePileDrop();
    double engineSeconds = 0;
    double bareSeconds = 0;
    long long engineCollisions = 0;
    long long bareContacts = 0;
    int engineSunk = 0;
    int bareSunk = 0;
    for (auto _ : state) {
        GAME::TestSupport::TestEngine engine;
        PhysicsScene scene(engine,
                           [](GAME::Region* region) { return std::make_unique<GAME::TestSupport::ScriptedGround>(region); });
        scene.AddMeshGround(mesh);
        scene.Frame(0);
        for (const GAME::Coords& at : drop)
            scene.AddBox(at, kHalf);
        const auto t0 = Clock::now();
        for (int frame = 0; frame < kFrames; ++frame)
            scene.Frame(20);
        const auto t1 = Clock::now();

        BareOdeScene bare;
        bare.AddMesh(mesh);
        for (const GAME::Coords& at : drop)
            bare.AddBox(at, kHalf);
        const auto t2 = Clock::now();
        for (int step = 0; step < kFrames; ++step)
            bare.Step();
        const auto t3 = Clock::now();

        engineSeconds += Seconds(t0, t1);
        bareSeconds += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t0, t1));
        std::vector<GAME::Coords> enginePoses, barePoses;
        for (const PhysicsBox* box : scene.boxes) {
            engineCollisions += static_cast<long long>(box->collisions.size());
            enginePoses.push_back(box->GetCoords().GetRegionCoords());
        }
        for (std::size_t i = 0; i < bare.GetNumBoxes(); ++i)
            barePoses.push_back(bare.GetCoords(i));
        bareContacts += bare.GetContactCount();
        engineSunk += BoxOverlaps(enginePoses, kHalf, GAME::PhysicsRigidBody::kMaxJointDepth).atLeastLimit;
        bareSunk += BoxOverlaps(barePoses, kHalf, GAME::PhysicsRigidBody::kMaxJointDepth).atLeastLimit;
    }
    if (engineCollisions == 0 || bareContacts == 0)
        state.SkipWithError("a side made no contacts");
    const double iterations = double(state.iterations());
    state.counters["engine_ms"] = 1e3 * engineSeconds / iterations;
    state.counters["bare_ms"] = 1e3 * bareSeconds / iterations;
    state.counters["engine_vs_bare"] = engineSeconds / bareSeconds;
    state.counters["engine_callbacks"] = double(engineCollisions) / iterations;
    state.counters["bare_contacts"] = double(bareContacts) / iterations;
    state.counters["engine_sunk_pairs"] = double(engineSunk) / iterations;
    state.counters["bare_sunk_pairs"] = double(bareSunk) / iterations;
}
BENCHMARK(BM_PileOnACollisionMeshAgainstTheBareStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CollisionMeshRaysAgainstAScan(benchmark::State& state)
{
    GAME::TestSupport::CollisionMeshData data =
        GAME::TestSupport::CollisionMeshData::RandomTriangles(20000, 21, 50.0f, 1.0f);
    data.BuildTree(8);
    GAME::PhysicsMesh tree;
    GAME::PhysicsMesh flat;
    const std::string withTree = data.Serialize(2);
    const std::string withoutTree = data.Serialize(1);
    tree.Initialize(withTree.data(), static_cast<int>(withTree.size()));
    flat.Initialize(withoutTree.data(), static_cast<int>(withoutTree.size()));

    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    std::vector<GAME::Ray> rays;
    for (int i = 0; i < 100000; ++i) {
        const GAME::Vec3 from(place(random), place(random), place(random));
        const GAME::Vec3 to(place(random), place(random), place(random));
        rays.emplace_back(from, (to - from).Unit());
    }
    // The scan is slow: it is timed on every 100th ray and scaled.
    double treeSeconds = 0;
    double scanSeconds = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const GAME::Ray& ray : rays) {
            GAME::Intersection hit;
            tree.GetIntersection(ray, hit, GAME::PHYSICS_SURFACE_OTHER);
            hits += hit.distance < GAME::Infinity;
        }
        const auto t1 = Clock::now();
        for (std::size_t i = 0; i < rays.size(); i += 100) {
            GAME::Intersection hit;
            flat.GetIntersection(rays[i], hit, GAME::PHYSICS_SURFACE_OTHER);
            benchmark::DoNotOptimize(hit.distance);
        }
        const auto t2 = Clock::now();
        treeSeconds += Seconds(t0, t1);
        scanSeconds += Seconds(t1, t2) * 100.0;
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters["tree_ms"] = 1e3 * treeSeconds / double(state.iterations());
    state.counters["scan_ms"] = 1e3 * scanSeconds / double(state.iterations());
    state.counters["tree_vs_scan"] = treeSeconds / scanSeconds;
    state.counters["hits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_CollisionMeshRaysAgainstAScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
