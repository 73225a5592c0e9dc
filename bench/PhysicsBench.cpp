// Physics. "RestingBoxes": a frame (one step) of 200 boxes resting on a terrain, against the bare
// dynamics step of the same bodies with the same contact joints; "engine_vs_bare" is the ratio,
// the engine's overhead (pose mirroring, the world's contact queries, merging, the sweep).
// "CollisionMeshRays": 100,000 rays on a 20,000-triangle collision mesh through its box tree,
// against the same mesh stored without a tree (every face tested); "tree_vs_scan" is the ratio.
#include "core/math/Geometry.h"
#include "entities/OdeLibrary.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "world/World.h"

#include "support/CollisionMeshData.h"
#include "support/PhysicsScene.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using GAME::TestSupport::PhysicsBox;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_RestingBoxesAgainstTheBareStep(benchmark::State& state)
{
    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::PhysicsScene scene(engine);
    scene.Frame(0);
    std::vector<PhysicsBox*> boxes;
    for (int i = 0; i < 200; ++i) {
        const float x = 3.0f + 4.0f * float(i % 15);
        const float z = 3.0f + 4.0f * float(i / 15);
        boxes.push_back(scene.AddBox(GAME::Coords::Translation(GAME::Vec3(x, 0.5f, z))));
    }
    // Settled, then kept in the simulation by a nudge now and then (outside the timing).
    for (int i = 0; i < 10; ++i)
        scene.Frame(15);
    const auto nudge = [&] {
        for (PhysicsBox* box : boxes)
            scene.physics->SetEntityLinearVelocity(box, GAME::Vec3(0.0f, 0.9f, 0.0f));
    };

    // The same bodies and contacts for the bare step.
    GAME::OdeLibraryUse library;
    dWorldID world = dWorldCreate();
    dJointGroupID group = dJointGroupCreate(0);
    dWorldSetGravity(world, 0, -9.81, 0);
    dWorldSetERP(world, GAME::PhysicsEngine::kDefaultErp);
    dWorldSetCFM(world, GAME::PhysicsEngine::kDefaultCfm);
    dWorldSetQuickStepNumIterations(world, GAME::PhysicsEngine::kDefaultIterations);
    std::vector<dBodyID> bodies;
    std::vector<std::vector<GAME::CollisionContact>> contacts;
    for (PhysicsBox* box : boxes) {
        dBodyID body = dBodyCreate(world);
        dMass mass;
        dMassSetBox(&mass, 100, 0.5, 0.5, 0.5);
        dBodySetMass(body, &mass);
        GAME::PhysicsObject::SetBodyCoords(body, scene.Origin(), box->GetCoords());
        bodies.push_back(body);
        GAME::CollisionContact found[GAME::PhysicsRigidBody::kMaxContacts];
        GAME::CollisionContact merged[GAME::PhysicsRigidBody::kMaxContacts];
        const int count = scene.region != nullptr
                              ? GAME::World::Of(scene.region)->FindCollisions(box, found, 100, scene.Origin(),
                                                                              GAME::ENTITY_LIST_INITIALIZED,
                                                                              GAME::PHYSICS_SURFACE_OTHER)
                              : 0;
        const int kept = GAME::PhysicsRigidBody::MergeContacts(found, count, merged);
        contacts.emplace_back(merged, merged + kept);
    }

    double engineSeconds = 0;
    double bareSeconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (frames++ % 8 == 0)
            nudge();
        const auto t0 = Clock::now();
        scene.Frame(15);
        const auto t1 = Clock::now();
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            for (const GAME::CollisionContact& c : contacts[b]) {
                dContact joint{};
                joint.surface.mu = dInfinity;
                joint.geom.pos[0] = c.position.x;
                joint.geom.pos[1] = c.position.y;
                joint.geom.pos[2] = c.position.z;
                joint.geom.normal[0] = c.normal.x;
                joint.geom.normal[1] = c.normal.y;
                joint.geom.normal[2] = c.normal.z;
                joint.geom.depth = c.depth;
                dJointAttach(dJointCreateContact(world, group, &joint), bodies[b], nullptr);
            }
        }
        dWorldQuickStep(world, GAME::PhysicsEngine::kDefaultStep);
        dJointGroupEmpty(group);
        const auto t2 = Clock::now();
        engineSeconds += Seconds(t0, t1);
        bareSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    dJointGroupDestroy(group);
    dWorldDestroy(world);
    state.counters["engine_ms"] = 1e3 * engineSeconds / double(state.iterations());
    state.counters["bare_ms"] = 1e3 * bareSeconds / double(state.iterations());
    state.counters["engine_vs_bare"] = engineSeconds / bareSeconds;
    state.counters["simulated"] = scene.physics->GetNumEntities();
}
BENCHMARK(BM_RestingBoxesAgainstTheBareStep)->UseManualTime()->Unit(benchmark::kMillisecond);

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
