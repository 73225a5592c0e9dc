// Rigid bodies resting on rigid bodies, through the engine and, for reference, in the same scene
// written directly against the dynamics library with the engine's solver settings.
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRestList.h"
#include "entities/PhysicsRigidBody.h"
#include "graphics/ConvexGeometry.h"
#include "graphics/DirtyRect.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/Terrain.h"
#include "terrain/grid/GridRegion.h"
#include "world/GroundEdits.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/BareOdeScene.h"
#include "support/GridPieces.h"
#include "support/MathTestUtil.h"
#include "support/PhysicsPile.h"
#include "support/PhysicsScene.h"
#include "support/RunningEngine.h"
#include "support/TerrainBrush.h"
#include "support/TestEngine.h"
#include "support/Watchdog.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BareOdeScene;
using TestSupport::BoxOverlaps;
using TestSupport::LowestPoint;
using TestSupport::MeshGround;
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


// Ten unit boxes stacked 1.001 apart, each shifted at random on x and z by up to the offset, on
// flat ground: the terrain's height field or a collision mesh. The same stack left to the bare
// library under the same rest rule is where the engine's boxes should end, unless they fell.
enum class StackGround { Terrain, CollisionMesh };

struct StackRun {
    StackGround ground;
    float offset;
    bool bottomUp;
    unsigned seed;
};

std::ostream& operator<<(std::ostream& out, const StackRun& run)
{
    return out << (run.ground == StackGround::Terrain ? "terrain" : "collision mesh") << ", offset "
               << run.offset << ", " << (run.bottomUp ? "bottom up" : "top down") << ", seed " << run.seed;
}

constexpr int kStackBoxes = 10;

// The stack's boxes from the bottom up.
std::vector<Coords> StackPlacement(float offset, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> shift(-offset, offset);
    std::vector<Coords> placed;
    for (int level = 0; level < kStackBoxes; ++level) {
        const float dx = offset > 0.0f ? shift(random) : 0.0f;
        const float dz = offset > 0.0f ? shift(random) : 0.0f;
        placed.push_back(Coords::Translation(Vec3(32.0f + dx, 0.501f + 1.001f * float(level), 32.0f + dz)));
    }
    return placed;
}

TestSupport::CollisionMeshData FlatMesh()
{
    TestSupport::CollisionMeshData mesh =
        TestSupport::CollisionMeshData::HeightGrid(40, 1.0f, Vec3(12.0f, 0.0f, 12.0f), [](float, float) {
            return 0.0f;
        });
    mesh.BuildTree(8);
    return mesh;
}

constexpr float kOnTheGround = 0.02f;

// Whether the box lies on flat ground at the height or on a box whose centre is lower: boxes a
// little larger than they are must meet.
bool HasSomethingUnder(const std::vector<Coords>& poses, std::size_t box, float ground = 0.0f)
{
    if (LowestPoint(poses[box], kHalf) <= ground + kOnTheGround)
        return true;
    OBBox grown;
    grown.coords = poses[box];
    grown.extents = kHalf + Vec3(kOnTheGround, kOnTheGround, kOnTheGround);
    for (std::size_t other = 0; other < poses.size(); ++other) {
        if (other == box || poses[other].origin.y > poses[box].origin.y - 0.25f)
            continue;
        OBBox under;
        under.coords = poses[other];
        under.extents = kHalf;
        CollisionContact contacts[8];
        if (FindOBBoxCollisions(grown, under, contacts, 8) > 0)
            return true;
    }
    return false;
}

// Where the bare library leaves the stack, bottom up.
std::vector<Coords> BareStack(const StackRun& run, const TestSupport::CollisionMeshData& mesh)
{
    const std::vector<Coords> placed = StackPlacement(run.offset, run.seed);
    BareOdeScene bare;
    if (run.ground == StackGround::Terrain)
        bare.AddGroundPlane();
    else
        bare.AddMesh(mesh);
    for (int i = 0; i < kStackBoxes; ++i)
        bare.AddBox(placed[std::size_t(run.bottomUp ? i : kStackBoxes - 1 - i)], kHalf);
    for (int step = 0; step < kFrames; ++step)
        bare.Step();
    std::vector<Coords> poses = PosesOf(bare);
    if (!run.bottomUp)
        std::reverse(poses.begin(), poses.end());
    return poses;
}

// Where the engine leaves the stack, bottom up, and how many boxes are still simulated.
std::pair<std::vector<Coords>, int> EngineStack(TestEngine& engine, const StackRun& run,
                                                const TestSupport::CollisionMeshData& mesh)
{
    const std::vector<Coords> placed = StackPlacement(run.offset, run.seed);
    std::unique_ptr<PhysicsScene> scene;
    if (run.ground == StackGround::Terrain) {
        scene = std::make_unique<PhysicsScene>(engine);
    } else {
        scene = std::make_unique<PhysicsScene>(engine, [](Region* region) {
            return std::make_unique<ScriptedGround>(region);
        });
        scene->AddMeshGround(mesh);
    }
    scene->Frame(0);
    std::vector<PhysicsBox*> stack(kStackBoxes);
    for (int i = 0; i < kStackBoxes; ++i) {
        const int level = run.bottomUp ? i : kStackBoxes - 1 - i;
        stack[std::size_t(level)] = scene->AddBox(placed[std::size_t(level)], kHalf);
    }
    for (int frame = 0; frame < kFrames; ++frame)
        scene->Frame(20);
    return {PosesOf(stack), scene->physics->GetNumEntities()};
}

