// The path finder over meshes built from faces in a world: paths round a pillar, through a
// corridor, between stacked floors and through a portal, dynamic obstacles, filling points, and
// the path finder without its library.
#include "core/math/Coords.h"
#include "entities/pathing/DynamicObstacle.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathCandidate.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "entities/pathing/PathObstacle.h"
#include "entities/pathing/library/iNavEngine.h"
#include "world/regions/Portal.h"

#include "NavEngine.h"
#include "support/BlockMaze.h"
#include "support/PathMeshFaces.h"
#include "support/PathShapes.h"
#include "support/PathWorld.h"
#include "support/ShortestWays.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::PathMeshFaces;
using TestSupport::PathWorld;
using TestSupport::TestEngine;

using TestSupport::AroundConvex;
using TestSupport::kOctagons;
using TestSupport::Octagon;
using TestSupport::Overlaps;

float Flat(float, float)
{
    return 0.0f;
}

// Each test gets a fresh TestEngine and a PathWorld built on it. The world is declared after the
// engine, so it is constructed once the engine exists and destroyed before it.
class Pathing : public ::testing::Test {
protected:
    using OwnedPath = std::unique_ptr<Path>;

    // Wraps PathFinder::FindPath in a unique_ptr so every found path is released at the end of its
    // scope. A null result means no path was found, which several tests expect. The direction and
    // the three following numbers are the same for every query; only the shape, the end points,
    // the search budget and the end radius vary.
    OwnedPath Find(int shape, const WorldVec3& from, const WorldVec3& to, unsigned budget = 1000000,
                   float endRadius = 2.0f)
    {
        return OwnedPath(PathFinder::Get()->FindPath(shape, from, to, Vec3(1, 0, 0), 1.0f, 0.5f, 0.5f, endRadius, budget));
    }
    // Delegates to TestSupport::WalkPath, which calls check at each placed point along the path,
    // `step` apart. It returns the last position, which callers compare with the goal.
    static WorldVec3 Walk(Path& path, float step, const std::function<void(const WorldVec3&)>& check = {})
    {
        return TestSupport::WalkPath(path, step, check);
    }
    static float Distance(const WorldVec3& a, const WorldVec3& b)
    {
        return (a - b).Length();
    }

    TestEngine engine;
    PathWorld world{engine};
};

// A 10 by 10 room of unit cells with a 2 by 2 pillar in its middle.
PathMeshFaces PillarRoom()
{
    PathMeshFaces faces;
    // Every cell is kept except those with both x and z in [4, 6). That removes 4 of the 100 cells
    // and leaves the pillar standing between 4 and 6 on both axes.
    faces.AddGrid(0, 0, 10, 10, Flat, [](int x, int z) { return !(x >= 4 && x < 6 && z >= 4 && z < 6); });
    faces.Connect();
    return faces;
}

TEST_F(Pathing, EachShapeGoesRoundThePillarOnTheTangentPathAndNeverTouchesTheGeometry)
{
    PathMeshFaces faces = PillarRoom();
    Region* room = world.AddRegion("room", IntVec3(), &faces);
    // Both ends lie on z = 5, the pillar's middle row, so the straight line crosses the pillar and
    // every shape must bend round it.
    const Vec3 s(2, 0, 5), g(8, 0, 5);
    for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(shape);
        const OwnedPath path = Find(shape, WorldVec3(room, s), WorldVec3(room, g));
        ASSERT_NE(path, nullptr);
        // The pillar grown by the shape.
        const float a = kOctagons[shape][0], b = kOctagons[shape][1];
        // Each pillar corner becomes two points, pushed out by a on one axis and b on the other.
        // The result is the 2 by 2 square grown by the shape's octagon, and AroundConvex measures
        // the shortest way round it.
        const std::vector<Vec3> grown = {{4 - b, 0, 6 + a}, {4 - a, 0, 6 + b}, {6 + a, 0, 6 + b}, {6 + b, 0, 6 + a},
                                         {6 + b, 0, 4 - a}, {6 + a, 0, 4 - b}, {4 - a, 0, 4 - b}, {4 - b, 0, 4 - a}};
        const double tangent = AroundConvex(s, g, grown);
        EXPECT_NEAR(path->GetLength(), tangent, tangent * 0.01);

        // Placed every centimetre of the way: inside the room and off the pillar, within the half
        // unit by which mesh positions stand off their cells.
        const std::vector<Vec3> pillar = {{4, 0, 6}, {6, 0, 6}, {6, 0, 4}, {4, 0, 4}};
        int placed = 0;
        // A step of 0.01 places one point per centimetre. A tangent path of 7 m must therefore
        // give more than 0.99 × 7 × 100 = 693 points, or the walk skipped part of the way.
        const WorldVec3 last = Walk(*path, 0.01f, [&](const WorldVec3& at) {
            const Vec3& p = at.GetRegionPosition();
            ++placed;
            // Every corner of the shape's octagon must stay inside the 10 by 10 room, with 1 cm of
            // slack for rounding.
            for (const Vec3& v : Octagon(shape, p.x, p.z)) {
                ASSERT_GE(v.x, -0.01f);
                ASSERT_LE(v.x, 10.01f);
                ASSERT_GE(v.z, -0.01f);
                ASSERT_LE(v.z, 10.01f);
            }
            ASSERT_FALSE(Overlaps(Octagon(shape, p.x, p.z), pillar, 0.01f)) << p.x << ", " << p.z;
        });
        EXPECT_GT(placed, 0.99 * tangent * 100);
        // The walk must end within 2 cm of the goal, so the path reaches its end and does not stop
        // inside the end radius.
        EXPECT_LT(Distance(last, WorldVec3(room, g)), 0.02f);
    }
}

