/*
 * Tests the rigid-body part of the physics layer with GoogleTest. A fixture puts one box above a
 * ground whose contacts are scripted, so each collision pass can be checked by counting the ODE
 * joints left on the body and the callbacks the box records. Other tests call static helpers
 * directly against a bare dWorld: contact merging, the at-rest check, and pose conversion to and
 * from a body. Joint counts must be read before the contact group is emptied, because every pass
 * adds its joints to that shared group. The game-time test changes the global clock and sets it
 * back to scale 1 and paused before its assertions.
 */
#include "core/system/TimeSystem.h"
#include "entities/OdeLibrary.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/MathTestUtil.h"
#include "support/PhysicsScene.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

namespace GAME {
namespace {

using TestSupport::PhysicsBox;
using TestSupport::PhysicsScene;
using TestSupport::ScriptedGround;
using TestSupport::TestEngine;

// Multiplying degrees by this gives radians; it is used only by Tipped.
constexpr float kDegree = 3.14159265f / 180.0f;

// The defaults, grass and no other entity, describe plain ground; the tests pass a surface or
// entity only when that case needs one.
CollisionContact Contact(const Vec3& position, const Vec3& normal, float depth,
                         PhysicsSurface surface = PHYSICS_SURFACE_GRASS, Entity* other = nullptr)
{
    CollisionContact contact;
    contact.position = position;
    contact.normal = normal;
    contact.depth = depth;
    contact.surface = surface;
    contact.entity = other;
    return contact;
}

// Up, tipped by the angle towards +x.
Vec3 Tipped(float degrees)
{
    // For example, Tipped(2) is about (0.0349, 0.9994, 0). The result is unit length because sin²
    // + cos² = 1.
    return Vec3(std::sin(degrees * kDegree), std::cos(degrees * kDegree), 0.0f);
}

// A box over a ground that answers with the scripted contacts.
class ScriptedContacts : public ::testing::Test {
protected:
    // The factory keeps a raw pointer to the ground before the scene takes ownership of it, so
    // tests can rewrite its contacts later. The box starts at y 2, and the fixture needs its
    // physics object to be a PhysicsRigidBody.
    void SetUp() override
    {
        scene = std::make_unique<PhysicsScene>(engine, [this](Region* region) {
            auto made = std::make_unique<ScriptedGround>(region);
            ground = made.get();
            return made;
        });
        scene->Frame(0);
        box = scene->AddBox(Coords::Translation(Vec3(32, 2, 32)));
        body = dynamic_cast<PhysicsRigidBody*>(box->GetPhysicsObject());
        ASSERT_NE(body, nullptr);
    }
    // Destroys the scene while the engine it was built with is still alive.
    void TearDown() override { scene.reset(); }

    // The joints one collision pass makes on the body (emptied again afterwards).
    int JointsOf(const std::vector<CollisionContact>& contacts)
    {
        ground->contacts = contacts;
        body->FindCollisions();
        const int joints = dBodyGetNumJoints(body->GetBody());
        // Emptying the group removes this pass's joints, so the next call starts from none.
        dJointGroupEmpty(scene->physics->GetContactGroup());
        return joints;
    }