// Whether the box is at the same level of the stack as `level`, over the same place: within
// half a box both ways.
bool AtLevel(const Coords& pose, const Coords& level)
{
    const Vec3 off = pose.origin - level.origin;
    return std::hypot(off.x, off.z) < 0.5f && std::fabs(off.y) < 0.5f;
}

// Whether every box stands at the level it was placed at.
bool Stands(const std::vector<Coords>& poses, const std::vector<Coords>& placed)
{
    for (std::size_t box = 0; box < poses.size(); ++box) {
        if (!AtLevel(poses[box], placed[box]))
            return false;
    }
    return true;
}

TEST(PhysicsStackingTest, OffsetStacksEndWhereTheBareLibraryLeavesThemOrFallen)
{
    // Built top down, the upper boxes have the lower object ids. A box that comes to rest leaves
    // the simulation; it must come back when a box in the simulation touches it or what it stands
    // on moves, and it must not leave while nothing holds it from below, or it stays in the air
    // once the boxes under it slide away.
    //
    // Where the reference stands, each box must stand where the reference leaves it or have
    // fallen out of the stack: below its level, or down on the ground (the bottom box too, when
    // the falling boxes knocked it away). "Where" is the reference box's level of the stack over
    // the same place, within half a box: the engine's own box contacts let a stack settle less
    // deep than the library's collision (by up to 0.3 at the top box), and the two solvers let a
    // tall stack lean differently (by up to 0.45).
    const TestSupport::CollisionMeshData mesh = FlatMesh();
    const float offsets[] = {0.0f, 0.005f, 0.02f, 0.05f};
    std::vector<StackRun> runs;
    for (const StackGround ground : {StackGround::Terrain, StackGround::CollisionMesh})
        for (const float offset : offsets)
            for (const bool bottomUp : {false, true})
                for (unsigned seed = 1; seed <= 4; ++seed)
                    runs.push_back({ground, offset, bottomUp, seed});

    TestEngine engine;
    for (const StackRun& run : runs) {
        SCOPED_TRACE(testing::Message() << run);
        const std::vector<Coords> placed = StackPlacement(run.offset, run.seed);
        const std::vector<Coords> reference = BareStack(run, mesh);
        const auto [poses, simulated] = EngineStack(engine, run, mesh);
        const bool referenceStands = Stands(reference, placed);
        int floating = 0;
        for (std::size_t box = 0; box < poses.size(); ++box) {
            const Vec3& at = poses[box].origin;
            const bool supported = HasSomethingUnder(poses, box);
            floating += supported ? 0 : 1;
            EXPECT_TRUE(supported) << "box " << box << " at " << at << " has nothing under it";
            if (!referenceStands)
                continue;
            const bool fell = at.y < reference[box].origin.y - 0.5f || LowestPoint(poses[box], kHalf) <= kOnTheGround;
            EXPECT_TRUE(AtLevel(poses[box], reference[box]) || fell)
                << "box " << box << " at " << at << ", the reference at " << reference[box].origin;
        }
        EXPECT_EQ(simulated, 0) << "all came to rest";
        std::printf("%-14s offset %.3f %-9s seed %u: %s, the reference %s%s\n",
                    run.ground == StackGround::Terrain ? "terrain" : "collision mesh", run.offset,
                    run.bottomUp ? "bottom up" : "top down", run.seed, Stands(poses, placed) ? "stands" : "fell",
                    referenceStands ? "stands" : "fell", floating > 0 ? ", boxes over nothing" : "");
    }
}

// Sets every sample of the 64 x 64 terrain to `height` in one edit and rebuilds it; false when a
// sample cannot be set.
bool SetTheWholeTerrain(Terrain& terrain, float height)
{
    for (unsigned int z = 0; z <= 64; ++z)
        for (unsigned int x = 0; x <= 64; ++x)
            if (!terrain.SetBaseHeight(x, z, height))
                return false;
    terrain.AddDirtyRect(DirtyRect(0, 0, 65, 65));
    terrain.Update(nullptr, 0, 0);
    return true;
}

// Runs frames of 20 ms until no box is simulated, at most `frames`; false when some still is.
bool SettleAll(PhysicsScene& scene, int frames = kFrames)
{
    for (int frame = 0; frame < frames; ++frame) {
        scene.Frame(20);
        if (scene.physics->GetNumEntities() == 0)
            return true;
    }
    return false;
}