TEST_F(Pathing, EveryGoalOfABlockMazeGetsAPathThatKeepsOffTheBlocksAndIsNoLongerThanTheCorridors)
{
    // 41 x 41 cells of 1.5 m: corridors twice as wide as the smallest shape, with long, winding
    // ways between far cells.
    const TestSupport::BlockMaze maze(41, 1.5f, 5, 40);
    PathMeshFaces faces = maze.Faces();
    Region* region = world.AddRegion("maze", IntVec3(), &faces);
    // Maps a cell index to its middle point. For example, cell (3, 7) with 1.5 m cells gives
    // (5.25, 0, 11.25).
    const auto centre = [&](std::pair<int, int> cell) {
        return WorldVec3(region, {(cell.first + 0.5f) * maze.Cell(), 0, (cell.second + 0.5f) * maze.Cell()});
    };
    // A fixed seed makes the same pairs of cells come up on every run.
    std::mt19937 random(3);
    const std::vector<std::pair<int, int>>& cells = maze.OpenCells();
    // Picks indices into the open cells; the maze must have at least one open cell, or the range
    // is invalid.
    std::uniform_int_distribution<std::size_t> pick(0, cells.size() - 1);
    int asked = 0, longest = 0;
    while (asked < 60) {
        const std::pair<int, int> a = cells[pick(random)], b = cells[pick(random)];
        // Long ways: that is where a search has the most to weigh.
        const int steps = maze.Steps(a, b);
        // Pairs under 80 corridor steps (120 m at 1.5 m a cell) are skipped without counting. The
        // loop runs until 60 long pairs have been tried.
        if (steps < 80)
            continue;
        ++asked;
        longest = std::max(longest, steps);
        const WorldVec3 from = centre(a), to = centre(b);
        // A budget of two billion keeps the search from being cut off on the longest ways.
        const OwnedPath path = Find(0, from, to, 2000000000u);
        ASSERT_NE(path, nullptr) << "from cell " << a.first << ", " << a.second << " to " << b.first << ", " << b.second;
        // The way through the middles of the corridors is free for the shape: none is shorter.
        EXPECT_LE(path->GetLength(), steps * maze.Cell() + 0.05f) << a.first << ", " << a.second;
        EXPECT_LT(Distance(path->GetStart(), from), 0.02f);
        int hits = 0;
        const WorldVec3 last = Walk(*path, 0.05f, [&](const WorldVec3& at) {
            const Vec3& p = at.GetRegionPosition();
            // Sums the shape's overlaps with blocks at each point 5 cm apart; a single touch
            // anywhere fails the test.
            hits += maze.OctagonHits(p.x, p.z, kOctagons[0][0], kOctagons[0][1], 0.01f);
        });
        EXPECT_EQ(hits, 0) << "from cell " << a.first << ", " << a.second << " to " << b.first << ", " << b.second;
        EXPECT_LT(Distance(last, to), 0.02f);
    }
    // 150 m at 1.5 m a cell means at least one pair needed more than 100 steps, so the long-way
    // case was actually tested.
    EXPECT_GT(longest * maze.Cell(), 150.0f) << "some ways are long";
}

TEST_F(Pathing, InABlockMazeWithLoopsPathsTakeTheShorterWayRound)
{
    // Mazes with loops, so that ways have two sides to go round; lengths against the shortest
    // ways among the blocks grown by the shape (a visibility graph).
    std::vector<std::unique_ptr<TestSupport::BlockMaze>> mazes;
    std::vector<std::unique_ptr<TestSupport::ShortestWays>> references;
    std::vector<Region*> regions;
    for (const std::uint32_t seed : {5u, 7u}) {
        mazes.push_back(std::make_unique<TestSupport::BlockMaze>(41, 1.5f, seed, 40));
        const TestSupport::BlockMaze& maze = *mazes.back();
        const double cell = maze.Cell();
        std::vector<std::array<double, 4>> blocks;
        // Each closed cell becomes a rectangle given as min x, min z, max x, max z. For example,
        // cell (2, 3) with 1.5 m cells gives {3, 4.5, 4.5, 6}.
        for (int z = 0; z < maze.Size(); ++z)
            for (int x = 0; x < maze.Size(); ++x)
                if (!maze.IsOpen(x, z))
                    blocks.push_back({x * cell, z * cell, (x + 1) * cell, (z + 1) * cell});
        // The reference is built over the full maze width, 41 × 1.5 = 61.5 m, with the blocks
        // grown by the smallest shape's two octagon values.
        references.push_back(
            std::make_unique<TestSupport::ShortestWays>(maze.Size() * cell, kOctagons[0][0], kOctagons[0][1], blocks));
        PathMeshFaces faces = maze.Faces();
        // Each maze's region is placed 200 units further along x than the previous one, and named
        // after its seed.
        regions.push_back(world.AddRegion(seed == 5 ? "maze5" : "maze7", IntVec3(200 * int(regions.size()), 0, 0), &faces));
    }
    // The allowed length is the visibility-graph shortest way times (1 + margin), plus 2 cm. For
    // example, a shortest way of 40 m with a margin of 0.01 allows up to 40.42 m.
    const auto check = [&](std::size_t m, float x0, float z0, float x1, float z1, float margin) {
        const OwnedPath path = Find(0, WorldVec3(regions[m], {x0, 0, z0}), WorldVec3(regions[m], {x1, 0, z1}));
        const double shortest = references[m]->Shortest(x0, z0, x1, z1);
        ASSERT_NE(path, nullptr) << x0 << ", " << z0 << " to " << x1 << ", " << z1;
        EXPECT_LE(path->GetLength(), shortest * (1.0 + margin) + 0.02)
            << x0 << ", " << z0 << " to " << x1 << ", " << z1 << ": the shortest is " << shortest;
    };
    // Queries that went the long way round, by more than 5 percent (the first on the second maze
    // is one that did on another maze).
    const struct {
        std::size_t maze;
        float x0, z0, x1, z1;
    } named[] = {{0, 59.16f, 8.48f, 30.19f, 8.36f}, {1, 10.39f, 20.23f, 56.22f, 33.60f}, {1, 14.25f, 51.95f, 50.92f, 53.21f}};
    for (const auto& q : named)
        check(q.maze, q.x0, q.z0, q.x1, q.z1, 0.01f);
    // Random free points of the second maze.
    std::mt19937 random(7);
    // Draws coordinates within the 61.5 m maze, half a metre in from the low edge.
    std::uniform_real_distribution<float> at(0.5f, 61.0f);
    int asked = 0;
    while (asked < 1000) {
        const float x0 = at(random), z0 = at(random), x1 = at(random), z1 = at(random);
        const TestSupport::BlockMaze& maze = *mazes[1];
        // An end point is rejected if the octagon grown by a further 5 cm touches a block. This
        // keeps both ends clear for the shape, and only accepted pairs count toward the 1000.
        if (maze.OctagonHits(x0, z0, kOctagons[0][0] + 0.05f, kOctagons[0][1] + 0.05f, 0.0f) ||
            maze.OctagonHits(x1, z1, kOctagons[0][0] + 0.05f, kOctagons[0][1] + 0.05f, 0.0f))
            continue;
        ++asked;
        // Random pairs get a slightly looser margin of 1.5% than the named queries.
        check(1, x0, z0, x1, z1, 0.015f);
    }
}