    TestEngine engine;
    std::unique_ptr<PhysicsScene> scene;
    ScriptedGround* ground = nullptr;
    PhysicsBox* box = nullptr;
    PhysicsRigidBody* body = nullptr;
};

TEST_F(ScriptedContacts, ContactRules)
{
    const Vec3 at(32, 1.5f, 32);
    const Vec3 up(0, 1, 0);
    struct Case {
        const char* name;
        std::vector<CollisionContact> contacts;
        int joints;
        int callbacks;
    };
    // Each case lists one pass's contacts, the joints expected on the body and the callbacks
    // expected on the box. Contacts 0.0005 apart and 2 degrees apart merge into one joint, but
    // 0.002 apart or 10 degrees apart do not. Depth 0.25 gets no joint while 0.2499 does. Water
    // gives only a callback. Grass, grass, stone gives two callbacks, one per run of equal
    // surface.
    const Case cases[] = {
        {"one contact", {Contact(at, up, 0.01f)}, 1, 1},
        {"0.0005 apart, 2 degrees: merged",
         {Contact(at, up, 0.01f), Contact(at + Vec3(0.0005f, 0, 0), Tipped(2), 0.02f)}, 1, 1},
        {"0.002 apart: apart", {Contact(at, up, 0.01f), Contact(at + Vec3(0.002f, 0, 0), up, 0.01f)}, 2, 1},
        {"10 degrees: apart", {Contact(at, up, 0.01f), Contact(at, Tipped(10), 0.01f)}, 2, 1},
        {"depth 0.25: no joint", {Contact(at, up, 0.25f)}, 0, 1},
        {"depth 0.2499: a joint", {Contact(at, up, 0.2499f)}, 1, 1},
        {"water: callback only", {Contact(at, up, 0.01f, PHYSICS_SURFACE_WATER)}, 0, 1},
        {"a pair per change of surface",
         {Contact(at, up, 0.01f, PHYSICS_SURFACE_GRASS), Contact(at + Vec3(1, 0, 0), up, 0.01f, PHYSICS_SURFACE_GRASS),
          Contact(at + Vec3(0, 0, 1), up, 0.01f, PHYSICS_SURFACE_STONE)},
         3, 2},
    };
    for (const Case& c : cases) {
        // The box keeps its callbacks across passes, so each case clears them first.
        box->collisions.clear();
        EXPECT_EQ(JointsOf(c.contacts), c.joints) << c.name;
        EXPECT_EQ(static_cast<int>(box->collisions.size()), c.callbacks) << c.name;
        // With no other entity on the contacts, every callback must name no other and report a
        // touch.
        for (const CollisionData& data : box->collisions) {
            EXPECT_EQ(data.other, nullptr) << c.name;
            EXPECT_TRUE(data.touched) << c.name;
        }
    }
}

TEST(PhysicsRigidBody, MergedContactsKeepTheMeanPositionTheDeepestDepthAndTheFirstNormal)
{
    const CollisionContact contacts[] = {
        Contact(Vec3(1, 0, 0), Vec3(0, 1, 0), 0.01f),
        Contact(Vec3(1.0006f, 0, 0), Tipped(2), 0.03f),
        Contact(Vec3(1, 0, 0.0004f), Tipped(1), 0.02f),
        Contact(Vec3(5, 0, 0), Vec3(0, 1, 0), 0.05f, PHYSICS_SURFACE_WATER),
        Contact(Vec3(3, 0, 0), Vec3(0, 1, 0), 0.04f),
    };
    CollisionContact merged[5];
    // The water contact is not in the output, so five inputs give two merged contacts: the first
    // three together, then the one at x 3.
    ASSERT_EQ(PhysicsRigidBody::MergeContacts(contacts, 5, merged), 2);
    // Worked: the mean x is (1 + 1.0006 + 1) / 3 = 1.0002 and the mean z is 0.0004 / 3 ≈ 0.000133.
    // The depth is the largest, 0.03, and the normal is the first one, straight up.
    EXPECT_TRUE(TestSupport::Near(merged[0].position, Vec3(1.0002f, 0, 0.000133333f), 1e-6f));
    EXPECT_FLOAT_EQ(merged[0].depth, 0.03f);
    EXPECT_EQ(merged[0].normal, Vec3(0, 1, 0));
    EXPECT_EQ(merged[1].position, Vec3(3, 0, 0));
}

TEST_F(ScriptedContacts, WaterCallsBackButNeverHolds)
{
    // Resting contacts hold the box; the same contacts in water let it sink.
    const Vec3 up(0, 1, 0);
    // Four shallow contacts at the box's corners, 0.5 from its centre, are applied once with dirt
    // and then with water.
    for (const PhysicsSurface surface : {PHYSICS_SURFACE_DIRT, PHYSICS_SURFACE_WATER}) {
        ground->contacts.clear();
        for (const float dx : {-0.5f, 0.5f})
            for (const float dz : {-0.5f, 0.5f})
                ground->contacts.push_back(Contact(Vec3(32 + dx, 1.5f, 32 + dz), up, 0.001f, surface));
        box->collisions.clear();
        body->SetLinearVelocity(Vec3(0, 0, 0));
        // Two 20-unit frames from rest let gravity act. On dirt the vertical speed must stay above
        // -0.05; in water it must drop below -0.3.
        scene->Frame(20);
        scene->Frame(20);
        if (surface == PHYSICS_SURFACE_WATER)
            EXPECT_LT(body->GetLinearVelocity().y, -0.3f) << "falls through water";
        else
            EXPECT_GT(body->GetLinearVelocity().y, -0.05f) << "held by the ground";
        // Both surfaces give two callbacks over the two frames, whether or not they hold the box.
        EXPECT_EQ(box->collisions.size(), 2u);
    }
}

TEST_F(ScriptedContacts, TouchingAnotherBodyJoinsBothAndCallsBothBack)
{
    PhysicsBox* other = scene->AddBox(Coords::Translation(Vec3(32, 2, 34)));
    auto* otherBody = dynamic_cast<PhysicsRigidBody*>(other->GetPhysicsObject());
    ASSERT_NE(otherBody, nullptr);
    // The contact lies between the two boxes, at z 33. Its normal points back towards this box,
    // and it names the other box as its entity.
    ground->contacts = {Contact(Vec3(32, 2, 33), Vec3(0, 0, -1), 0.01f, PHYSICS_SURFACE_UNWALKABLE, other)};
    body->SetLinearVelocity(Vec3(0, 0, 1)); // moving: its rest counter stays 0
    scene->Frame(0);
    // Updating from the game object is what sets the rest counter, which must still be 0 while the
    // body moves.
    body->UpdateSimulationFromGameObject(scene->Origin());
    ASSERT_EQ(body->GetRestCount(), 0u);
    body->FindCollisions();
    ASSERT_EQ(dBodyGetNumJoints(body->GetBody()), 1);
    // Body 0 of the joint is this body and body 1 is the other, so one joint links both.
    dJointID joint = dBodyGetJoint(body->GetBody(), 0);
    EXPECT_EQ(dJointGetBody(joint, 0), body->GetBody());
    EXPECT_EQ(dJointGetBody(joint, 1), otherBody->GetBody());
    dJointGroupEmpty(scene->physics->GetContactGroup());
    // One pass calls back both boxes, each naming the other.
    ASSERT_EQ(box->collisions.size(), 1u);
    EXPECT_EQ(box->collisions[0].other, other);
    ASSERT_EQ(other->collisions.size(), 1u);
    EXPECT_EQ(other->collisions[0].other, box);

    // The world reports the pair to one body only: at rest or not, its joint pushes both. Each
    // counts its own steps at rest: a body that moves does not hold the other in the simulation
    // (the longer a stack is stepped, the more it drifts); one that has left comes back when a
    // body touches it.
    const auto joinedAndRestCounts = [&] {
        body->FindCollisions();
        EXPECT_EQ(dBodyGetNumJoints(body->GetBody()), 1);
        const bool joined = dJointGetBody(dBodyGetJoint(body->GetBody(), 0), 1) == otherBody->GetBody();
        dJointGroupEmpty(scene->physics->GetContactGroup());
        return std::make_tuple(joined, body->GetRestCount(), otherBody->GetRestCount());
    };
    body->SetLinearVelocity(Vec3(0, 0, 0));
    // Three updates at zero velocity bring both counters to 3.
    for (int i = 0; i < 3; ++i) {
        body->UpdateSimulationFromGameObject(scene->Origin());
        otherBody->UpdateSimulationFromGameObject(scene->Origin());
    }
    ASSERT_EQ(body->GetRestCount(), 3u);
    EXPECT_EQ(joinedAndRestCounts(), std::make_tuple(true, 3u, 3u)) << "both at rest: they stay so";

    // Only the other body moves, so its counter resets to 0 while this one goes on to 4; the joint
    // still links them.
    otherBody->SetLinearVelocity(Vec3(0, 0, -1));
    otherBody->UpdateSimulationFromGameObject(scene->Origin());
    body->UpdateSimulationFromGameObject(scene->Origin());
    EXPECT_EQ(joinedAndRestCounts(), std::make_tuple(true, 4u, 0u)) << "the other moves: this one counts on";

    otherBody->SetLinearVelocity(Vec3(0, 0, 0));
    // The roles swap: this counter resets and the other's starts again at 1.
    body->SetLinearVelocity(Vec3(0, 0, 1));
    otherBody->UpdateSimulationFromGameObject(scene->Origin());
    body->UpdateSimulationFromGameObject(scene->Origin());
    ASSERT_EQ(otherBody->GetRestCount(), 1u);
    EXPECT_EQ(joinedAndRestCounts(), std::make_tuple(true, 0u, 1u)) << "this one moves: the other counts on";
}

TEST_F(ScriptedContacts, TouchingTheWorldStirsItAtMostEveryQuarterSecond)
{
    // Game time runs a thousand times fast, so that a millisecond of waiting is a second of it.
    UnpauseGameTime();
    SetTimeScale(1000.0f);
    // The clock is read once before the wait: game time catches up first with whatever machine
    // time passed since the last update (an earlier test's clock may have been a fake one).
    const auto advance = [] {
        UpdateTime();
        const int before = GetGameTime();
        // Waits until more than 250 units of game time have passed since the first read.
        while (GetGameTime() - before <= 250) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            UpdateTime();
        }
    };
    ground->contacts = {Contact(Vec3(32, 1.5f, 32), Vec3(0, 1, 0), 0.01f)};
    advance();
    // The first pass after the wait stirs the ground. The next two passes, still within the same
    // interval, must not.
    const int stirsPerPass[] = {1, 0, 0};
    for (const int expected : stirsPerPass) {
        const std::size_t before = ground->stirs.size();
        body->FindCollisions();
        dJointGroupEmpty(scene->physics->GetContactGroup());
        EXPECT_EQ(ground->stirs.size() - before, static_cast<std::size_t>(expected));
    }
    // After a second wait, one more pass stirs again, for two stirs in all.
    advance();
    body->FindCollisions();
    dJointGroupEmpty(scene->physics->GetContactGroup());
    // The clock is restored before the ASSERTs below, because a failing ASSERT returns early and
    // would otherwise leave the fast clock for later tests.
    SetTimeScale(1.0f);
    PauseGameTime();
    ASSERT_EQ(ground->stirs.size(), 2u);
    EXPECT_TRUE(TestSupport::Near(ground->stirs[0], Vec3(32, 1.0f, 32), 1e-4f)) << "at the body, radius 1";
    // Four passes ran, and each one called the box back even when it did not stir.
    EXPECT_EQ(box->collisions.size(), 4u) << "the callback comes every time";
}

TEST_F(ScriptedContacts, ABodyFallingFasterThan150CountsAsAtRest)
{
    ground->contacts.clear();
    // With no contacts the box falls freely. A downward speed beyond 150 counts as at rest, so the
    // simulation is expected to disable it after 16 frames.
    body->SetLinearVelocity(Vec3(0, -151, 0));
    int steps = 0;
    // The cap of 40 frames ends the loop if the body is never disabled.
    while (box->IsSimulationEnabled() && steps < 40) {
        scene->Frame(20);
        ++steps;
    }
    EXPECT_EQ(steps, 16);
    // The disable callback must come exactly once.
    EXPECT_EQ(box->disabledCalls, 1);
}

TEST(PhysicsRigidBody, AtRestTable)
{
    OdeLibraryUse ode;
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    struct Case {
        Vec3 linear;
        Vec3 angular;
        bool enabled;
        bool atRest;
    };
    // The cases sit just either side of each threshold passed below: linear 0.79 and 0.81 around
    // 0.8, angular 4.9 and 5.1 around 5.0. Falling at 151 counts as at rest but falling at 149 or
    // rising at 151 does not. A disabled body counts as at rest whatever its speeds.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, true, true},         {{0.79f, 0, 0}, {0, 0, 0}, true, true},
        {{0.81f, 0, 0}, {0, 0, 0}, true, false},    {{0, 0, 0}, {0, 4.9f, 0}, true, true},
        {{0, 0, 0}, {0, 0, 5.1f}, true, false},     {{0, -149, 0}, {0, 0, 0}, true, false},
        {{0, -151, 0}, {0, 0, 0}, true, true},      {{0, 151, 0}, {0, 0, 0}, true, false},
        {{50, 0, 50}, {20, 0, 0}, false, true},
    };
    for (const Case& c : cases) {
        dBodySetLinearVel(body, c.linear.x, c.linear.y, c.linear.z);
        dBodySetAngularVel(body, c.angular.x, c.angular.y, c.angular.z);
        if (c.enabled)
            dBodyEnable(body);
        else
            dBodyDisable(body);
        EXPECT_EQ(PhysicsObject::IsRigidBodyAtRest(body, 0.8f, 5.0f), c.atRest) << c.linear << c.angular;
    }
    // The world is destroyed here, before the ODE library holder goes out of scope.
    dWorldDestroy(world);
}

