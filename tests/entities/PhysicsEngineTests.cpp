#include "core/objects/ObjectManager.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "terrain/Terrain.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/MathTestUtil.h"
#include "support/PhysicsScene.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::PhysicsBox;
using TestSupport::PhysicsScene;
using TestSupport::TestEngine;

class PhysicsEngineTest : public ::testing::Test {
protected:
    TestEngine engine;
};

TEST_F(PhysicsEngineTest, FramesTakeWholeStepsAndCarryTheRest)
{
    // Frames in a row: each takes the whole 20 ms steps in its game time and what earlier frames
    // left; at most six a frame, and the whole steps beyond that are dropped.
    struct Case {
        int milliseconds;
        int steps;
    };
    const Case frames[] = {{0, 0},  {1, 0},   {19, 1},  {10, 0}, {10, 1},   {20, 1}, {40, 2},  {30, 1},
                           {50, 3}, {100, 5}, {101, 5}, {119, 6}, {1000, 6}, {15, 0}, {5, 1}};
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* box = scene.MakeBox(Coords::Translation(Vec3(32, 5, 32)));
    box->countSteps = true;
    ASSERT_TRUE(scene.physics->AddEntityToSimulation(box));
    scene.Frame(0);
    int total = 0;
    for (const Case& c : frames) {
        const int before = box->steps;
        scene.Frame(c.milliseconds);
        total += c.milliseconds;
        EXPECT_EQ(box->steps - before, c.steps) << "after " << total << " ms, a frame of " << c.milliseconds;
    }
}

TEST_F(PhysicsEngineTest, AFallingBoxLandsAfterTheSameGameTimeAtAnyFrameRate)
{
    // 4.9 units take a second to fall. The landing is seen at the end of a frame, so the frame it
    // is seen in must reach from before to after 1,000 ms of game time, give or take 20.
    for (const int frame : {5, 10, 16, 20, 25, 33, 50, 100}) {
        PhysicsScene scene(engine);
        scene.Frame(0);
        const PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(32, 4.9f + 0.5f, 32)));
        int elapsed = 0;
        while (elapsed < 3000 && box->GetCoords().GetOrigin().GetRegionPosition().y - 0.5f > 0.01f) {
            scene.Frame(frame);
            elapsed += frame;
        }
        EXPECT_LE(elapsed - frame, 1020) << frame << " ms frames";
        EXPECT_GE(elapsed, 980) << frame << " ms frames";
    }
}

TEST_F(PhysicsEngineTest, AddingNeedsAFrameAndAPlacedEntity)
{
    PhysicsScene scene(engine);
    PhysicsBox* box = scene.MakeBox(Coords::Translation(Vec3(32, 5, 32)));
    EXPECT_FALSE(scene.physics->AddEntityToSimulation(box));
    EXPECT_TRUE(engine.Logged("Attempting to add entity box0 to physics system before initialization."));
    EXPECT_FALSE(box->IsSimulationEnabled());

    scene.Frame(0);
    PhysicsBox* loose = scene.MakeBox(Coords::Translation(Vec3(10, 5, 10)));
    scene.level->RemoveEntity(loose);
    EXPECT_FALSE(scene.physics->AddEntityToSimulation(loose));
    EXPECT_TRUE(engine.Logged("Entity box1 added to simulation but not in the world."));
    scene.physics->SetEntityLinearVelocity(loose, Vec3(1, 0, 0));
    EXPECT_FALSE(loose->IsSimulationEnabled());

    // The object exists as soon as the call returns; it is stepped from the next frame on.
    EXPECT_TRUE(scene.physics->AddEntityToSimulation(box));
    ASSERT_TRUE(box->IsSimulationEnabled());
    EXPECT_EQ(scene.physics->GetNumEntities(), 0);
    EXPECT_TRUE(scene.physics->AddEntityToSimulation(box)) << "already simulated";
    scene.Frame(10);
    EXPECT_EQ(scene.physics->GetNumEntities(), 1);
}