TEST_F(Pathing, ABudgetOfOneStopsTheSearch)
{
    PathMeshFaces faces = PillarRoom();
    Region* room = world.AddRegion("room", IntVec3(), &faces);
    // With a budget of 1 the search stops before it gets round the pillar and returns no path; a
    // budget of 1000 is enough for this room.
    EXPECT_EQ(Find(0, WorldVec3(room, {2, 0, 5}), WorldVec3(room, {8, 0, 5}), 1), nullptr);
    EXPECT_NE(Find(0, WorldVec3(room, {2, 0, 5}), WorldVec3(room, {8, 0, 5}), 1000), nullptr);
    // From (2, 2) to (3, 8) the line stays at x ≤ 3 and never reaches the pillar at x = 4, so the
    // path is found without the one-step budget being spent.
    EXPECT_NE(Find(0, WorldVec3(room, {2, 0, 2}), WorldVec3(room, {3, 0, 8}), 1), nullptr)
        << "a clear straight line needs no search";
}

TEST_F(Pathing, AOneMetreCorridorLetsOnlyTheSmallestShapeThrough)
{
    // Two 4 by 4 rooms joined by a corridor 4 long and 1 wide, in half-metre cells.
    PathMeshFaces faces;
    // With 0.5 m cells, 24 by 8 cells make 12 by 4 m. Cells with x < 8 form the room from 0 to 4
    // m, cells with x ≥ 16 form the room from 8 to 12 m, and the corridor between them keeps only
    // z cells 3 and 4, which is 1.5 to 2.5 m: 1 m wide.
    faces.AddGrid(0, 0, 24, 8, Flat, [](int x, int z) { return x < 8 || x >= 16 || (z >= 3 && z < 5); }, 0, 0.5f);
    faces.Connect();
    Region* region = world.AddRegion("rooms", IntVec3(), &faces);
    // Both ends lie on z = 2, the corridor's centre line, so the smallest shape's path is the
    // straight 8 m, within 0.2 m.
    const WorldVec3 from(region, {2, 0, 2}), to(region, {10, 0, 2});
    const OwnedPath small = Find(0, from, to);
    ASSERT_NE(small, nullptr);
    EXPECT_NEAR(small->GetLength(), 8.0f, 0.2f);
    // Shapes 1 and 2 do not fit in the 1 m corridor, so they get no path at all.
    EXPECT_EQ(Find(1, from, to), nullptr);
    EXPECT_EQ(Find(2, from, to), nullptr);
}