TEST(PhysicsStackingTest, AMovingBoxPutsABoxAtRestBackAndPushesIt)
{
    // A box that has left the simulation at rest: one slid into, one hit on the edge by a box
    // dropped onto it where it sticks out over the box under it.
    struct Case {
        const char* name;
        Vec3 restingAt;   // on the one under it (none when at 0.5, on the ground)
        Vec3 movingAt;    // the moving box
        Vec3 velocity;    // of the moving box
        bool gravity;     // on the moving box
    };
    const Case cases[] = {
        {"slid into", Vec3(32.0f, 0.5f, 32.0f), Vec3(29.0f, 0.6f, 32.0f), Vec3(4.0f, 0.0f, 0.0f), false},
        {"dropped on its end", Vec3(32.45f, 1.5f, 32.0f), Vec3(32.85f, 3.0f, 32.0f), Vec3(0.0f, -1.0f, 0.0f), true},
    };
    TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene(engine);
        scene.Frame(0);
        PhysicsBox* under =
            c.restingAt.y > 1.0f ? scene.AddBox(Coords::Translation(Vec3(32.0f, 0.5f, 32.0f)), kHalf) : nullptr;
        PhysicsBox* resting = scene.AddBox(Coords::Translation(c.restingAt), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_GE(scene.physics->GetNumResting(), 1);
        const Coords before = resting->GetCoords().GetRegionCoords();

        PhysicsBox* moving = scene.MakeBox(Coords::Translation(c.movingAt), kHalf);
        moving->SetGravityEnabled(c.gravity);
        scene.physics->SetEntityLinearVelocity(moving, c.velocity);
        ASSERT_TRUE(SettleAll(scene));
        const Coords after = resting->GetCoords().GetRegionCoords();
        if (under == nullptr)
            EXPECT_GT(after.origin.x - before.origin.x, 0.05f) << "the box at rest was pushed";
        else
            EXPECT_LT(after.origin.y, 1.0f) << "the box at rest tipped off the one under it";
        std::vector<Coords> poses = PosesOf(scene.boxes);
        for (std::size_t box = 0; box < poses.size(); ++box)
            EXPECT_TRUE(HasSomethingUnder(poses, box)) << "box " << box << " at " << poses[box].origin;
    }
}

TEST(PhysicsStackingTest, ABoxAtRestComesBackWhenWhatItRestsOnMovesOrGoes)
{
    // Three boxes stacked, all at rest and out of the simulation; then the bottom one is moved
    // out from under the others, or taken out of the world.
    enum class Disturbance { Moved, Removed, RemovedAfterTheTopWasTakenOut };
    TestEngine engine;
    for (const Disturbance disturbance :
         {Disturbance::Moved, Disturbance::Removed, Disturbance::RemovedAfterTheTopWasTakenOut}) {
        SCOPED_TRACE(int(disturbance));
        PhysicsScene scene(engine);
        scene.Frame(0);
        PhysicsBox* stack[3];
        for (int level = 0; level < 3; ++level)
            stack[level] = scene.AddBox(Coords::Translation(Vec3(32.0f, 0.501f + 1.001f * float(level), 32.0f)), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_EQ(scene.physics->GetNumResting(), 3);
        const float topBefore = stack[2]->GetCoords().GetRegionCoords().origin.y;

        if (disturbance == Disturbance::Moved) {
            const Coords away = Coords::Translation(Vec3(36.0f, 0.5f, 32.0f));
            World::Of(scene.region)->SetCoords(stack[0], WorldCoords(scene.region, away));
        } else {
            if (disturbance == Disturbance::RemovedAfterTheTopWasTakenOut)
                scene.physics->RemoveEntityFromSimulation(stack[2]);
            scene.level->RemoveEntity(stack[0]);
        }
        for (int frame = 0; frame < kFrames; ++frame)
            scene.Frame(20);
        const float top = stack[2]->GetCoords().GetRegionCoords().origin.y;
        const float middle = stack[1]->GetCoords().GetRegionCoords().origin.y;
        if (disturbance == Disturbance::RemovedAfterTheTopWasTakenOut) {
            // Taken out, the top box no longer comes back: it stays where it was.
            EXPECT_FLOAT_EQ(top, topBefore);
            EXPECT_LT(LowestPoint(stack[1]->GetCoords().GetRegionCoords(), kHalf), kOnTheGround);
            continue;
        }
        std::vector<Coords> poses = {stack[1]->GetCoords().GetRegionCoords(), stack[2]->GetCoords().GetRegionCoords()};
        if (disturbance == Disturbance::Moved)
            poses.push_back(stack[0]->GetCoords().GetRegionCoords());
        for (std::size_t box = 0; box < poses.size(); ++box)
            EXPECT_TRUE(HasSomethingUnder(poses, box)) << "box " << box << " at " << poses[box].origin;
        EXPECT_LT(std::min(top, middle), 0.6f) << "a box fell to the ground";
        EXPECT_EQ(scene.physics->GetNumEntities(), 0) << "all came to rest again";
    }
}

TEST(PhysicsStackingTest, ABoxAtRestStaysOutWhileWhatItRestsOnMovesLessThanTheTolerance)
{
    // A box at rest on a platform, a flat collision mesh that is the only ground; the platform
    // is nudged by half the tolerance, then by as much again and more.
    TestEngine engine;
    PhysicsScene scene(engine, [](Region* region) { return std::make_unique<ScriptedGround>(region); });
    MeshGround* platform = scene.AddMeshGround(FlatMesh());
    scene.Frame(0);
    const PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(32.0f, 0.501f, 32.0f)), kHalf);
    ASSERT_TRUE(SettleAll(scene));
    ASSERT_EQ(scene.physics->GetNumResting(), 1);
    const auto nudge = [&](float dx) {
        Coords at = platform->GetCoords().GetRegionCoords();
        at.origin.x += dx;
        World::Of(scene.region)->SetCoords(platform, WorldCoords(scene.region, at));
        scene.Frame(20);
    };
    nudge(0.5f * PhysicsRestList::kMoveTolerance);
    EXPECT_EQ(scene.physics->GetNumEntities(), 0) << "nothing came back";
    EXPECT_EQ(box->disabledCalls, 1);
    nudge(PhysicsRestList::kMoveTolerance);
    EXPECT_EQ(scene.physics->GetNumEntities(), 1) << "moved by more than the tolerance in all, the platform woke the box";
}