TEST_F(PhysicsEngineTest, OnlyRigidBodiesAndRagDollsGetAnObject)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* still = scene.MakeBox(Coords::Translation(Vec3(32, 5, 32)));
    still->SetPhysicsType(PHYSICS_TYPE_NOT_SIMULATED);
    EXPECT_TRUE(scene.physics->AddEntityToSimulation(still));
    EXPECT_FALSE(still->IsSimulationEnabled());
    scene.physics->SetEntityLinearVelocity(still, Vec3(0, 3, 0));
    scene.physics->SetEntityAngularVelocity(still, Vec3(0, 3, 0));
    scene.physics->AddForceToEntity(still, Vec3(0, 300, 0));
    EXPECT_FALSE(still->IsSimulationEnabled());
    EXPECT_EQ(scene.physics->GetEntityLinearVelocity(still), Vec3(0, 0, 0));

    // A rigid body is put into the simulation by a velocity alone.
    PhysicsBox* body = scene.MakeBox(Coords::Translation(Vec3(20, 5, 20)));
    scene.physics->SetEntityLinearVelocity(body, Vec3(0, 3, 0));
    ASSERT_TRUE(body->IsSimulationEnabled());
    EXPECT_TRUE(TestSupport::Near(scene.physics->GetEntityLinearVelocity(body), Vec3(0, 3, 0)));
}

// The energy of a body: kinetic (linear and rotational) plus potential above height 0.
double Energy(dBodyID body)
{
    dMass mass;
    dBodyGetMass(body, &mass);
    const dReal* v = dBodyGetLinearVel(body);
    const dReal* w = dBodyGetAngularVel(body);
    const dReal* r = dBodyGetRotation(body);
    // The spin in the body's own frame, where the inertia is given.
    double local[3];
    for (int j = 0; j < 3; ++j)
        local[j] = r[j] * w[0] + r[4 + j] * w[1] + r[8 + j] * w[2];
    double rotational = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rotational += local[i] * mass.I[i * 4 + j] * local[j];
    }
    const double linear = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return 0.5 * mass.mass * linear + 0.5 * rotational + mass.mass * 9.81 * dBodyGetPosition(body)[1];
}

TEST_F(PhysicsEngineTest, ADroppedBoxComesToRestOnTheGroundAndLeaves)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    const float half = 0.5f;
    PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(32, 1.0f + half, 32)), Vec3(half, half, half));
    auto* object = dynamic_cast<PhysicsRigidBody*>(box->GetPhysicsObject());
    ASSERT_NE(object, nullptr);
    const double start = Energy(object->GetBody());

    double highest = start;
    float lowest = 100.0f;
    int frames = 0;
    for (; frames < 500 && box->IsSimulationEnabled(); ++frames) {
        scene.Frame(20); // one step a frame
        if (!box->IsSimulationEnabled())
            break;
        highest = std::max(highest, Energy(object->GetBody()));
        lowest = std::min(lowest, box->GetCoords().GetOrigin().GetRegionPosition().y - half);
        EXPECT_TRUE(box->GetCoords().GetOrigin().GetRegionPosition().IsFinite());
    }
    ASSERT_FALSE(box->IsSimulationEnabled()) << "still moving after " << frames << " frames";
    EXPECT_LE(highest, start * 1.01) << "energy grew";
    // At 4.4 units a second the step that meets the ground may end up to one step's fall in it.
    EXPECT_GT(lowest, -0.1f) << "sank into the ground";
    EXPECT_NEAR(box->GetCoords().GetOrigin().GetRegionPosition().y - half, 0.0f, 0.05f);
    EXPECT_NEAR(box->GetCoords().GetYAxis().y, 1.0f, 1e-3f) << "lands flat";
    EXPECT_EQ(box->disabledCalls, 1);
    EXPECT_EQ(scene.physics->GetNumEntities(), 0);

    // Gone for good: later frames leave it where it lies.
    const Vec3 rest = box->GetCoords().GetOrigin().GetRegionPosition();
    scene.Frame(100);
    EXPECT_EQ(box->GetCoords().GetOrigin().GetRegionPosition(), rest);
    EXPECT_EQ(box->disabledCalls, 1);
}