TEST_F(Pathing, OnStackedFloorsJoinedByARampPointsAndPathsKeepToTheirFloor)
{
    PathMeshFaces faces;
    faces.AddGrid(0, 0, 10, 10, Flat);                                                        // ground floor
    // The ramp runs from x = 10 to 20 over z 0 to 2 and rises 0.3 per metre. At x = 15 it stands
    // at 1.5, reaching the landing's height of 3 at x = 20.
    faces.AddGrid(10, 0, 20, 2, [](float x, float) { return (x - 10.0f) * 3.0f / 10.0f; });  // ramp up along x
    faces.AddGrid(20, 0, 22, 10, [](float, float) { return 3.0f; });                          // landing
    faces.AddGrid(10, 8, 20, 10, [](float, float) { return 3.0f; });                          // walkway back
    // The upper floor lies exactly over the ground floor, so at (5, 5) there are two floors, 3 m
    // apart.
    faces.AddGrid(0, 0, 10, 10, [](float, float) { return 3.0f; });                           // upper floor
    faces.Connect();
    Region* region = world.AddRegion("floors", IntVec3(), &faces);

    const struct {
        float y;
        float floor;
    } points[] = {{0.2f, 0.0f}, {2.5f, 0.0f}, {2.9f, 0.0f}, {-0.3f, 0.0f}, {3.2f, 3.0f}, {5.0f, 3.0f}};
    for (const auto& p : points) {
        WorldVec3 point(region, {5, p.y, 5});
        ASSERT_TRUE(point.PutOnFloor()) << p.y;
        EXPECT_NEAR(point.GetRegionPosition().y, p.floor, 0.02f) << p.y;
    }

    // From one floor to the other goes by the ramp, and no step floats between the floors.
    const OwnedPath up = Find(0, WorldVec3(region, {5, 0, 5}), WorldVec3(region, {5, 3, 5}));
    ASSERT_NE(up, nullptr);
    EXPECT_GT(up->GetLength(), 30.0f);
    EXPECT_LT(up->GetLength(), 45.0f);
    const WorldVec3 top = Walk(*up, 0.1f, [](const WorldVec3& at) {
        const Vec3& p = at.GetRegionPosition();
        // Only points over the stacked floors are checked; on the ramp, beyond x = 10, heights
        // between the floors are expected.
        if (p.x < 9.9f) {
            ASSERT_TRUE(std::fabs(p.y) < 0.05f || std::fabs(p.y - 3.0f) < 0.05f) << p.x << ", " << p.y << ", " << p.z;
        }
    });
    EXPECT_LT(Distance(top, WorldVec3(region, {5, 3, 5})), 0.05f);

    for (const float floor : {0.0f, 3.0f}) {
        const OwnedPath across = Find(0, WorldVec3(region, {2, floor, 2}), WorldVec3(region, {8, floor, 8}));
        ASSERT_NE(across, nullptr) << floor;
        // The diagonal from (2, 2) to (8, 8) is sqrt(36 + 36) = sqrt(72), about 8.49 m, on either
        // floor.
        EXPECT_NEAR(across->GetLength(), std::sqrt(72.0f), 0.05f) << floor;
        Walk(*across, 0.25f, [&](const WorldVec3& at) { ASSERT_NEAR(at.GetRegionPosition().y, floor, 0.05f); });
    }
}

// Two rooms in regions far apart, joined by a doorway at (64, 0, 32) of the first and (0, 0, 32)
// of the second.
struct JoinedRooms {
    Region* a = nullptr;
    Region* b = nullptr;
};

JoinedRooms JoinRooms(PathWorld& world)
{
    PathMeshFaces first, second;
    // With 2 m cells, the first room spans x 40 to 64 and z 24 to 40, so its x = 64 edge is where
    // the doorway stands.
    first.AddGrid(20, 12, 32, 20, Flat, {}, 0, 2.0f);
    first.Connect();
    // The second room spans x 0 to 24 and z 24 to 40 in its own region.
    second.AddGrid(0, 12, 12, 20, Flat, {}, 0, 2.0f);
    second.Connect();
    JoinedRooms rooms;
    rooms.a = world.AddRegion("a", IntVec3(), &first);
    // Region b stands 200 away on x, far from a, so the rooms meet only through the doorway that
    // joins them.
    rooms.b = world.AddRegion("b", IntVec3(200, 0, 0), &second);
    TestSupport::JoinByDoorway(*rooms.a, *rooms.b);
    return rooms;
}

TEST_F(Pathing, TwoMeshesJoinedByAPortalArePathedThroughItsChokePointAndWalkedToTheEnd)
{
    const JoinedRooms rooms = JoinRooms(world);
    const WorldVec3 from(rooms.a, {50, 0, 28}), to(rooms.b, {14, 0, 36});
    const OwnedPath path = Find(0, from, to);
    ASSERT_NE(path, nullptr);
    // From (50, 28) to the doorway at (64, 32) is hypot(14, 4), about 14.56. From the doorway at
    // (0, 32) in b to (14, 36) is the same again, so the expected total is about 29.12.
    const float analytic = std::hypot(14.0f, 4.0f) * 2.0f;
    EXPECT_NEAR(path->GetLength(), analytic, analytic * 0.01f);
    // More than two segments are expected, one on each side of the portal at least.
    EXPECT_GT(path->GetNumSegments(), 2);
    EXPECT_EQ(path->GetStart().GetRegion(), rooms.a);
    EXPECT_EQ(path->GetEnd().GetRegion(), rooms.b);
    EXPECT_LT(Distance(path->GetEnd(), to), 0.05f);

    const WorldVec3 end = path->GetEnd();
    // The walk must cross the portal and finish in region b, within 2 cm of the path's end.
    const WorldVec3 last = Walk(*path, 0.3f);
    EXPECT_EQ(last.GetRegion(), rooms.b);
    EXPECT_LT(Distance(last, end), 0.02f);
}