// How far a box at rest may reach into the ground or another box, or stand above the ground.
constexpr float kRestingGap = 0.02f;

TEST(PhysicsStackingTest, ABoxAtRestThatTheGameMovesComesBackAndRestsOnTheGround)
{
    // Three unit boxes at rest on flat terrain: the one the game moves, a neighbour 0.2 beside it
    // and one far away. A box placed fresh where the game puts the first one would fall, or be
    // pushed out of the ground or out of the neighbour, or simply rest; so must the moved one,
    // however little it was moved. Only what the move touches comes back: the far box never does,
    // the neighbour only when the box is moved into it.
    struct Case {
        const char* name;
        Vec3 by; // from where the box came to rest
        bool intoTheNeighbour;
    };
    const Case cases[] = {
        {"up into the air", Vec3(0.0f, 2.0f, 0.0f), false},
        {"into the ground", Vec3(0.0f, -0.15f, 0.0f), false},
        {"a millimetre aside", Vec3(-0.001f, 0.0f, 0.0f), false},
        {"into the neighbour", Vec3(0.35f, 0.0f, 0.0f), true},
    };
    TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene(engine);
        scene.Frame(0);
        PhysicsBox* moved = scene.AddBox(Coords::Translation(Vec3(32.0f, 0.501f, 32.0f)), kHalf);
        const PhysicsBox* neighbour = scene.AddBox(Coords::Translation(Vec3(33.2f, 0.501f, 32.0f)), kHalf);
        const PhysicsBox* far = scene.AddBox(Coords::Translation(Vec3(12.0f, 0.501f, 12.0f)), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_EQ(scene.physics->GetNumResting(), 3);
        const Coords farAt = far->GetCoords().GetRegionCoords();

        Coords to = moved->GetCoords().GetRegionCoords();
        to.origin += c.by;
        World::Of(scene.region)->SetCoords(moved, WorldCoords(scene.region, to));
        ASSERT_TRUE(SettleAll(scene)) << "all came to rest again";

        EXPECT_GE(moved->disabledCalls, 2) << "the moved box came back";
        EXPECT_EQ(neighbour->disabledCalls > 1, c.intoTheNeighbour) << "the neighbour came back";
        EXPECT_EQ(far->disabledCalls, 1) << "the far box came back";
        EXPECT_TRUE(far->GetCoords().GetRegionCoords() == farAt) << "the far box moved";
        const std::vector<Coords> poses = PosesOf(scene.boxes);
        for (std::size_t box = 0; box < poses.size(); ++box)
            EXPECT_NEAR(LowestPoint(poses[box], kHalf), 0.0f, kRestingGap) << "box " << box << " at " << poses[box].origin;
        EXPECT_EQ(BoxOverlaps(poses, kHalf, kRestingGap).atLeastLimit, 0);
        EXPECT_EQ(scene.physics->GetNumResting(), 3);
    }
}

