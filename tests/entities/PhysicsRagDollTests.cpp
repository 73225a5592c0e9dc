/*
 * These tests check the rag doll's static helpers: joint and axis words converted both ways, the
 * answers given when no record exists, and joint records turned into pairs of body indices, with
 * bad records logged and dropped. They also check the random skipping of breakable joints, the
 * making of each kind of physics joint between two bodies, and the body frame set between two
 * bones. RagDollJointTest initializes a PhysicsEngine and takes its dynamics world before any body
 * or joint is made. Its joint group is destroyed before its two bodies in TearDown.
 */
#include "core/system/RandomGenerator.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRagDoll.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TestEngine;

// The child bone defaults to empty, so a body made without one has no child bone to be matched by
// a joint's connection.
RigidBodyDescription Body(const std::string& name, const std::string& childBone = "")
{
    RigidBodyDescription body;
    body.name = name;
    body.childName = childBone;
    return body;
}

// The type goes through ToJointType, so an unknown word becomes JOINT_TYPE_NONE, just as it would
// from a loaded record.
JointDescription JointRecord(const std::string& a, const std::string& b, const std::string& type = "ball")
{
    JointDescription joint;
    joint.rigidBody0 = a;
    joint.rigidBody1 = b;
    joint.jointType = PhysicsRagDoll::ToJointType(type.c_str());
    return joint;
}

TEST(PhysicsRagDollTest, JointWordsConvertBothWays)
{
    // Every type and axis must survive a trip to text and back.
    for (int type = JOINT_TYPE_NONE; type <= JOINT_TYPE_UNIVERSAL; ++type)
        EXPECT_EQ(PhysicsRagDoll::ToJointType(PhysicsRagDoll::ToText(static_cast<JointType>(type))), type);
    for (int axis = JOINT_AXIS_X; axis <= JOINT_AXIS_Z; ++axis)
        EXPECT_EQ(PhysicsRagDoll::ToJointAxis(PhysicsRagDoll::ToText(static_cast<JointAxis>(axis))), axis);
    // Matching is case-sensitive: "Ball" is not "ball". A null word also gives no type.
    EXPECT_EQ(PhysicsRagDoll::ToJointType("Ball"), JOINT_TYPE_NONE);
    EXPECT_EQ(PhysicsRagDoll::ToJointType(nullptr), JOINT_TYPE_NONE);
    // Out-of-range values fall back: an unknown axis word reads as X, type 9 prints as "none" and
    // axis 3 prints as "x".
    EXPECT_EQ(PhysicsRagDoll::ToJointAxis("w"), JOINT_AXIS_X);
    EXPECT_STREQ(PhysicsRagDoll::ToText(static_cast<JointType>(9)), "none");
    EXPECT_STREQ(PhysicsRagDoll::ToText(static_cast<JointAxis>(3)), "x");
}

TEST(PhysicsRagDollTest, WithoutARecordEveryPairIsUniversalAndEveryBoneSimulated)
{
    // Equal indices and the largest unsigned index still give universal, so no pair is refused by
    // its numbers.
    for (const auto& [a, b] : {std::pair{0u, 1u}, {1u, 0u}, {3u, 3u}, {250u, 0u}, {0xFFFFFFFFu, 7u}})
        EXPECT_EQ(PhysicsRagDoll::GetJointType(a, b), JOINT_TYPE_UNIVERSAL) << a << ", " << b;
    for (const char* bone : {"Bip01 Pelvis", "", "no such bone"})
        EXPECT_TRUE(PhysicsRagDoll::ShouldSimulate(Name::Create(bone))) << bone;
}