TEST_F(PhysicsEngineTest, AStillBodyLeavesAfterSixteenStepsAtRest)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(32, 10, 32)));
    box->SetGravityEnabled(false);
    // A step counts as at rest once it starts at rest: the 16th such step is still solved.
    for (int step = 1; step <= 16; ++step) {
        scene.Frame(20);
        ASSERT_EQ(box->IsSimulationEnabled(), step < 16) << "step " << step;
    }
    EXPECT_EQ(box->disabledCalls, 1);
    EXPECT_EQ(scene.physics->GetNumEntities(), 0);
}

TEST_F(PhysicsEngineTest, GoneAndRegionlessEntitiesAreDropped)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* lost = scene.AddBox(Coords::Translation(Vec3(10, 10, 10)));
    PhysicsBox* removed = scene.AddBox(Coords::Translation(Vec3(20, 10, 20)));
    PhysicsBox* kept = scene.AddBox(Coords::Translation(Vec3(30, 10, 30)));
    scene.Frame(20);
    ASSERT_EQ(scene.physics->GetNumEntities(), 3);

    scene.level->RemoveEntity(lost);
    scene.physics->RemoveEntityFromSimulation(removed);
    EXPECT_FALSE(removed->IsSimulationEnabled());
    scene.Frame(20);
    EXPECT_EQ(scene.physics->GetNumEntities(), 1);
    EXPECT_FALSE(lost->IsSimulationEnabled());
    EXPECT_TRUE(kept->IsSimulationEnabled());
    EXPECT_EQ(lost->disabledCalls + removed->disabledCalls, 0) << "only bodies that stopped are told";

    // An id that no longer names an entity goes at the next sweep.
    scene.level->RemoveEntity(kept);
    kept->SetCoords(WorldCoords());
    ObjectManager::Get()->DestroyObjectEx(kept, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(100);
    scene.Frame(20);
    EXPECT_EQ(scene.physics->GetNumEntities(), 0);
}

TEST_F(PhysicsEngineTest, TakenOutAndPutBackBeforeTheSweepIsSteppedOnce)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* box = scene.MakeBox(Coords::Translation(Vec3(32, 5, 32)));
    box->countSteps = true;
    scene.physics->AddEntityToSimulation(box);
    scene.Frame(0);
    scene.physics->RemoveEntityFromSimulation(box);
    scene.physics->AddEntityToSimulation(box);
    scene.Frame(20);
    EXPECT_EQ(scene.physics->GetNumEntities(), 1);
    EXPECT_EQ(box->steps, 1);
}

TEST_F(PhysicsEngineTest, RemoveAllKeepsTheEntitiesAddedSinceTheLastFrame)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* listed = scene.AddBox(Coords::Translation(Vec3(10, 10, 10)));
    scene.Frame(10);
    PhysicsBox* pending = scene.AddBox(Coords::Translation(Vec3(20, 10, 20)));
    scene.physics->RemoveAllEntities();
    EXPECT_FALSE(listed->IsSimulationEnabled());
    EXPECT_TRUE(pending->IsSimulationEnabled());
    EXPECT_EQ(scene.physics->GetNumEntities(), 0);
    scene.Frame(10);
    EXPECT_EQ(scene.physics->GetNumEntities(), 1);
}

TEST_F(PhysicsEngineTest, ShutdownFreesTheBodiesBeforeTheWorld)
{
    // Under the address sanitizer: no body is freed twice, whichever goes first.
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* listed = scene.AddBox(Coords::Translation(Vec3(10, 10, 10)));
    scene.Frame(10);
    PhysicsBox* pending = scene.AddBox(Coords::Translation(Vec3(20, 10, 20)));
    PhysicsBox* removed = scene.AddBox(Coords::Translation(Vec3(30, 10, 30)));
    scene.physics->RemoveAllEntities(); // `listed` keeps its object until its next update
    scene.physics->Shutdown();
    EXPECT_FALSE(pending->IsSimulationEnabled());
    EXPECT_FALSE(removed->IsSimulationEnabled());
    scene.physics.reset();
    listed->Update(10);
    EXPECT_FALSE(listed->IsSimulationEnabled());
}