TEST(PhysicsStackingTest, ABoxAtRestComesBackWhenTheGroundUnderItIsEdited)
{
    // A unit box at rest on terrain and one far away on flat ground; then the terrain's samples
    // 28 to 36 each way are set to a new height, as the editor does: lowered out from under the
    // box, raised into it, or a raised square under the box lowered back (the samples take their
    // new heights as they are set, before the editing pass). The box comes back and rests on the
    // new ground; the far box stays out.
    struct Case {
        const char* name;
        float from;
        float height;
    };
    const Case cases[] = {
        {"lowered", 0.0f, -2.0f}, {"raised into the box", 0.0f, 0.15f}, {"raised, then lowered", 2.0f, 0.0f}};
    TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene(engine);
        auto* terrain = static_cast<Terrain*>(scene.ground);
        const auto setSquare = [terrain](float height) {
            for (unsigned int z = 28; z <= 36; ++z)
                for (unsigned int x = 28; x <= 36; ++x)
                    ASSERT_TRUE(terrain->SetBaseHeight(x, z, height));
            terrain->AddDirtyRect(DirtyRect(28, 28, 9, 9));
            terrain->Update(nullptr, 0, 0);
        };
        if (c.from != 0.0f)
            setSquare(c.from);
        scene.Frame(0);
        const PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(32.0f, c.from + 0.501f, 32.0f)), kHalf);
        const PhysicsBox* far = scene.AddBox(Coords::Translation(Vec3(12.0f, 0.501f, 12.0f)), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_EQ(scene.physics->GetNumResting(), 2);
        const Coords farAt = far->GetCoords().GetRegionCoords();

        setSquare(c.height);
        ASSERT_TRUE(SettleAll(scene)) << "all came to rest again";

        EXPECT_GE(box->disabledCalls, 2) << "the box came back";
        const Coords at = box->GetCoords().GetRegionCoords();
        EXPECT_NEAR(LowestPoint(at, kHalf), c.height, kRestingGap) << "the box at " << at.origin;
        EXPECT_EQ(far->disabledCalls, 1) << "the far box came back";
        EXPECT_TRUE(far->GetCoords().GetRegionCoords() == farAt) << "the far box moved";
    }
}

TEST(PhysicsStackingTest, AStackAtRestThatTheGroundRisesDeepIntoEndsOnTheNewGround)
{
    // One unit box, or three stacked, at rest on terrain and one far away; then the terrain's
    // samples 28 to 36 each way are raised in one edit, deeper into the bottom box than a contact
    // pushes (or wholly over it). Every box ends on the new ground or on a box, none inside
    // another or under the ground, the stack standing as it stood; the far box stays out.
    struct Case {
        int boxes;
        float height;
    };
    const Case cases[] = {{1, 0.3f}, {1, 1.0f}, {1, 3.0f}, {3, 0.3f}, {3, 1.0f}, {3, 3.0f}};
    TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boxes << " boxes, raised " << c.height);
        PhysicsScene scene(engine);
        auto* terrain = static_cast<Terrain*>(scene.ground);
        scene.Frame(0);
        std::vector<PhysicsBox*> stack;
        for (int level = 0; level < c.boxes; ++level) {
            const Vec3 at(32.0f, 0.501f + 1.001f * float(level), 32.0f);
            stack.push_back(scene.AddBox(Coords::Translation(at), kHalf));
        }
        const PhysicsBox* far = scene.AddBox(Coords::Translation(Vec3(12.0f, 0.501f, 12.0f)), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_EQ(scene.physics->GetNumResting(), c.boxes + 1);
        const Coords farAt = far->GetCoords().GetRegionCoords();

        for (unsigned int z = 28; z <= 36; ++z)
            for (unsigned int x = 28; x <= 36; ++x)
                ASSERT_TRUE(terrain->SetBaseHeight(x, z, c.height));
        terrain->AddDirtyRect(DirtyRect(28, 28, 9, 9));
        terrain->Update(nullptr, 0, 0);
        EXPECT_TRUE(SettleAll(scene)) << "all came to rest again";

        const std::vector<Coords> poses = PosesOf(stack);
        for (std::size_t box = 0; box < poses.size(); ++box) {
            const Vec3& at = poses[box].origin;
            EXPECT_TRUE(HasSomethingUnder(poses, box, c.height))
                << "box " << box << " at " << at << " has nothing under it";
            EXPECT_GE(LowestPoint(poses[box], kHalf), c.height - kRestingGap) << "box " << box << " at " << at;
            EXPECT_NEAR(LowestPoint(poses[box], kHalf), c.height + float(box), kRestingGap * float(box + 1))
                << "box " << box << " at " << at << " left its place in the stack";
        }
        EXPECT_EQ(BoxOverlaps(poses, kHalf, kRestingGap).atLeastLimit, 0);
        EXPECT_EQ(far->disabledCalls, 1) << "the far box came back";
        EXPECT_TRUE(far->GetCoords().GetRegionCoords() == farAt) << "the far box moved";
    }
}

