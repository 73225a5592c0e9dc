#include "core/collision/RigidBodyDescription.h"

#include "graphics/GraphicsEngine.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/mesh/GraphicsMesh.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/MathTestUtil.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace GAME {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The turn Rz(z) Ry(y) Rx(x): x first.
Coords Turn(const Vec3& angles)
{
    return Coords::Rotation(Vec3(0, 0, 1), angles.z) * Coords::Rotation(Vec3(0, 1, 0), angles.y) *
           Coords::Rotation(Vec3(1, 0, 0), angles.x);
}

TEST(RigidBodyDescription, RotationAnglesTakeOneFrameToTheOther)
{
    // Each case is turned from a base frame of its own, which the angles must not see.
    const Vec3 cases[] = {
        {0.0f, 0.0f, 0.0f},    {0.3f, 0.0f, 0.0f},   {0.0f, -0.7f, 0.0f}, {0.0f, 0.0f, 2.5f},
        {1.1f, -0.4f, 0.7f},   {-2.9f, 1.2f, -1.6f}, {3.0f, -1.5f, 3.0f},
    };
    TestSupport::RandomSource random(4);
    for (const Vec3& angles : cases) {
        Coords from = Coords::Rotation(random.UnitVector(), random.Uniform(-kPi, kPi));
        from.origin = random.InBox(10.0f);
        Coords to = from * Turn(angles);
        to.origin = random.InBox(10.0f); // where the frames are plays no part
        Vec3 found;
        RigidBodyDescription::GetRotationAngles(found, from, to);
        EXPECT_TRUE(TestSupport::Near(found, angles, 2e-3f)) << angles << " came back as " << found;
    }
}

TEST(RigidBodyDescription, AQuarterTurnAboutYKeepsTheTurnInTheZAngle)
{
    // Turning about x then a quarter turn about y is a turn about z after it: only the difference
    // of the x and z angles can be known, and it goes into z.
    for (const float y : {kPi / 2.0f, -kPi / 2.0f}) {
        const Coords to = Turn(Vec3(0.4f, y, 1.0f));
        Vec3 found;
        RigidBodyDescription::GetRotationAngles(found, Coords(), to);
        EXPECT_NEAR(found.x, 0.0f, 1e-6f);
        EXPECT_NEAR(found.y, y, 2e-3f);
        EXPECT_TRUE(TestSupport::Near(Turn(found).xAxis, to.xAxis, 1e-3f));
        EXPECT_TRUE(TestSupport::Near(Turn(found).yAxis, to.yAxis, 1e-3f));
        EXPECT_TRUE(TestSupport::Near(Turn(found).zAxis, to.zAxis, 1e-3f));
    }
}

TEST(RigidBodyDescription, InitSpansTheBodyBetweenItsBonesInThePose)
{
    // Three bones one unit apart along x; the pose bends the middle one a quarter turn about z,
    // so the last bone stands at (1, 1, 0) in the mesh.
    TestSupport::RunningEngine running(
        {{"Meshes/chain.msh", TestSupport::MakeChainMesh(3).Build()},
         {"Shaders/Basic.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}});
    const GraphicsMesh* mesh = running.Graphics().LoadMesh("Meshes/chain.msh");
    ASSERT_NE(mesh, nullptr);
    mesh->EnsureAvailable();
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("Bone1"), Coords::Rotation(Vec3(0, 0, 1), kPi / 2.0f));
    const Coords origin = Coords::Translation(Vec3(10, 0, 5));

    struct Case {
        const char* parent;
        const char* child;
        Vec3 parentAt;
        Vec3 childAt;
    };
    const Case cases[] = {
        {"Bone0", "Bone2", {10, 0, 5}, {11, 1, 5}},
        {"Bone1", "Bone2", {11, 0, 5}, {11, 1, 5}},
        {"Bone2", "NoSuchBone", {11, 1, 5}, {10, 0, 5}}, // a bone the mesh lacks: at its origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parent << " to " << c.child);
        RigidBodyDescription body;
        body.name = "body";
        body.parentName = c.parent;
        body.childName = c.child;
        body.extents = Vec3(3, 3, 3);
        SkeletalPose bodies;
        body.Init(origin, *mesh, pose, bodies);

        EXPECT_TRUE(TestSupport::Near(body.parentCoords.origin, c.parentAt, 1e-4f)) << body.parentCoords.origin;
        EXPECT_TRUE(TestSupport::Near(body.childCoords.origin, c.childAt, 1e-4f)) << body.childCoords.origin;
        EXPECT_NEAR(body.extents.x, 0.5f * (c.childAt - c.parentAt).Length(), 1e-4f) << "the half length";
        EXPECT_FLOAT_EQ(body.extents.y, RigidBodyDescription::kInitRadius);
        EXPECT_FLOAT_EQ(body.extents.z, RigidBodyDescription::kInitRadius);
        EXPECT_TRUE(body.collides);

        ASSERT_TRUE(bodies.ContainsBone(Name::Create("body")));
        const Coords frame = bodies.GetBoneCoords(Name::Create("body"));
        EXPECT_TRUE(TestSupport::Near(frame.origin, (c.parentAt + c.childAt) * 0.5f, 1e-4f)) << "halfway";
        EXPECT_TRUE(TestSupport::Near(frame.xAxis, body.parentCoords.xAxis, 1e-3f)) << "turned as the first bone";
        EXPECT_TRUE(TestSupport::Near(frame.yAxis, body.parentCoords.yAxis, 1e-3f));
    }
}

} // namespace
} // namespace GAME