TEST(PhysicsRagDollTest, JointRecordsResolveToBodyIndices)
{
    TestEngine engine;
    const std::vector<RigidBodyDescription> bodies = {Body("pelvis", "Bip Spine"), Body("torso", "Bip Neck"),
                                                      Body("head"), Body("torso")};
    std::vector<JointDescription> records;
    records.push_back(JointRecord("pelvis", "torso", "hinge"));
    records.back().jointAxis0 = JOINT_AXIS_Z;
    records.back().jointConnection = "Bip Spine";
    records.back().breakable = true;
    records.back().breakChance = 30.7f;
    records.push_back(JointRecord("head", "torso"));
    records.back().jointConnection = "child";
    records.push_back(JointRecord("torso", "tail"));   // no such body
    records.push_back(JointRecord("ghost", "head"));   // no such body
    records.push_back(JointRecord("torso", "torso"));  // the same body twice
    records.push_back(JointRecord("torso", "pelvis", "fixed"));
    records.back().breakChance = 250.0f;
    records.back().jointConnection = "Bip Spine";      // pelvis's child, not torso's

    // Of the six records, the three naming a missing body or the same body twice are dropped and
    // logged with the mesh's path.
    const std::vector<PhysicsRagDoll::Joint> joints = PhysicsRagDoll::ResolveJoints(bodies, records, "Meshes/doll.msh");
    ASSERT_EQ(joints.size(), 3u);

    EXPECT_EQ(joints[0].bodyA, 0u);
    EXPECT_EQ(joints[0].bodyB, 1u);
    EXPECT_EQ(joints[0].type, JOINT_TYPE_HINGE);
    EXPECT_EQ(joints[0].axis, JOINT_AXIS_Z);
    // Both "Bip Spine", pelvis's child bone, and "child" give frame 1 when the first body is
    // pelvis or head. The last record names the same bone but has torso first, and gets frame 0.
    EXPECT_EQ(joints[0].frame, 1u);
    EXPECT_TRUE(joints[0].randomSkip);
    // A breakable record turns into randomSkip, and its chance is truncated from 30.7 to 30.
    EXPECT_EQ(joints[0].chance, 30);

    // The first body of a repeated name is the one meant.
    EXPECT_EQ(joints[1].bodyA, 2u);
    EXPECT_EQ(joints[1].bodyB, 1u);
    EXPECT_EQ(joints[1].frame, 1u);
    EXPECT_FALSE(joints[1].randomSkip);

    EXPECT_EQ(joints[2].type, JOINT_TYPE_FIXED);
    EXPECT_EQ(joints[2].frame, 0u);
    // A chance of 250 is held to 100.
    EXPECT_EQ(joints[2].chance, 100);

    EXPECT_TRUE(engine.Logged("no rigid body named \"tail\""));
    EXPECT_TRUE(engine.Logged("no rigid body named \"ghost\""));
    EXPECT_TRUE(engine.Logged("joins rigid body \"torso\" to itself"));
    EXPECT_TRUE(engine.Logged("Meshes/doll.msh"));
}

TEST(PhysicsRagDollTest, RandomSkipFollowsTheChance)
{
    const struct {
        bool randomSkip;
        int chance;
        int minSkipped, maxSkipped; // of 400
    } cases[] = {
        {true, 100, 400, 400}, {true, 0, 0, 0}, {false, 100, 0, 0}, {true, 50, 120, 280}, {true, 1, 0, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.randomSkip << " chance " << c.chance);
        // A fixed seed makes the counts repeat from run to run. With chance 50, 400 tries are
        // expected to fall within 120 to 280.
        SeedRandom(77);
        PhysicsRagDoll::Joint joint;
        joint.randomSkip = c.randomSkip;
        joint.chance = c.chance;
        int skipped = 0;
        for (int i = 0; i < 400; ++i)
            skipped += PhysicsRagDoll::SkipsJoint(joint) ? 1 : 0;
        EXPECT_GE(skipped, c.minSkipped);
        EXPECT_LE(skipped, c.maxSkipped);
    }
    // Reseeding keeps this test's draws from carrying into later tests.
    SeedRandom(1);
}

// Each ODE component must lie within the tolerance of the expected one.
bool Near(const dVector3 v, const Vec3& expected, double tolerance = 1e-5)
{
    return std::fabs(v[0] - expected.x) < tolerance && std::fabs(v[1] - expected.y) < tolerance &&
           std::fabs(v[2] - expected.z) < tolerance;
}

