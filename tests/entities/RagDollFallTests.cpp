#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"
#include "entities/Actor.h"
#include "entities/CollisionData.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRagDoll.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/MeshFiles.h"
#include "support/PhysicsScene.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::ShaderFileWriter;

constexpr const char* kDoll = "records/actors/doll.dbr";
constexpr const char* kStatue = "records/actors/statue.dbr";

// A chain of five bones one unit apart along x: three bodies on the first four, the first two
// joined by a ball at the second bone, the last two by a hinge about z at the third; the fifth
// bone is carried by no body. The middle body asks for impact reports.
std::string DollText(const std::string& joints)
{
    std::string text;
    const char* names[] = {"upper", "middle", "lower"};
    for (int i = 0; i < 3; ++i)
        text += std::string("RigidBodyDescription { name \"") + names[i] + "\" parentName \"Bone" + std::to_string(i) +
                "\" childName \"Bone" + std::to_string(i + 1) + "\" collides \"true\" density \"100\"" +
                (i == 1 ? " playFallSound \"true\"" : "") + " }\n";
    return text + joints;
}

const std::string kDollJoints =
    "JointDescription { rigidBody0 \"upper\" rigidBody1 \"middle\" jointConnection \"Bone1\" jointType \"ball\" }\n"
    "JointDescription { rigidBody0 \"middle\" rigidBody1 \"lower\" jointConnection \"child\" jointType \"hinge\" "
    "jointAxis0 \"z\" }\n";

// An actor that keeps what it is told of its collisions.
class ListeningActor : public Actor {
    GAME_DECLARE_CLASS(ListeningActor)

public:
    void CollisionCallback(const CollisionData& data) override { heard.push_back(data); }

    std::vector<CollisionData> heard;
};

GAME_DEFINE_CLASS(ListeningActor, Actor)

// Where a doll lay as the engine let it go: its lowest body corner, its widest open joint, and
// whether it went at rest or at the step limit.
struct LetGo {
    bool done = false;
    bool atRest = false;
    double lowest = 0.0;
    double gap = 0.0;
};

double JointGap(const PhysicsRagDoll& doll);
double Lowest(const PhysicsRagDoll& doll);

// A rag doll that notes its LetGo as the engine lets it go.
class WatchedRagDoll : public PhysicsRagDoll {
public:
    WatchedRagDoll(Actor* actor, LetGo& letGo) : PhysicsRagDoll(actor), letGo_(letGo) {}
    void OnDisabled() override
    {
        letGo_.done = true;
        letGo_.atRest = GetRestCount() >= kRestSteps;
        letGo_.lowest = Lowest(*this);
        letGo_.gap = JointGap(*this);
    }

private:
    LetGo& letGo_;
};

// An actor that falls as a WatchedRagDoll.
class WatchedActor : public Actor {
    GAME_DECLARE_CLASS(WatchedActor)

public:
    void CreatePhysicsObject() override
    {
        if (GetPhysicsObject() == nullptr)
            SetPhysicsObject(std::make_unique<WatchedRagDoll>(this, letGo));
    }

    LetGo letGo;
};

GAME_DEFINE_CLASS(WatchedActor, Actor)

std::string MeshWithText(const std::string& text)
{
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeChainMesh(5);
    mesh.text = text;
    return mesh.Build();
}

constexpr const char* kListeningDoll = "records/actors/listeningdoll.dbr";
constexpr const char* kBigDoll = "records/actors/bigdoll.dbr";
constexpr const char* kLooseDoll = "records/actors/loosedoll.dbr";
constexpr const char* kWatchedDoll = "records/actors/watcheddoll.dbr";

std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kDoll).String("Class", {"Actor"}).String("mesh", {"Meshes/doll.msh"});
    builder.AddRecord(kBigDoll).String("Class", {"Actor"}).String("mesh", {"Meshes/doll.msh"}).Float("scale", {2.0f});
    builder.AddRecord(kLooseDoll).String("Class", {"Actor"}).String("mesh", {"Meshes/loose.msh"});
    builder.AddRecord(kListeningDoll).String("Class", {"ListeningActor"}).String("mesh", {"Meshes/doll.msh"});
    builder.AddRecord(kWatchedDoll).String("Class", {"WatchedActor"}).String("mesh", {"Meshes/doll.msh"});
    builder.AddRecord(kStatue).String("Class", {"Actor"}).String("mesh", {"Meshes/statue.msh"});
    return builder.Build();
}