TEST(PhysicsStackingTest, ABrushFarFromTheBoxesAtRestWakesNoneOfThem)
{
    // Eight unit boxes at rest at z = 32 and 56 on a 64 x 64 terrain and one on the rows a brush
    // works on (z = 2 to 12); then for 20 frames the brush marks as many one-sample rectangles a
    // frame in one editing pass, more than the ground's record keeps on their own. The box on the
    // brushed rows comes back; the far ones never do.
    TestEngine engine;
    for (const int count : {50, 101, 300}) {
        SCOPED_TRACE(testing::Message() << count << " rectangles a frame");
        PhysicsScene scene(engine);
        auto* terrain = static_cast<Terrain*>(scene.ground);
        scene.Frame(0);
        std::vector<const PhysicsBox*> far;
        for (const float z : {32.0f, 56.0f})
            for (const float x : {8.0f, 24.0f, 40.0f, 56.0f})
                far.push_back(scene.AddBox(Coords::Translation(Vec3(x, 0.501f, z)), kHalf));
        const PhysicsBox* near = scene.AddBox(Coords::Translation(Vec3(4.0f, 0.501f, 2.5f)), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_EQ(scene.physics->GetNumResting(), 9);

        const std::vector<IntVec3> samples = TestSupport::BrushSamples(count);
        ASSERT_EQ(samples.size(), std::size_t(count));
        int farSimulated = 0;
        for (int frame = 0; frame < 20; ++frame) {
            ASSERT_TRUE(TestSupport::Brush(*terrain, samples, 0.0f));
            scene.Frame(20);
            for (const PhysicsBox* box : far)
                farSimulated += box->IsSimulationEnabled() ? 1 : 0;
        }
        int farCameBack = 0;
        for (const PhysicsBox* box : far)
            farCameBack += box->disabledCalls > 1 ? 1 : 0;
        EXPECT_EQ(farSimulated, 0) << "far boxes simulated, summed over the frames";
        EXPECT_EQ(farCameBack, 0) << "far boxes that came back, of 8";
        EXPECT_TRUE(near->IsSimulationEnabled() || near->disabledCalls > 1) << "the box on the brushed rows came back";
    }
}

TEST(PhysicsStackingTest, ABoxUnderAFloorAboveRisesOntoTheGroundRaisedUnderItNotOntoTheFloor)
{
    // A unit box at rest under a second region whose flat terrain lies 5 above it (a level over a
    // cave, say): on terrain at height 0, or on a platform (a collision mesh) 1 above it. Then the
    // lower terrain under the box is raised, or lowered, in one edit whose rectangle also holds a
    // peak above the upper floor, away from the box. The box ends on the ground raised or lowered
    // under it, or stays on the platform the ground did not reach, never on the floor above.
    struct Case {
        float height;  // of the ground raised or lowered under the box
        float peak;    // of one sample at the rectangle's corner
        bool platform; // the box stands on the platform
    };
    const Case cases[] = {{0.5f, 8.0f, false}, {2.0f, 8.0f, false}, {3.0f, 8.0f, false}, {0.5f, 30.0f, false},
                          {0.5f, 8.0f, true},  {-0.5f, 8.0f, false}, {-2.0f, 30.0f, false}};
    TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ground at " << c.height << ", a peak of " << c.peak
                                        << (c.platform ? ", on the platform" : ""));
        PhysicsScene scene(engine);
        auto* terrain = static_cast<Terrain*>(scene.ground);
        TestSupport::AddGroundRegion(*engine.GetWorld(), "levels/upper.lvl", IntVec3(0, 5, 0));
        const float stand = c.platform ? 1.0f : 0.0f;
        if (c.platform) {
            TestSupport::CollisionMeshData platform = TestSupport::CollisionMeshData::HeightGrid(
                8, 1.0f, Vec3(28.0f, stand, 28.0f), [](float, float) { return 0.0f; });
            platform.BuildTree(8);
            scene.AddMeshGround(platform);
        }
        scene.Frame(0);
        PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(32.0f, stand + 0.501f, 32.0f)), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_EQ(scene.physics->GetNumResting(), 1);

        for (unsigned int z = 28; z <= 36; ++z)
            for (unsigned int x = 28; x <= 36; ++x)
                ASSERT_TRUE(terrain->SetBaseHeight(x, z, x == 28 && z == 28 ? c.peak : c.height));
        terrain->AddDirtyRect(DirtyRect(28, 28, 9, 9));
        terrain->Update(nullptr, 0, 0);
        EXPECT_TRUE(SettleAll(scene)) << "the box came to rest again";
        EXPECT_GE(box->disabledCalls, 2) << "the box came back";
        const Coords at = box->GetCoords().GetRegionCoords();
        EXPECT_NEAR(LowestPoint(at, kHalf), c.platform ? std::max(stand, c.height) : c.height, kRestingGap)
            << "the box at " << at.origin;
    }
}