TEST(PhysicsRigidBody, PosesRoundTripThroughTheDynamicsWorld)
{
    TestEngine engine;
    World& world = engine.MakeWorld();
    Region* home = TestSupport::AddTestRegion(world, "home", IntVec3(0, 0, 0));
    Region* far = TestSupport::AddTestRegion(world, "far", IntVec3(128, 0, -64));
    OdeLibraryUse ode;
    dWorldID dynamics = dWorldCreate();
    dBodyID body = dBodyCreate(dynamics);

    TestSupport::RandomSource random;
    for (int i = 0; i < 50; ++i) {
        const Coords frame = random.Frame(20.0f);
        double r[12];
        // The rotation is ODE's three rows of four. Index 3 is the padding of row 0, which must be
        // zero. Index 1 is element (0, 1), so each frame axis fills a column.
        PhysicsObject::ConvertToRotation(r, frame);
        EXPECT_EQ(r[3], 0.0);
        EXPECT_EQ(r[1], double(frame.yAxis.x)) << "element (0, 1) is component 0 of the y axis";
        PhysicsObject::SetBodyCoords(body, frame);
        Coords back;
        PhysicsObject::GetBodyCoords(body, back);
        EXPECT_TRUE(TestSupport::Near(back, frame, 1e-5f));

        // Bodies live relative to the origin's region; the frame comes back in its own.
        const WorldCoords placed(far, frame);
        // Worked: the far region is offset 128 in x and the origin sits at x 3 in home. The body
        // therefore lands at frame.origin.x + 128 − 3 = frame.origin.x + 125.
        PhysicsObject::SetBodyCoords(body, WorldVec3(home, Vec3(3, 0, 0)), placed);
        EXPECT_TRUE(TestSupport::Near(Vec3(static_cast<float>(dBodyGetPosition(body)[0]), 0, 0),
                                      Vec3(frame.origin.x + 125.0f, 0, 0), 1e-4f));
        WorldCoords out(far);
        // Reading back with the same origin returns the frame in the far region, not in home.
        PhysicsObject::GetBodyCoords(body, WorldVec3(home, Vec3(3, 0, 0)), out);
        EXPECT_EQ(out.GetRegion(), far);
        EXPECT_TRUE(TestSupport::Near(out.GetRegionCoords(), frame, 1e-4f));
    }
    dWorldDestroy(dynamics);
}