TEST_F(Pathing, BetweenNeighbouringRegionsThePathIsWalkedWithoutAGapAtTheDoorway)
{
    // Both rooms reach the border at x = 64 of the first, where the doorway stands, so that both
    // portals stand on both meshes.
    PathMeshFaces first, second;
    first.AddGrid(20, 12, 32, 20, Flat, {}, 0, 2.0f);
    first.Connect();
    second.AddGrid(0, 12, 12, 20, Flat, {}, 0, 2.0f);
    second.Connect();
    Region* a = world.AddRegion("a", IntVec3(), &first);
    // Region b starts at x = 64, right against a's doorway edge, so b's point (14, 36) stands at
    // (78, 36) in a's frame.
    Region* b = world.AddRegion("b", IntVec3(64, 0, 0), &second);
    TestSupport::JoinByDoorway(*a, *b);
    const WorldVec3 inA(a, {50, 0, 28}), inB(b, {14, 0, 36});
    // The straight line between the two points passes the doorway's middle.
    const float analytic = std::hypot(28.0f, 8.0f);
    const struct {
        const char* name;
        WorldVec3 from, to;
    } cases[] = {{"a to b", inA, inB}, {"b to a", inB, inA}};
    for (const auto& c : cases) {
        const OwnedPath path = Find(0, c.from, c.to);
        ASSERT_NE(path, nullptr) << c.name;
        const float length = path->GetLength();
        EXPECT_NEAR(length, analytic, analytic * 0.01f) << c.name;
        EXPECT_LT(Distance(path->GetStart(), c.from), 0.05f) << c.name;
        EXPECT_LT(Distance(path->GetEnd(), c.to), 0.05f) << c.name;
        // The walk covers what the length says, in steps no longer than asked.
        constexpr float kStep = 0.1f;
        WorldVec3 previous = path->GetStart();
        float walked = 0.0f, longest = 0.0f;
        // Sums the distances between consecutive walk points and tracks the longest. A gap at the
        // doorway would show as one step well over 0.1, or as a walked total different from the
        // length.
        const WorldVec3 last = Walk(*path, kStep, [&](const WorldVec3& at) {
            const float step = Distance(at, previous);
            walked += step;
            longest = std::max(longest, step);
            previous = at;
        });
        EXPECT_LT(Distance(last, c.to), 0.05f) << c.name;
        EXPECT_LE(longest, kStep + 0.02f) << c.name << ": a jump in the walk";
        EXPECT_NEAR(walked, length, 0.05f) << c.name;
    }
}

TEST_F(Pathing, ADynamicBoxAcrossTheCorridorBlocksItUntilDetached)
{
    PathMeshFaces faces;
    faces.AddGrid(0, 0, 24, 8, Flat, [](int x, int z) { return x < 8 || x >= 16 || (z >= 3 && z < 5); }, 0, 0.5f);
    faces.Connect();
    Region* region = world.AddRegion("rooms", IntVec3(), &faces);
    const WorldVec3 from(region, {2, 0, 2}), to(region, {10, 0, 2});
    PathFinder& finder = *PathFinder::Get();

    auto block = std::make_unique<DynamicObstacle>();
    // The box stands at x = 6, halfway along the corridor, on its centre line z = 2, so the
    // corridor is closed for the smallest shape.
    block->Create(region, OBBox(Vec3(0.3f, 1.0f, 0.6f), Coords::Translation(Vec3(6.0f, 0.5f, 2.0f))));
    block->Attach();
    // Attaching again replaces the earlier placement, so the finder still counts one obstacle.
    block->Attach();
    EXPECT_EQ(finder.GetNumObstacles(), 1) << "attached again, the old placement went";
    EXPECT_EQ(Find(0, from, to), nullptr);
    block->Detach();
    EXPECT_EQ(finder.GetNumObstacles(), 0);
    EXPECT_NE(Find(0, from, to), nullptr);

    block->Attach();
    EXPECT_EQ(Find(0, from, to), nullptr);
    // Destroying an attached obstacle detaches it, so the corridor is open again without a Detach
    // call.
    block.reset();
    EXPECT_EQ(finder.GetNumObstacles(), 0) << "destroyed, it detached itself";
    EXPECT_NE(Find(0, from, to), nullptr);

    DynamicObstacle ball;
    // A sphere of radius 0.5 on the centre line spans z 1.5 to 2.5, the full width of the 1 m
    // corridor.
    ball.Create(region, Sphere(Vec3(6.0f, 0.5f, 2.0f), 0.5f));
    ball.Attach();
    EXPECT_EQ(Find(0, from, to), nullptr);
    ball.Detach();
    EXPECT_NE(Find(0, from, to), nullptr);
}

TEST_F(Pathing, AnObstacleStandsOnAtMostEightMeshes)
{
    PathMeshFaces faces;
    faces.AddGrid(0, 0, 10, 10, Flat);
    faces.Connect();
    Region* region = world.AddRegion("room", IntVec3(), &faces);
    std::vector<std::unique_ptr<PathMesh>> more;
    // Eight more meshes over the same room, added to the one the region already has, make nine
    // meshes under the obstacle.
    for (int i = 0; i < 8; ++i) {
        more.push_back(std::make_unique<PathMesh>());
        ASSERT_TRUE(more.back()->BuildFromFaces(PathWorld::MeshBox(IntVec3()), {region}, faces.Faces(), {}));
        PathFinder::Get()->AddMesh(more.back().get());
    }
    PathObstacle* obstacle = PathFinder::Get()->CreateObstacle(region, OBBox(Vec3(0.5f, 0.5f, 0.5f), Coords::Translation(Vec3(5, 0.5f, 5))));
    // The placements are capped at kMaxPlacements, and the excess is logged rather than placed.
    EXPECT_EQ(obstacle->GetNumPlacements(), PathObstacle::kMaxPlacements);
    EXPECT_TRUE(engine.Logged("more than 8 path meshes"));
    PathFinder::Get()->DestroyObstacle(obstacle);
    // DestroyObstacle also sets the caller's pointer to null.
    EXPECT_EQ(obstacle, nullptr);
    // The extra meshes are removed from the finder before the unique_ptrs free them at the end of
    // the test.
    for (const auto& mesh : more)
        PathFinder::Get()->RemoveMesh(mesh.get());
}