TEST(PhysicsStackingTest, AFieldOfBoxesAtRestThatTheGroundRisesWhollyOverEndsOnTheNewGround)
{
    // A hundred unit boxes at rest 3 apart, some left a little tilted by their settling; then the
    // whole terrain is raised over them in one edit. Each box ends on the new ground, however its
    // tilt lines it up with the steps of the search for the ground's top.
    TestEngine engine;
    for (const float height : {3.0f, 20.0f}) {
        SCOPED_TRACE(testing::Message() << "raised " << height);
        PhysicsScene scene(engine);
        auto* terrain = static_cast<Terrain*>(scene.ground);
        scene.Frame(0);
        for (int z = 0; z < 10; ++z)
            for (int x = 0; x < 10; ++x)
                scene.AddBox(Coords::Translation(Vec3(4.0f + 3.0f * float(x), 0.501f, 4.0f + 3.0f * float(z))), kHalf);
        ASSERT_TRUE(SettleAll(scene));
        ASSERT_EQ(scene.physics->GetNumResting(), 100);

        ASSERT_TRUE(SetTheWholeTerrain(*terrain, height));
        EXPECT_TRUE(SettleAll(scene)) << "all came to rest again";
        for (const PhysicsBox* box : scene.boxes) {
            const Coords at = box->GetCoords().GetRegionCoords();
            EXPECT_NEAR(LowestPoint(at, kHalf), height, kRestingGap) << "the box at " << at.origin;
        }
    }
}

// A grid piece of the physics tests: a floor over its whole cell (8 by 8 units) and a plane over it
// facing up (a ceiling, or the floor of a storey above), heights from the piece's base.
struct GridPiece {
    float floor;
    float plane;

    TestSupport::GridPieceShape Shape() const
    {
        return {TestSupport::GridSlab::Whole(floor), TestSupport::GridSlab::Whole(plane)};
    }
};

// The data of a running engine whose default grid system has the pieces as its features, in order.
std::vector<std::pair<std::string, std::string>> GridPieceData(const std::vector<GridPiece>& pieces)
{
    std::vector<TestSupport::GridPieceShape> shapes;
    for (const GridPiece& piece : pieces)
        shapes.push_back(piece.Shape());
    return TestSupport::GridPieceData(shapes);
}

// The feature number of the grid piece of that index.
signed char Feature(int piece)
{
    return TestSupport::GridPieceFeature(piece);
}

TEST(PhysicsStackingTest, ABoxOnAGridFloorEndsOnTheNewFloorOfItsCellOrFallsWhereItIsGone)
{
    // A grid level of 10 x 2 x 8 cells of 8 units, each cell the piece of a floor at its base and
    // a plane over it at 3; a unit box at rest in cell (3, 0, 3), on the floor or on the plane.
    // Then that cell is given another piece, alone or followed in the same frame by more edits of
    // far cells than the ground's record keeps on their own. The box ends on what it stood on, as
    // the new piece has it, where that rose into it, over it or under a plane close over it, or
    // went down; where it is gone the box falls; it never goes onto the plane over it, nor onto
    // the storey above. The far row holds every piece from the start, so that the region's box
    // holds every height they reach, as a loaded level's does.
    struct Case {
        const char* name;
        float stands; // where the box is at rest: on the floor at 0, or on the plane at 3
        GridPiece piece;
        float ends; // the box's bottom
    };
    const Case cases[] = {
        {"the same piece", 0.0f, {0.0f, 3.0f}, 0.0f},
        {"the floor lowered 1 under the plane", 0.0f, {-1.0f, 3.0f}, -1.0f},
        {"the floor raised 0.5", 0.0f, {0.5f, 3.5f}, 0.5f},
        {"the floor raised 2", 0.0f, {2.0f, 5.0f}, 2.0f},
        {"the floor raised 0.5 with the plane 1.2 over it", 0.0f, {0.5f, 1.7f}, 0.5f},
        {"the floor raised 0.5 with the plane 0.8 over it, too low for the box", 0.0f, {0.5f, 1.3f}, 0.5f},
        {"the floor taken away for a pit at -50 under the plane", 0.0f, {-50.0f, 3.0f}, -50.0f},
        {"on the plane, raised 0.5 into the box", 3.0f, {0.0f, 3.5f}, 3.5f},
        {"on the plane, lowered 0.5", 3.0f, {0.0f, 2.5f}, 2.5f},
    };
    std::vector<GridPiece> pieces;
    for (const Case& c : cases)
        pieces.push_back(c.piece);
    // The first case's piece is the one every cell starts with.
    TestSupport::RunningEngine running(GridPieceData(pieces));
    for (const bool moreEdits : {false, true}) {
        for (std::size_t piece = 0; piece < std::size(cases); ++piece) {
            const Case& c = cases[piece];
            SCOPED_TRACE(testing::Message() << c.name << (moreEdits ? ", then many far edits" : ""));
            PhysicsScene scene(running.Engine());
            auto made = std::make_unique<GridRegion>(scene.region);
            ASSERT_TRUE(made->Resize(10, 2, 8));
            for (int y = 0; y < 2; ++y)
                for (int z = 0; z < 8; ++z)
                    for (int x = 0; x < 10; ++x)
                        made->SetCellFeature(x, y, z, Feature(y == 0 && z == 7 && x < int(pieces.size()) ? x : 0), 0);
            GridRegion* grid = made.get();
            scene.level->SetGridRegion(std::move(made));
            scene.region->UpdateBoundingBox();
            scene.Frame(0);
            const PhysicsBox* box = scene.AddBox(Coords::Translation(Vec3(28.0f, c.stands + 0.501f, 28.0f)), kHalf);
            ASSERT_TRUE(SettleAll(scene));
            ASSERT_NEAR(LowestPoint(box->GetCoords().GetRegionCoords(), kHalf), c.stands, kRestingGap);

            GroundEdits& edits = World::Of(scene.region)->GetGroundEdits();
            grid->SetCellFeature(3, 0, 3, Feature(int(piece)), 0);
            const std::uint64_t boxEdited = edits.GetLatest();
            if (moreEdits) {
                for (const int z : {5, 6})
                    for (int x = 0; x < 10; ++x)
                        grid->SetCellFeature(x, 0, z, Feature(0), 0);
                ASSERT_GT(edits.GetLatest() - boxEdited, GroundEdits::kKept);
            }
            EXPECT_TRUE(SettleAll(scene)) << "the box came to rest again";
            EXPECT_GE(box->disabledCalls, 2) << "the box came back";
            const Coords at = box->GetCoords().GetRegionCoords();
            EXPECT_NEAR(LowestPoint(at, kHalf), c.ends, 0.05f) << "the box at " << at.origin;
            EXPECT_LT(std::hypot(at.origin.x - 28.0f, at.origin.z - 28.0f), 0.1f) << "the box at " << at.origin;
        }
    }
}