TEST(PhysicsRigidBody, EntitiesWithoutSizeStillGetMass)
{
    TestEngine engine;
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* none = scene.MakeBox(Coords::Translation(Vec3(20, 3, 20)));
    // One box has no proxy and the other has zero and negative size; each must still get a
    // positive, finite mass.
    none->hasProxy = false;
    PhysicsBox* flat = scene.MakeBox(Coords::Translation(Vec3(30, 3, 30)), Vec3(0.5f, 0.0f, -1.0f));
    for (PhysicsBox* box : {none, flat}) {
        ASSERT_TRUE(scene.physics->AddEntityToSimulation(box));
        auto* object = dynamic_cast<PhysicsRigidBody*>(box->GetPhysicsObject());
        ASSERT_NE(object, nullptr);
        dMass mass;
        dBodyGetMass(object->GetBody(), &mass);
        EXPECT_GT(mass.mass, 0.0);
        EXPECT_TRUE(std::isfinite(mass.mass));
    }
    // Twenty frames then check that neither pose becomes non-finite.
    for (int i = 0; i < 20; ++i)
        scene.Frame(16);
    for (PhysicsBox* box : {none, flat}) {
        EXPECT_TRUE(box->GetCoords().GetOrigin().GetRegionPosition().IsFinite());
        EXPECT_TRUE(box->GetCoords().GetYAxis().IsFinite());
    }
}

TEST(PhysicsRigidBody, TheCentreOfMassMovesTheBodyNotTheEntity)
{
    // The body sits at the entity's centre of mass; the entity comes back where it was.
    TestEngine engine;
    PhysicsScene scene(engine);
    scene.Frame(0);
    PhysicsBox* box = scene.MakeBox(Coords::Translation(Vec3(20, 10, 20)));
    // With gravity off the box stays put. Its body sits at z 20 + 2 = 22, while the entity's
    // origin stays at (20, 10, 20).
    box->centerOfMass = Vec3(0, 0, 2);
    box->SetGravityEnabled(false);
    ASSERT_TRUE(scene.physics->AddEntityToSimulation(box));
    auto* object = dynamic_cast<PhysicsRigidBody*>(box->GetPhysicsObject());
    scene.Frame(20);
    EXPECT_NEAR(dBodyGetPosition(object->GetBody())[2], 22.0, 1e-4);
    EXPECT_TRUE(TestSupport::Near(box->GetCoords().GetOrigin().GetRegionPosition(), Vec3(20, 10, 20), 1e-4f));
}

} // namespace
} // namespace GAME