TEST_F(PhysicsEngineTest, EntitiesNoUpdateReachedAreUpdatedOnce)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(32, 10, 32)));
    scene.Frame(10);
    // The frame count has moved two past the entity's last update: the physics updates it, once
    // for all the frame's steps.
    for (int i = 0; i < 3; ++i)
        engine.Update(nullptr, false);
    const int before = box->updates;
    scene.Frame(120);
    EXPECT_EQ(box->updates, before + 1);
    scene.Frame(120);
    EXPECT_EQ(box->updates, before + 1) << "updated in this frame already";
}

// Poses of three boxes dropped turned onto a slope, frame by frame.
std::vector<Coords> DropScene(TestEngine& engine)
{
    PhysicsScene scene(engine, [](Region* region) {
        auto terrain = std::make_unique<Terrain>(region);
        terrain->New(64, 64);
        for (unsigned z = 0; z <= 64; ++z) {
            for (unsigned x = 0; x <= 64; ++x)
                terrain->SetBaseHeight(x, z, 0.2f * float(x) + 0.05f * float(z));
        }
        terrain->AddDirtyRect(DirtyRect(0, 0, 65, 65));
        terrain->Update(nullptr, 0, 0);
        return terrain;
    });
    scene.Frame(0);
    std::vector<PhysicsBox*> boxes;
    for (int i = 0; i < 3; ++i) {
        const float x = 10.0f + 15.0f * float(i);
        Coords at = Coords::Rotation(Vec3(0.6f, 0.0f, 0.8f), 0.3f + 0.2f * float(i));
        at.origin = Vec3(x, 0.2f * x + 5.0f, 30.0f);
        boxes.push_back(scene.AddBox(at, Vec3(0.5f, 0.3f + 0.1f * float(i), 0.7f)));
    }
    std::vector<Coords> poses;
    const int frames[] = {16, 33, 17, 50, 16, 16, 100, 7, 33};
    for (int round = 0; round < 6; ++round) {
        for (const int ms : frames) {
            scene.Frame(ms);
            for (const PhysicsBox* box : boxes)
                poses.push_back(box->GetCoords().GetRegionCoords());
        }
    }
    return poses;
}

TEST_F(PhysicsEngineTest, TheSameFramesGiveTheSamePoses)
{
    const std::vector<Coords> first = DropScene(engine);
    const std::vector<Coords> second = DropScene(engine);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_FALSE(TestSupport::Near(first.front(), first.back(), 0.01f)) << "the boxes moved";
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(std::memcmp(&first[i], &second[i], sizeof(Coords)), 0) << "pose " << i;
}

TEST_F(PhysicsEngineTest, EntitiesAddedFromAnotherThreadWhileFramesStep)
{
    PhysicsScene scene(engine);
    scene.Frame(0);
    scene.AddBox(Coords::Translation(Vec3(5, 1, 5)));
    // Placed on this thread far from the stepping box, handed to the engine from another.
    std::vector<PhysicsBox*> loaded;
    for (int i = 0; i < 40; ++i)
        loaded.push_back(scene.MakeBox(Coords::Translation(Vec3(20.0f + float(i % 8) * 5.0f, 20, 20.0f + float(i / 8) * 5.0f))));
    std::atomic<int> added{0};
    std::thread loader([&] {
        for (PhysicsBox* box : loaded) {
            if (scene.physics->AddEntityToSimulation(box))
                added.fetch_add(1);
        }
    });
    for (int frame = 0; frame < 200 && added.load() < 40; ++frame)
        scene.Frame(16);
    loader.join();
    scene.Frame(16);
    EXPECT_EQ(added.load(), 40);
    // Each one is stepped now, or was until it came to rest.
    for (PhysicsBox* box : loaded)
        EXPECT_TRUE(box->IsSimulationEnabled() || box->disabledCalls == 1) << box->GetObjectName();
    EXPECT_LE(scene.physics->GetNumEntities(), 41);
}

} // namespace
} // namespace GAME