TEST(PhysicsStackingTest, PlatesAtRestThatTheGroundRisesWhollyOverEndOnTheNewGround)
{
    // Twenty-five plates of a unit square, 0.004 or 0.04 thick, at rest 4 apart on terrain; then
    // the whole terrain is raised over them in one edit, by 3 or by 20: hundreds or thousands of
    // times as far as a plate is thick. Each plate ends on the new ground.
    TestEngine engine;
    for (const float thickness : {0.004f, 0.04f}) {
        for (const float height : {3.0f, 20.0f}) {
            SCOPED_TRACE(testing::Message() << "plates " << thickness << " thick, raised " << height);
            const Vec3 half(0.5f, 0.5f * thickness, 0.5f);
            PhysicsScene scene(engine);
            auto* terrain = static_cast<Terrain*>(scene.ground);
            scene.Frame(0);
            for (int z = 0; z < 5; ++z)
                for (int x = 0; x < 5; ++x) {
                    const Vec3 at(16.0f + 4.0f * float(x), half.y + 0.001f, 16.0f + 4.0f * float(z));
                    scene.AddBox(Coords::Translation(at), half);
                }
            ASSERT_TRUE(SettleAll(scene));
            ASSERT_EQ(scene.physics->GetNumResting(), 25);

            ASSERT_TRUE(SetTheWholeTerrain(*terrain, height));
            EXPECT_TRUE(SettleAll(scene)) << "all came to rest again";
            for (const PhysicsBox* plate : scene.boxes) {
                const Coords at = plate->GetCoords().GetRegionCoords();
                EXPECT_NEAR(LowestPoint(at, half), height, kRestingGap) << "the plate at " << at.origin;
            }
        }
    }
}

TEST(PhysicsStackingTest, TheGroundUnderABoxAtRestFarOutIsLookedAtInBoundedTime)
{
    // A unit box at rest (as far as the rest list knows) at x and z of 2^24, where adding 1 to a
    // coordinate no longer changes it, and of 1e30, in a region whose terrain was raised to 1
    // (held to its edge, the samples say 1 there too); then an edit is noted over the box. It
    // comes back without a lift, as no ground reaches it there, and the look at the ground round
    // it ends: a watchdog ends the program rather than let it hang.
    TestSupport::Watchdog watchdog(std::chrono::seconds(120), "the look at the ground far out");
    TestEngine engine;
    for (const float far : {16777216.0f, 1e30f}) {
        SCOPED_TRACE(testing::Message() << "at " << far);
        PhysicsScene scene(engine);
        auto* terrain = static_cast<Terrain*>(scene.ground);
        ASSERT_TRUE(SetTheWholeTerrain(*terrain, 1.0f));
        const PhysicsBox* box = scene.MakeBox(Coords::Translation(Vec3(far, 0.5f, far)), kHalf);
        PhysicsRestList resting;
        resting.Add(*box, {});
        GroundEdits::Note(scene.region, ABBox(Vec3(far, 1.0f, far), Vec3(1.0f, 1.0f, 1.0f)));

        std::vector<PhysicsRestList::Comeback> back;
        resting.TakeDisturbed(back);
        ASSERT_EQ(back.size(), 1u) << "the box came back";
        EXPECT_EQ(back[0].id, box->GetObjectId());
        EXPECT_EQ(back[0].lift, 0.0f);
    }
}

} // namespace
} // namespace GAME