// Kinetic plus potential energy of the doll's bodies, heights from the ground.
double Energy(const PhysicsRagDoll& doll)
{
    double total = 0.0;
    for (unsigned int i = 0; i < doll.GetNumBodies(); ++i) {
        dBodyID body = doll.GetBody(i);
        dMass mass;
        dBodyGetMass(body, &mass);
        const dReal* v = dBodyGetLinearVel(body);
        const dReal* w = dBodyGetAngularVel(body);
        const dReal* r = dBodyGetRotation(body);
        // The angular velocity in the body's frame, against the body's inertia.
        double local[3];
        for (int k = 0; k < 3; ++k)
            local[k] = r[0 * 4 + k] * w[0] + r[1 * 4 + k] * w[1] + r[2 * 4 + k] * w[2];
        double spin = 0.0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                spin += local[a] * mass.I[a * 4 + b] * local[b];
        total += 0.5 * mass.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 0.5 * spin +
                 mass.mass * 9.81 * dBodyGetPosition(body)[1];
    }
    return total;
}

double Distance(const dVector3 a, const dVector3 b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The largest gap between a joint's anchor as each of its two bodies carries it.
double JointGap(const PhysicsRagDoll& doll)
{
    double gap = 0.0;
    for (dJointID joint : doll.GetJoints()) {
        dVector3 a, b;
        if (dJointGetType(joint) == dJointTypeBall) {
            dJointGetBallAnchor(joint, a);
            dJointGetBallAnchor2(joint, b);
        } else {
            dJointGetHingeAnchor(joint, a);
            dJointGetHingeAnchor2(joint, b);
        }
        gap = std::max(gap, Distance(a, b));
    }
    return gap;
}

// The lowest corner of any body's box, relative to the ground at height 0.
double Lowest(const PhysicsRagDoll& doll)
{
    double lowest = 1e30;
    for (unsigned int i = 0; i < doll.GetNumBodies(); ++i) {
        const OBBox box = doll.GetBodyBox(i);
        Vec3 corners[8];
        box.GetCorners(corners);
        for (const Vec3& c : corners)
            lowest = std::min(lowest, static_cast<double>(c.y));
    }
    return lowest;
}

bool PoseIsFinite(const SkeletalPose& pose)
{
    for (int i = pose.Begin(); i != SkeletalPose::End(); i = pose.Next(i)) {
        const SkeletalPose::AffineParts& parts = pose.GetBoneParts(i);
        if (!parts.translation.IsFinite() || !std::isfinite(parts.rotation.x) || !std::isfinite(parts.rotation.y) ||
            !std::isfinite(parts.rotation.z) || !std::isfinite(parts.rotation.w))
            return false;
    }
    return true;
}

bool SamePose(const SkeletalPose& a, const SkeletalPose& b)
{
    for (int i = a.Begin(); i != SkeletalPose::End(); i = a.Next(i))
        if (!(a.GetBoneParts(i) == b.GetBone(a.GetBoneName(i))) || !b.ContainsBone(a.GetBoneName(i)))
            return false;
    return true;
}

class RagDollTest : public ::testing::Test {
protected:
    RagDollTest()
        : running({{"database.arz", Database()},
                   {"Meshes/doll.msh", MeshWithText(DollText(kDollJoints))},
                   {"Meshes/loose.msh",
                    MeshWithText(DollText("JointDescription { rigidBody0 \"upper\" rigidBody1 \"middle\" jointType \"ball\" "
                                          "breakable \"true\" breakChance \"100\" }\n"
                                          "JointDescription { rigidBody0 \"middle\" rigidBody1 \"lower\" jointType \"ball\" "
                                          "breakable \"true\" breakChance \"0\" }\n"
                                          "JointDescription { rigidBody0 \"lower\" rigidBody1 \"tail\" jointType \"ball\" }\n"))},
                   {"Meshes/statue.msh", TestSupport::MakeChainMesh(4).Build()},
                   {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}})
    {
        running.Engine().LoadDatabase("database.arz");
    }

    // A fresh scene with a flat ground at height 0, past its first frame.
    void NewScene()
    {
        EndScene();
        scene = std::make_unique<TestSupport::PhysicsScene>(running.Engine());
        scene->Frame(20);
    }

    void EndScene()
    {
        for (Actor* actor : actors) {
            if (ObjectManager::Get()->GetObjectById(actor->GetObjectId()) != actor)
                continue;
            // The doll goes while the world it lives in is still there.
            actor->DestroyPhysicsObject();
            actor->CleanupPhysicsObjects();
            if (actor->GetRegion() != nullptr)
                scene->level->RemoveEntity(actor);
            ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
        }
        actors.clear();
        scene.reset();
    }

    ~RagDollTest() override { EndScene(); }

    // An actor of the record placed at the frame, its mesh loaded, falling as a rag doll.
    Actor* Drop(const char* record, const Coords& at, bool gravity = true)
    {
        Object* object = ObjectManager::Get()->CreateObjectFromFile(record, 0, true);
        auto* actor = object != nullptr && object->IsA(Actor::classInfo) ? static_cast<Actor*>(object) : nullptr;
        EXPECT_NE(actor, nullptr);
        if (actor == nullptr)
            return nullptr;
        actors.push_back(actor);
        actor->GetMeshInstance()->GetMesh()->EnsureAvailable();
        actor->SetPhysicsType(PHYSICS_TYPE_RAG_DOLL);
        actor->SetGravityEnabled(gravity);
        scene->level->AddEntity(actor, at);
        actor->InitialUpdate();
        EXPECT_TRUE(scene->physics->AddEntityToSimulation(actor));
        return actor;
    }

    static PhysicsRagDoll* DollOf(const Actor* actor) { return dynamic_cast<PhysicsRagDoll*>(actor->GetPhysicsObject()); }

    struct Fall {
        int steps = 0;
        double maxGap = 0.0;
        double lastGap = 0.0;
        double startEnergy = 0.0;
        double maxEnergy = -1e30;
        double lowest = 1e30;
        bool finite = true;
        std::vector<SkeletalPose> poses;
    };

    // Drops the doll in a fresh scene from the frame and steps it until the engine lets it go.
    Fall DropAndWatch(const Coords& at)
    {
        NewScene();
        Fall fall;
        Actor* actor = Drop(kDoll, at);
        if (actor == nullptr || DollOf(actor) == nullptr || DollOf(actor)->GetJoints().size() != 2)
            return fall;
        fall.startEnergy = Energy(*DollOf(actor));
        for (; fall.steps < 1100; ++fall.steps) {
            scene->Frame(20);
            const PhysicsRagDoll* doll = DollOf(actor);
            if (doll == nullptr)
                break;
            fall.maxGap = std::max(fall.maxGap, JointGap(*doll));
            fall.maxEnergy = std::max(fall.maxEnergy, Energy(*doll));
            fall.lowest = std::min(fall.lowest, Lowest(*doll));
            const SkeletalPose& pose = actor->GetMeshInstance()->GetSkeletalPose();
            fall.finite = fall.finite && PoseIsFinite(pose);
            fall.poses.push_back(pose);
            fall.lastGap = JointGap(*doll);
        }
        EndScene();
        return fall;
    }

    TestSupport::RunningEngine running;
    std::unique_ptr<TestSupport::PhysicsScene> scene;
    std::vector<Actor*> actors;
};

TEST_F(RagDollTest, ADollDroppedLevelStaysJoinedAndComesToRestTheSameWayTwice)
{
    // Level, 1.5 units up, turned about the vertical.
    const Coords at = Coords::Rotation(Vec3(0.0f, 1.0f, 0.0f), 0.4f) * Coords::Translation(Vec3(30.0f, 1.5f, 30.0f));
    const Fall first = DropAndWatch(at);
    ASSERT_GT(first.poses.size(), 10u);
    // Let go at rest (16 quiet steps) well before the 1000-step limit.
    EXPECT_LT(first.steps, 400);
    EXPECT_LE(first.maxGap, 0.01);
    EXPECT_TRUE(first.finite);
    EXPECT_GE(first.lowest, -PhysicsRagDoll::kMaxJointDepth);
    EXPECT_LE(first.maxEnergy, first.startEnergy * 1.01);

    const Fall second = DropAndWatch(at);
    ASSERT_EQ(second.poses.size(), first.poses.size());
    for (std::size_t i = 0; i < first.poses.size(); ++i)
        ASSERT_TRUE(SamePose(first.poses[i], second.poses[i])) << "step " << i;
}

TEST_F(RagDollTest, ADollDroppedOnItsEndSwingsDownAndStaysJoined)
{
    // Tilted, so that one end lands first and the rest swings down about the joints. The impact
    // opens a joint by a few centimetres within a step (the solver works on velocities); a joint
    // that held nothing would open by the length of a body.
    Coords at = Coords::Rotation(Vec3(0.3f, 0.0f, 0.954f), 0.7f);
    at.origin = Vec3(30.0f, 2.5f, 30.0f);
    const Fall fall = DropAndWatch(at);
    ASSERT_GT(fall.poses.size(), 10u);
    EXPECT_LT(fall.steps, 400);
    EXPECT_LT(fall.maxGap, 0.1);
    EXPECT_LE(fall.lastGap, 0.02);
    EXPECT_TRUE(fall.finite);
    EXPECT_GE(fall.lowest, -PhysicsRagDoll::kMaxJointDepth);
    EXPECT_LE(fall.maxEnergy, fall.startEnergy * 1.01);
}

TEST_F(RagDollTest, AThousandRandomDropsLandWhole)
{
    // Dolls dropped from 4 to 6 units at random turns, a hundred at a time on a flat ground (dolls
    // do not touch each other). As each is let go, no body lies deeper in the ground than a
    // contact may reach, and no joint stands open.
    RandomGenerator random(4242);
    const auto uniform = [&random](float low, float high) {
        return low + (high - low) * static_cast<float>(random.Next()) / 32767.0f;
    };
    int deep = 0;
    int open = 0;
    int atLimit = 0;
    double deepest = 0.0;
    double widest = 0.0;
    for (int round = 0; round < 10; ++round) {
        NewScene();
        std::vector<WatchedActor*> dolls;
        for (int i = 0; i < 100; ++i) {
            const Vec3 axis(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            Coords at = Coords::Rotation(axis.LengthSquared() > 1e-4f ? axis.Unit() : Vec3(0, 1, 0), uniform(0, 6.2832f));
            at.origin = Vec3(4.0f + 6.0f * float(i % 10), uniform(4, 6), 4.0f + 6.0f * float(i / 10));
            auto* doll = static_cast<WatchedActor*>(Drop(kWatchedDoll, at));
            ASSERT_NE(doll, nullptr);
            dolls.push_back(doll);
        }
        for (int frame = 0; frame < 1100; ++frame) {
            if (std::all_of(dolls.begin(), dolls.end(), [](const WatchedActor* d) { return d->letGo.done; }))
                break;
            scene->Frame(20);
        }
        for (const WatchedActor* doll : dolls) {
            ASSERT_TRUE(doll->letGo.done);
            deep += doll->letGo.lowest < -PhysicsRagDoll::kMaxJointDepth;
            open += doll->letGo.gap > 0.02;
            atLimit += !doll->letGo.atRest;
            deepest = std::min(deepest, doll->letGo.lowest);
            widest = std::max(widest, doll->letGo.gap);
        }
    }
    EXPECT_EQ(deep, 0) << "deepest corner " << deepest;
    EXPECT_EQ(open, 0) << "widest joint " << widest;
    EXPECT_EQ(atLimit, 0) << "let go at the step limit, not at rest";
    std::printf("1000 drops: %d deeper than the contact depth (deepest %.3f), %d joints open (widest %.4f), %d at the "
                "step limit\n",
                deep, deepest, open, widest, atLimit);
}

TEST_F(RagDollTest, TheDollTakesThePoseAndGivesItBackUntouched)
{
    NewScene();
    // Scaled by 2, turned, out of reach of the ground and without gravity: nothing moves.
    const Coords at = Coords::Rotation(Vec3(0.0f, 1.0f, 0.0f), 0.9f) * Coords::Translation(Vec3(20.0f, 10.0f, 20.0f));
    Actor* actor = Drop(kBigDoll, at, false);
    ASSERT_NE(actor, nullptr);
    const GraphicsMesh* mesh = actor->GetMeshInstance()->GetMesh();
    const SkeletalPose before = actor->GetMeshInstance()->GetSkeletalPose();
    PhysicsRagDoll* doll = DollOf(actor);
    ASSERT_NE(doll, nullptr);
    ASSERT_EQ(doll->GetNumBodies(), 3u);

    // The middle body lies halfway between its bones (1 and 2 units along the chain, scaled).
    const Vec3 middle = doll->GetRigidBodyPosition(1).GetRegionPosition();
    const Vec3 expected = at.TransformPoint(Vec3(3.0f, 0.0f, 0.0f));
    EXPECT_NEAR((middle - expected).Length(), 0.0f, 1e-4f);

    std::vector<Vec3> placed;
    for (unsigned int i = 0; i < doll->GetNumBodies(); ++i)
        placed.push_back(doll->GetRigidBodyPosition(i).GetRegionPosition());

    // A frame, then a frame about another origin (the view moved): the bodies stay where they are
    // in the region and the skeleton, the bone no body carries included, comes back as it was.
    scene->Frame(20);
    scene->clock->Advance(20);
    scene->physics->Update(WorldVec3(scene->region, Vec3(17.0f, 3.0f, -5.0f)));
    ASSERT_EQ(DollOf(actor), doll);
    for (unsigned int i = 0; i < doll->GetNumBodies(); ++i)
        EXPECT_NEAR((doll->GetRigidBodyPosition(i).GetRegionPosition() - placed[i]).Length(), 0.0f, 1e-4f) << i;
    const SkeletalPose& after = actor->GetMeshInstance()->GetSkeletalPose();
    ASSERT_EQ(mesh->GetNumBones(), 5u);
    for (unsigned int i = 0; i < mesh->GetNumBones(); ++i) {
        const Coords a = mesh->GetAbsCoords(before, static_cast<int>(i));
        const Coords b = mesh->GetAbsCoords(after, static_cast<int>(i));
        EXPECT_NEAR((a.origin - b.origin).Length(), 0.0f, 1e-4f) << i;
        EXPECT_NEAR(Dot(a.xAxis, b.xAxis), 1.0f, 1e-4f) << i;
        EXPECT_NEAR(Dot(a.yAxis, b.yAxis), 1.0f, 1e-4f) << i;
    }
}

TEST_F(RagDollTest, OnlyTheFirstImpactOfABodyThatAsksIsReported)
{
    NewScene();
    auto* actor = static_cast<ListeningActor*>(Drop(kListeningDoll, Coords::Translation(Vec3(30.0f, 1.0f, 30.0f))));
    ASSERT_NE(actor, nullptr);
    for (int frame = 0; frame < 200 && actor->GetPhysicsObject() != nullptr; ++frame)
        scene->Frame(20);
    ASSERT_FALSE(actor->heard.empty());
    int reported = 0;
    for (const CollisionData& data : actor->heard) {
        EXPECT_EQ(data.other, nullptr);
        EXPECT_GT(data.normal.y, 0.9f);
        reported += data.touched ? 1 : 0;
    }
    // Every body touched the ground, each step it lay there; one report in all.
    EXPECT_GT(actor->heard.size(), 3u);
    EXPECT_EQ(reported, 1);
}

TEST_F(RagDollTest, JointRecordsMakeTheJointsTheySay)
{
    NewScene();
    // Chance 100 with the random skip: never made; chance 0: always; a body of no name: skipped.
    for (int run = 0; run < 5; ++run) {
        Actor* actor = Drop(kLooseDoll, Coords::Translation(Vec3(10.0f + 5.0f * run, 10.0f, 10.0f)), false);
        ASSERT_NE(actor, nullptr);
        const PhysicsRagDoll* doll = DollOf(actor);
        ASSERT_NE(doll, nullptr);
        ASSERT_EQ(doll->GetJoints().size(), 1u);
        EXPECT_EQ(dJointGetBody(doll->GetJoints()[0], 0), doll->GetBody(1));
        EXPECT_EQ(dJointGetBody(doll->GetJoints()[0], 1), doll->GetBody(2));
    }
    EXPECT_TRUE(running.Engine().Logged("no rigid body named \"tail\""));
}

TEST_F(RagDollTest, AMeshWithoutRigidBodiesGivesADollAtRestAtOnce)
{
    NewScene();
    Actor* actor = Drop(kStatue, Coords::Translation(Vec3(10.0f, 5.0f, 10.0f)));
    ASSERT_NE(actor, nullptr);
    const PhysicsRagDoll* doll = DollOf(actor);
    ASSERT_NE(doll, nullptr);
    EXPECT_EQ(doll->GetNumBodies(), 0u);
    EXPECT_TRUE(doll->IsAtRest());
    int frames = 0;
    while (actor->GetPhysicsObject() != nullptr && frames < 40) {
        scene->Frame(20);
        ++frames;
    }
    EXPECT_EQ(actor->GetPhysicsObject(), nullptr);
    EXPECT_LE(frames, 18);
}

} // namespace
} // namespace GAME