// Two bodies in a physics engine's world, a joint group, and a frame for the joint turned away
// from the world's axes.
class RagDollJointTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.Initialize());
        world = engine.GetDynamicsWorld();
        // Every joint made in a test goes into this group and is freed with it.
        group = dJointGroupCreate(0);
        a = dBodyCreate(world);
        b = dBodyCreate(world);
        dBodySetPosition(a, 1.0, 2.0, 3.0);
        dBodySetPosition(b, 1.0, 2.0, 4.0);
        // Turning the frame 0.7 about (0, 0.6, 0.8) moves all its axes off the world's, so a joint
        // set on the wrong axis would show. The origin at z 3.5 lies midway between the bodies.
        frame = Coords::Rotation(Vec3(0.0f, 0.6f, 0.8f), 0.7f);
        frame.origin = Vec3(1.0f, 2.0f, 3.5f);
    }
    void TearDown() override
    {
        // Destroying the group destroys its joints, so none is left attached when the bodies go.
        dJointGroupDestroy(group);
        dBodyDestroy(a);
        dBodyDestroy(b);
    }

    PhysicsEngine engine;
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    dBodyID a = nullptr;
    dBodyID b = nullptr;
    Coords frame;
};

TEST_F(RagDollJointTest, EachKindIsAttachedAnchoredAndStopped)
{
    PhysicsRagDoll::Joint joint;
    joint.type = JOINT_TYPE_BALL;
    dJointID made = PhysicsRagDoll::CreateJoint(world, group, joint, a, b, frame);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dJointGetType(made), dJointTypeBall);
    EXPECT_EQ(dJointGetBody(made, 0), a);
    EXPECT_EQ(dJointGetBody(made, 1), b);
    dVector3 anchor, anchor2;
    dJointGetBallAnchor(made, anchor);
    dJointGetBallAnchor2(made, anchor2);
    // Seen from both bodies: an anchor set before attaching is kept relative to no body.
    EXPECT_TRUE(Near(anchor, frame.origin));
    EXPECT_TRUE(Near(anchor2, frame.origin));

    joint.type = JOINT_TYPE_HINGE;
    // Each axis setting makes the hinge turn about that frame axis. Both stops at 0 hold it at its
    // starting angle.
    for (int axis : {JOINT_AXIS_X, JOINT_AXIS_Y, JOINT_AXIS_Z}) {
        joint.axis = axis;
        made = PhysicsRagDoll::CreateJoint(world, group, joint, a, b, frame);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(dJointGetType(made), dJointTypeHinge);
        dJointGetHingeAnchor(made, anchor);
        dJointGetHingeAnchor2(made, anchor2);
        EXPECT_TRUE(Near(anchor, frame.origin));
        EXPECT_TRUE(Near(anchor2, frame.origin));
        dVector3 hingeAxis;
        dJointGetHingeAxis(made, hingeAxis);
        const Vec3 expected = axis == JOINT_AXIS_X ? frame.xAxis : (axis == JOINT_AXIS_Y ? frame.yAxis : frame.zAxis);
        EXPECT_TRUE(Near(hingeAxis, expected)) << "axis " << axis;
        EXPECT_EQ(dJointGetHingeParam(made, dParamLoStop), 0.0);
        EXPECT_EQ(dJointGetHingeParam(made, dParamHiStop), 0.0);
    }

    // Axis 3 names no axis: anchored and attached, but the library's default axis and no stops.
    joint.axis = 3;
    made = PhysicsRagDoll::CreateJoint(world, group, joint, a, b, frame);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dJointGetBody(made, 1), b);
    dJointGetHingeAnchor2(made, anchor2);
    EXPECT_TRUE(Near(anchor2, frame.origin));
    // These are ODE's defaults: with no axis named, the hinge keeps (1,0,0) and has no stops.
    EXPECT_EQ(dJointGetHingeParam(made, dParamLoStop), -dInfinity);
    EXPECT_EQ(dJointGetHingeParam(made, dParamHiStop), dInfinity);
    dVector3 defaultAxis;
    dJointGetHingeAxis(made, defaultAxis);
    EXPECT_TRUE(Near(defaultAxis, Vec3(1.0f, 0.0f, 0.0f)));

    joint.type = JOINT_TYPE_FIXED;
    made = PhysicsRagDoll::CreateJoint(world, group, joint, a, b, frame);
    ASSERT_NE(made, nullptr);
    // A fixed joint is made as a slider along the frame's x axis, with both stops at 0 so it
    // cannot slide.
    EXPECT_EQ(dJointGetType(made), dJointTypeSlider);
    EXPECT_EQ(dJointGetBody(made, 0), a);
    EXPECT_EQ(dJointGetBody(made, 1), b);
    dVector3 sliderAxis;
    dJointGetSliderAxis(made, sliderAxis);
    EXPECT_TRUE(Near(sliderAxis, frame.xAxis));
    EXPECT_EQ(dJointGetSliderParam(made, dParamLoStop), 0.0);
    EXPECT_EQ(dJointGetSliderParam(made, dParamHiStop), 0.0);
    // Attached before its axis was set, the slider starts at position 0.
    EXPECT_NEAR(dJointGetSliderPosition(made), 0.0, 1e-9);

    joint.type = JOINT_TYPE_UNIVERSAL;
    made = PhysicsRagDoll::CreateJoint(world, group, joint, a, b, frame);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dJointGetType(made), dJointTypeUniversal);
    dJointGetUniversalAnchor(made, anchor);
    dJointGetUniversalAnchor2(made, anchor2);
    EXPECT_TRUE(Near(anchor, frame.origin));
    EXPECT_TRUE(Near(anchor2, frame.origin));
    dVector3 axis1, axis2;
    dJointGetUniversalAxis1(made, axis1);
    dJointGetUniversalAxis2(made, axis2);
    // The universal joint's two axes are the frame's y and z, and all four of its stops are 0.
    EXPECT_TRUE(Near(axis1, frame.yAxis));
    EXPECT_TRUE(Near(axis2, frame.zAxis));
    for (int param : {dParamLoStop, dParamHiStop, dParamLoStop2, dParamHiStop2})
        EXPECT_EQ(dJointGetUniversalParam(made, param), 0.0) << "param " << param;

    // No type, an unknown type, a body joined to itself and a missing second body each give no
    // joint.
    for (JointType none : {JOINT_TYPE_NONE, static_cast<JointType>(7)}) {
        joint.type = none;
        EXPECT_EQ(PhysicsRagDoll::CreateJoint(world, group, joint, a, b, frame), nullptr);
    }
    joint.type = JOINT_TYPE_BALL;
    EXPECT_EQ(PhysicsRagDoll::CreateJoint(world, group, joint, a, a, frame), nullptr);
    EXPECT_EQ(PhysicsRagDoll::CreateJoint(world, group, joint, a, nullptr, frame), nullptr);
}

