// Rigid bodies resting on rigid bodies, through the engine and, for reference, in the same scene
// written directly against the dynamics library with the engine's solver settings.
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "world/regions/Region.h"

#include "support/BareOdeScene.h"
#include "support/PhysicsPile.h"
#include "support/PhysicsScene.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BareOdeScene;
using TestSupport::BoxOverlaps;
using TestSupport::PhysicsBox;
using TestSupport::PhysicsScene;
using TestSupport::ScriptedGround;
using TestSupport::TestEngine;

constexpr Vec3 kHalf = TestSupport::kPileBoxHalfExtents;
constexpr float kContactDepth = PhysicsRigidBody::kMaxJointDepth;
// Ten seconds of 20 ms frames: one step each.
constexpr int kFrames = 500;

std::vector<Coords> PosesOf(const std::vector<PhysicsBox*>& boxes)
{
    std::vector<Coords> poses;
    for (const PhysicsBox* box : boxes)
        poses.push_back(box->GetCoords().GetRegionCoords());
    return poses;
}

std::vector<Coords> PosesOf(const BareOdeScene& scene)
{
    std::vector<Coords> poses;
    for (std::size_t i = 0; i < scene.GetNumBoxes(); ++i)
        poses.push_back(scene.GetCoords(i));
    return poses;
}

float Highest(const std::vector<Coords>& poses)
{
    float highest = -1e30f;
    for (const Coords& pose : poses)
        highest = std::max(highest, pose.origin.y);
    return highest;
}

TEST(PhysicsStackingTest, StacksStandWhicheverBoxWasMadeFirst)
{
    // Boxes a millimetre apart on flat ground at height 0, made from the bottom up (the lower box
    // has the lower object id) or from the top down. The solver's constraint force mixing lets a
    // tall stack settle into itself a little: where the reference sinks more than 0.05, the
    // engine's stack may sink as far.
    struct Case {
        int boxes;
        bool bottomUp;
    };
    const Case cases[] = {{2, true}, {2, false}, {10, true}, {10, false}};
    const auto placed = [](int level) { return Coords::Translation(Vec3(32.0f, 0.501f + 1.001f * float(level), 32.0f)); };

    TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boxes << " boxes made " << (c.bottomUp ? "bottom up" : "top down"));
        const float top = float(c.boxes) - 0.5f;

        BareOdeScene bare;
        bare.AddGroundPlane();
        for (int level = 0; level < c.boxes; ++level)
            bare.AddBox(placed(level), kHalf);
        for (int step = 0; step < kFrames; ++step)
            bare.Step();
        const float reference = Highest(PosesOf(bare));

        PhysicsScene scene(engine);
        scene.Frame(0);
        std::vector<PhysicsBox*> stack(static_cast<std::size_t>(c.boxes));
        for (int i = 0; i < c.boxes; ++i) {
            const int level = c.bottomUp ? i : c.boxes - 1 - i;
            stack[static_cast<std::size_t>(level)] = scene.AddBox(placed(level), kHalf);
        }
        for (int frame = 0; frame < kFrames; ++frame)
            scene.Frame(20);
        const std::vector<Coords> poses = PosesOf(stack);
        const float highest = Highest(poses);
        std::printf("%d boxes made %s: top %.4f, the reference %.4f\n", c.boxes, c.bottomUp ? "bottom up" : "top down",
                    highest, reference);
        if (std::fabs(reference - top) <= 0.05f) {
            EXPECT_NEAR(highest, top, 0.05f) << "the reference stands";
        }
        EXPECT_GE(highest, std::min(reference, top) - 0.05f);
        EXPECT_LE(highest, top + 0.01f);
        EXPECT_EQ(BoxOverlaps(poses, kHalf, kContactDepth).atLeastLimit, 0);
        EXPECT_EQ(scene.physics->GetNumEntities(), 0) << "all came to rest";
    }
}

// How deep the boxes reach into the mesh: the deepest, and how many reach a contact's depth.
// A box below the mesh's lowest point has fallen through.
std::pair<float, int> IntoTheMesh(const PhysicsMesh& mesh, const std::vector<Coords>& poses)
{
    float deepest = 0.0f;
    int deep = 0;
    for (const Coords& pose : poses) {
        OBBox box;
        box.coords = pose;
        box.extents = kHalf;
        CollisionContact contacts[64];
        const int found = mesh.FindCollisions(box, contacts, 64, PHYSICS_SURFACE_OTHER);
        const ABBox& bounds = mesh.GetBoundingBox();
        float depth = pose.origin.y < bounds.center.y - bounds.extents.y ? 1e3f : 0.0f;
        for (int i = 0; i < found; ++i)
            depth = std::max(depth, contacts[i].depth);
        deepest = std::max(deepest, depth);
        deep += depth >= kContactDepth ? 1 : 0;
    }
    return {deepest, deep};
}

TEST(PhysicsStackingTest, APileOnACollisionMeshSettlesWithoutSinkingIntoItself)
{
    const TestSupport::CollisionMeshData data = TestSupport::MakePileMesh();
    ASSERT_EQ(data.faces.size(), 3200u);
    const std::vector<Coords> drop = TestSupport::MakePileDrop();

    BareOdeScene bare;
    bare.AddMesh(data);
    for (const Coords& at : drop)
        bare.AddBox(at, kHalf);
    for (int step = 0; step < kFrames; ++step)
        bare.Step();
    const BoxOverlaps reference(PosesOf(bare), kHalf, kContactDepth);

    TestEngine engine;
    // Only the mesh holds the boxes: the ground answers nothing.
    PhysicsScene scene(engine, [](Region* region) { return std::make_unique<ScriptedGround>(region); });
    const TestSupport::MeshGround* ground = scene.AddMeshGround(data);
    scene.Frame(0);
    for (const Coords& at : drop)
        scene.AddBox(at, kHalf);
    for (int frame = 0; frame < kFrames; ++frame)
        scene.Frame(20);
    const std::vector<Coords> poses = PosesOf(scene.boxes);
    const BoxOverlaps overlaps(poses, kHalf, kContactDepth);
    const auto [intoMesh, deepInMesh] = IntoTheMesh(*ground->GetPhysicsMesh(), poses);
    std::printf("pile: deepest overlap %.4f (the reference %.4f), %d pairs as deep as a contact (the reference %d); "
                "deepest into the mesh %.4f\n",
                overlaps.deepest, reference.deepest, overlaps.atLeastLimit, reference.atLeastLimit, intoMesh);

    EXPECT_EQ(reference.atLeastLimit, 0) << "the reference";
    EXPECT_EQ(overlaps.atLeastLimit, 0);
    EXPECT_EQ(deepInMesh, 0);
    EXPECT_EQ(scene.physics->GetNumEntities(), 0) << "all came to rest";
}

} // namespace
} // namespace GAME