TEST_F(Pathing, FilledPointsKeepTheirRadiiApart)
{
    PathMeshFaces faces;
    faces.AddGrid(0, 0, 10, 10, Flat);
    faces.Connect();
    Region* region = world.AddRegion("room", IntVec3(), &faces);
    std::vector<WorldVec3> points;
    // One point is asked for each radius given: three radii of 1 give three points.
    ASSERT_TRUE(PathFinder::Get()->FillPointSet(WorldVec3(region, {5, 0, 5}), {1, 1, 1}, points, true));
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
            EXPECT_GE(Distance(points[i], points[j]), 1.4f - 0.01f) << i << ", " << j;
    std::vector<WorldVec3> again;
    ASSERT_TRUE(PathFinder::Get()->FillPointSet(WorldVec3(region, {5, 0, 5}), {1}, again, true));
    // A second call with one radius gets the same first point, so nothing from the first call is
    // still taken up.
    EXPECT_LT(Distance(again[0], points[0]), 0.001f) << "the squares went with the first call";

    std::vector<WorldVec3> nowhere{WorldVec3(region, {1, 1, 1})};
    // A centre at (40, 40) lies off the 10 by 10 mesh. The call fails and also empties the vector
    // that held one point.
    EXPECT_FALSE(PathFinder::Get()->FillPointSet(WorldVec3(region, {40, 0, 40}), {1}, nowhere, true));
    EXPECT_TRUE(nowhere.empty());
}