TEST(PhysicsRagDollTest, BodyFrameLiesHalfwayTurnedAsTheFirstBone)
{
    Coords first = Coords::Rotation(Vec3(0.0f, 0.0f, 1.0f), 0.5f);
    first.origin = Vec3(1.0f, 2.0f, 3.0f);
    Coords second;
    second.origin = Vec3(3.0f, 2.0f, -1.0f);
    // The origin lies midway between the bones: ((1,2,3) + (3,2,-1)) / 2 = (2,2,1). The axes
    // follow the first bone.
    Coords body = PhysicsRagDoll::GetRigidBodyCoords(first, second);
    EXPECT_FLOAT_EQ(body.origin.x, 2.0f);
    EXPECT_FLOAT_EQ(body.origin.y, 2.0f);
    EXPECT_FLOAT_EQ(body.origin.z, 1.0f);
    EXPECT_NEAR(Dot(body.xAxis, first.xAxis), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(body.zAxis, first.zAxis), 1.0f, 1e-6f);

    // A mirrored, scaled bone gives a proper rotation that keeps its x and z axes.
    Coords mirrored = first;
    // Doubling x and flipping y makes the bone scaled and mirrored. The frame must still come out
    // unit length, unmirrored, with all three axes along the unmirrored first bone's axes.
    mirrored.xAxis = mirrored.xAxis * 2.0f;
    mirrored.yAxis = -mirrored.yAxis;
    body = PhysicsRagDoll::GetRigidBodyCoords(mirrored, second);
    EXPECT_FALSE(body.IsMirrored());
    EXPECT_NEAR(body.xAxis.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(body.xAxis, first.xAxis), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(body.yAxis, first.yAxis), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(body.zAxis, first.zAxis), 1.0f, 1e-6f);
}

} // namespace
} // namespace GAME