TEST(PathFinderShapes, TheShapeOfAnExtentIsTheNearestAndTheUniqueIndexStartsAtTwo)
{
    const struct {
        float extent;
        int shape;
    } cases[] = {{0.0f, 0}, {0.4f, 0}, {0.5f, 0}, {0.7f, 1}, {1.05f, 1}, {1.2f, 2}, {5.0f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(PathFinder::GetShapeIndexFromExtents(c.extent), c.shape) << c.extent;
    TestEngine engine;
    // Destroying first makes the next Get build a new finder, whose unique index count starts at
    // 2.
    PathFinder::Destroy();
    EXPECT_EQ(PathFinder::Get()->GetUniqueIndex(), 2);
    EXPECT_EQ(PathFinder::Get()->GetUniqueIndex(), 3);
    // After indices 2 and 3 are handed out, shape 2 exists but shapes 3 and -1 do not.
    EXPECT_EQ(PathFinder::Get()->GetAgentShape(3), nullptr);
    EXPECT_EQ(PathFinder::Get()->GetAgentShape(-1), nullptr);
    EXPECT_NE(PathFinder::Get()->GetAgentShape(2), nullptr);
    PathFinder::Destroy();
}

TEST(PathFinderCandidates, TheLaterOfEqualMissesWinsAndANearTieGoesToTheShorter)
{
    const struct {
        const char* name;
        PathCandidate candidate, best;
        bool replaces;
    } cases[] = {
        {"equal miss, longer", {1.0f, 20.0f}, {1.0f, 10.0f}, true},
        {"smaller miss, longer", {0.5f, 20.0f}, {1.0f, 10.0f}, true},
        {"larger miss, shorter", {1.5f, 5.0f}, {1.0f, 10.0f}, false},
        {"rounding more, shorter", {1.0000001f, 5.0f}, {1.0f, 10.0f}, true},
        {"rounding more, longer", {1.0000001f, 15.0f}, {1.0f, 10.0f}, false},
        {"rounding more, as long", {1.0000001f, 10.0f}, {1.0f, 10.0f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.candidate.Replaces(c.best), c.replaces) << c.name;
}

// A root that answers an interface version of its choice and nothing else.
template <int Major, int Minor>
class OldRoot final : public iNavEngine {
public:
    // Ignores the error handler and builds a root that reports only the chosen version. Release
    // deletes it, and every other call returns false or null.
    static iNavEngine* Make(iErrorHandler*) { return new OldRoot; }
    int GetInterfaceMajorVersion() const override { return Major; }
    int GetInterfaceMinorVersion() const override { return Minor; }
    const char* const* GetVersionAttributes() const override { return nullptr; }
    bool IsValidShape(int, const std::int32_t*) const override { return false; }
    iShape* NewShape(int, const std::int32_t*) override { return nullptr; }
    iGroundMesh* LoadMesh(const char*, const char*, std::size_t) override { return nullptr; }
    void ReleaseUnused() override {}
    void Release() override { delete this; }
};

// A factory that makes nothing, to test the case of a loaded entry point with no engine behind it.
iNavEngine* NoRoot(iErrorHandler*)
{
    return nullptr;
}

TEST(PathFinderLibrary, WithoutItsLibraryThePathFinderFindsNothingAndSaysWhy)
{
    const struct {
        const char* name;
        std::string library;
        NavEngineFactory factory;
        const char* logged;
    } cases[] = {
        {"a library that is not there", "NoSuchNavLibrary", nullptr, "Unable to load path-finding library"},
        {"a name with a path", "../NavLayer", nullptr, "name refused"},
        {"an entry point that makes nothing", "", &NoRoot, "Couldn't load"},
        {"interface 2.41", "", &OldRoot<2, 41>::Make, "interface 2.41"},
        {"interface 3.50", "", &OldRoot<3, 50>::Make, "interface 3.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine engine;
        PathWorld world(engine);
        // Each case destroys the finder and sets the name and factory before Get, so the load is
        // attempted afresh under those settings.
        PathFinder::Destroy();
        PathFinder::SetLibraryName(c.library);
        PathFinder::SetLibraryFactory(c.factory);
        PathFinder& finder = *PathFinder::Get();
        EXPECT_EQ(finder.GetNavEngine(), nullptr);
        EXPECT_TRUE(engine.Logged(c.logged));
        EXPECT_TRUE(engine.Logged("Couldn't load the path-finding library"));

        PathMeshFaces faces = PillarRoom();
        // The region is added without faces, and its mesh is built by hand below, so the build's
        // failure can be checked.
        Region* room = world.AddRegion("room", IntVec3(), nullptr);
        EXPECT_FALSE(PathWorld::MeshOf(*room).BuildFromFaces(PathWorld::MeshBox(IntVec3()), {room}, faces.Faces(), {}));
        const WorldVec3 a(room, {2, 0, 5}), b(room, {8, 0, 5});
        EXPECT_EQ(finder.FindPath(0, a, b, Vec3(), 1, 0.5f, 0.5f, 1, 1000), nullptr);
        EXPECT_EQ(finder.GetFurthestPoint(0, a, b).GetRegion(), nullptr);
        // Without the library, TestPointCollide reports a collision, and every other query returns
        // failure or null.
        EXPECT_TRUE(finder.TestPointCollide(a));
        std::vector<WorldVec3> points;
        EXPECT_FALSE(finder.FillPointSet(a, {1}, points, true));
        PathObstacle* obstacle = finder.CreateObstacle(room, OBBox(Vec3(1, 1, 1), Coords::Translation(b.GetRegionPosition())));
        // Obstacles can still be created without the library, but they are placed on no mesh.
        ASSERT_NE(obstacle, nullptr);
        EXPECT_EQ(obstacle->GetNumPlacements(), 0);
        finder.DestroyObstacle(obstacle);
    }
    // The default name is restored and the factory cleared, so later tests load the real library
    // again.
    PathFinder::SetLibraryName(PathFinder::kDefaultLibraryName);
    PathFinder::SetLibraryFactory(nullptr);
}

TEST(PathFinderLibrary, LoadsByNameOrFromAFactoryAndLogsItsVersion)
{
    // A null factory means loading by library name; the second pass builds the engine from
    // Nav::MakeNavEngine directly.
    for (const NavEngineFactory factory : {NavEngineFactory(nullptr), NavEngineFactory(&Nav::MakeNavEngine)}) {
        TestEngine engine;
        PathFinder::Destroy();
        PathFinder::SetLibraryFactory(factory);
        EXPECT_NE(PathFinder::Get()->GetNavEngine(), nullptr);
        // Both ways of loading must log the loaded version, and all three agent shapes 0 to 2 must
        // exist.
        EXPECT_TRUE(engine.Logged("Path-finding library loaded version 1.0"));
        for (int s = 0; s < 3; ++s)
            EXPECT_NE(PathFinder::Get()->GetAgentShape(s), nullptr);
        PathFinder::Destroy();
    }
    PathFinder::SetLibraryFactory(nullptr);
}

TEST(PathFinderFaces, FacesWithoutAreaOrTurnedTheWrongWayAreDropped)
{
    TestEngine engine;
    // Builds a face tagged with a section number, so the faces that survive can be identified by
    // that number afterwards.
    const auto face = [](Vec3 a, Vec3 b, Vec3 c, int section) {
        PathFace f;
        f.section = section;
        f.corners[0] = a;
        f.corners[1] = b;
        f.corners[2] = c;
        return f;
    };
    std::vector<PathFace> faces = {
        face({0, 0, 0}, {0, 0, 1}, {1, 0, 1}, 0),         // clockwise from above: kept
        face({0, 0, 0}, {1, 0, 1}, {0, 0, 1}, 1),         // anticlockwise
        face({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 2),         // a line
        face({0, 0, 0}, {0, 0, 0.004f}, {0.004f, 0, 0.004f}, 3), // smaller than a mesh unit
        face({5, 0, 5}, {5, 1, 6}, {6, 2, 5}, 4),         // clockwise, sloped: kept
    };
    // Invalid faces are removed in place, and the survivors keep their order, as sections 0 then 4
    // show.
    PathFinder::Get()->RemoveInvalidFaces(faces);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].section, 0);
    EXPECT_EQ(faces[1].section, 4);
    PathFinder::Destroy();
}

TEST_F(Pathing, StraightSegmentsWalkByTheirLengthAndCarryTheRestOn)
{
    PathMeshFaces faces;
    faces.AddGrid(0, 0, 10, 10, Flat);
    faces.Connect();
    Region* region = world.AddRegion("room", IntVec3(), &faces);
    // The first segment is 5 long, from (0, 0, 1) to (5, 0, 1).
    Path path(PathFinder::Get()->GetAgentShape(0), WorldVec3(region, {0, 0, 1}), WorldVec3(region, {5, 0, 1}), nullptr);
    path.AddSegment(WorldVec3(region, {5, 0, 1}), WorldVec3(region, {5, 0, 4}));
    // The end point has no region, so this segment is refused and the count stays at two.
    path.AddSegment(WorldVec3(region, {5, 0, 4}), WorldVec3(nullptr, {9, 0, 9})); // other regions: not added
    EXPECT_EQ(path.GetNumSegments(), 2);
    // 5 along x plus 3 along z makes 8.
    EXPECT_FLOAT_EQ(path.GetLength(), 8.0f);

    const struct {
        float distance;
        Vec3 position;
        Vec3 direction;
        int segment;
    } steps[] = {
        {0.0f, {0, 0, 1}, {0, 0, 0}, 0},
        {2.0f, {2, 0, 1}, {1, 0, 0}, 0},
        {4.0f, {5, 0, 2}, {0, 0, 1}, 1},
        {0.5f, {5, 0, 2.5f}, {0, 0, 1}, 1},
        {9.0f, {5, 0, 4}, {0, 0, 1}, 2},
    };
    // Each Advance distance moves on from where the previous call stopped. The cumulative totals
    // are 0, 2, 6, 6.5 and then past 8.
    WorldVec3 position(region, {0, 0, 1});
    Vec3 direction;
    for (const auto& step : steps) {
        // At a total of 6, the first segment takes 5 and the other 1 carries over to (5, 0, 2) on
        // segment 1. The final 9 is clamped at the end (5, 0, 4), with the segment index moving to
        // 2, past the last segment.
        path.Advance(step.distance, position, direction);
        EXPECT_NEAR((position.GetRegionPosition() - step.position).Length(), 0.0f, 1e-5f) << step.distance;
        EXPECT_NEAR((direction - step.direction).Length(), 0.0f, 1e-5f) << step.distance;
        EXPECT_EQ(path.GetCurrentSegment(), step.segment) << step.distance;
    }
}

TEST_F(Pathing, ASegmentWhoseMeshWentIsDeadButTheRestOfThePathStillCounts)
{
    PathMeshFaces faces = PillarRoom();
    Region* region = world.AddRegion("room", IntVec3(), &faces);
    OwnedPath path = Find(0, WorldVec3(region, {2, 0, 5}), WorldVec3(region, {8, 0, 5}));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->GetNumSegments(), 1);
    const WorldVec3 end = path->GetEnd();
    // A straight 2 m segment is added going +z from the mesh path's end, so the path has one mesh
    // segment and one straight segment.
    path->AddSegment(end, WorldVec3(region, end.GetRegionPosition() + Vec3(0, 0, 2)));
    WorldVec3 position = path->GetStart();
    Vec3 direction;
    path->Advance(0.5f, position, direction);
    // Walking a mesh path heads from the agent to the path's next point.
    EXPECT_NEAR(direction.Length(), 1.0f, 1e-4f);
    // The start is in the pillar's row, so the first heading must turn in z to go round it.
    EXPECT_GT(std::fabs(direction.z), 0.1f) << "heading round the pillar";

    // Clearing the mesh kills the mesh segment, leaving only the straight 2 m in the length.
    PathWorld::MeshOf(*region).Clear();
    EXPECT_FLOAT_EQ(path->GetLength(), 2.0f);
    const WorldVec3 stopped = position;
    // The walker is still on the dead first segment, so even a distance of 100 moves it nowhere
    // and the segment index stays 0.
    path->Advance(100.0f, position, direction);
    EXPECT_EQ(position, stopped) << "the dead segment is never walked past";
    EXPECT_EQ(path->GetCurrentSegment(), 0);
}

TEST_F(Pathing, DestroyingThePathFinderKillsThePathsOnItsMeshes)
{
    PathMeshFaces faces = PillarRoom();
    Region* region = world.AddRegion("room", IntVec3(), &faces);
    OwnedPath path = Find(0, WorldVec3(region, {2, 0, 5}), WorldVec3(region, {8, 0, 5}));
    ASSERT_NE(path, nullptr);
    WorldVec3 position = path->GetStart();
    Vec3 direction;
    path->Advance(1.0f, position, direction);
    // Destroying the finder clears the region's mesh, which leaves the path's only segment dead
    // and its length zero.
    PathFinder::Destroy();
    EXPECT_FALSE(PathWorld::MeshOf(*region).HasMesh());
    EXPECT_FLOAT_EQ(path->GetLength(), 0.0f);
    path.reset();
}

// Meshes come and go on one thread while others find and walk paths over the same room.
TEST_F(Pathing, MeshesComeAndGoWhileOtherThreadsFindAndWalkPaths)
{
    PathMeshFaces faces = PillarRoom();
    Region* region = world.AddRegion("room", IntVec3(), &faces);
    std::atomic<bool> done{false};
    std::atomic<int> walked{0};
    std::thread changer([&] {
        for (int i = 0; i < 12; ++i) {
            // Each mesh is local to one pass of the loop and is removed from the finder before it
            // is cleared and goes out of scope.
            PathMesh mesh;
            EXPECT_TRUE(mesh.BuildFromFaces(PathWorld::MeshBox(IntVec3()), {region}, faces.Faces(), {}));
            PathFinder::Get()->AddMesh(&mesh);
            // The 2 ms pause keeps each mesh in the finder long enough for the finder threads to
            // meet it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            PathFinder::Get()->RemoveMesh(&mesh);
            mesh.Clear();
        }
        done = true;
    });
    std::vector<std::thread> finders;
    for (int t = 0; t < 2; ++t) {
        finders.emplace_back([&, t] {
            // Thread t uses shape t, and the two threads take mirrored lines, z from 5 + t to 5 -
            // t, so their queries differ.
            const WorldVec3 from(region, {2, 0, 5.0f + t}), to(region, {8, 0, 5.0f - t});
            while (!done) {
                std::unique_ptr<Path> path(
                    PathFinder::Get()->FindPath(t, from, to, Vec3(1, 0, 0), 1.0f, 0.5f, 0.5f, 2.0f, 100000));
                // A failed search is retried until the changer is done.
                if (path == nullptr)
                    continue;
                WorldVec3 position = path->GetStart();
                Vec3 direction;
                // Walks 40 steps of 0.5, up to 20 m, while meshes may be added or removed under
                // the path.
                for (int step = 0; step < 40; ++step)
                    path->Advance(0.5f, position, direction);
                ++walked;
            }
        });
    }
    changer.join();
    for (std::thread& finder : finders)
        finder.join();
    // At least one path must be found and walked during the churn.
    EXPECT_GT(walked.load(), 0);
}

} // namespace
} // namespace GAME
