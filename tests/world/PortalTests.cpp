/*
 * Checks portals and region connectivity. A portal's triangles set its enlarged bounding box, its
 * choke point and its plane. A pair joined by JoinByDoorway gives matching transforms between the
 * two regions, and WorldVec3::Translate crosses it only from the front, when portals are not
 * ignored. Further tests cover portals whose other side is missing, portals without triangles,
 * segment tracing, and registration with the PathFinder singleton while a portal is placed. The
 * Connectivity fixture exposes World::BuildConnectivity to test neighbours by touching boxes,
 * depth-limited searches, region removal and lookups by id among loaded and all regions.
 */
#include "core/math/Frustum.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "entities/pathing/PathFinder.h"
#include "world/World.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "support/MathTestUtil.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using TestSupport::AddTestRegion;
using TestSupport::DoorwayTriangles;
using TestSupport::JoinByDoorway;
using TestSupport::Near;
using TestSupport::PortalFrame;

// Regions a and b far apart in the world, joined only by a doorway between a's high-x face and
// b's low-x face.
class Portals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The offsets are 1000 apart, so the boxes cannot touch and only the doorway links a and
        // b.
        a = AddTestRegion(world, "a", IntVec3(0, 0, 0));
        b = AddTestRegion(world, "b", IntVec3(1000, 0, 0));
        pair = JoinByDoorway(*a, *b);
    }

    World world;
    Region* a = nullptr;
    Region* b = nullptr;
    TestSupport::PortalPair pair;
};

TEST_F(Portals, ShapeGivesTheEnlargedBoxAndTheChokePointAtItsBottomMiddle)
{
    Portal portal;
    // A bare portal that is not placed in any region, so its local shape is checked alone.
    portal.SetTriangles(DoorwayTriangles());
    EXPECT_TRUE(Near(portal.GetLocalBoundingBox().center, Vec3(0, 1, 0)));
    // The box is 0.1 larger on each axis than the triangles, which gives the flat doorway a depth
    // of 0.1.
    EXPECT_TRUE(Near(portal.GetLocalBoundingBox().extents, Vec3(1.1f, 1.1f, 0.1f)));
    EXPECT_TRUE(Near(portal.GetLocalChokePoint().origin, Vec3(0, -0.1f, 0)));
    EXPECT_EQ(portal.GetLocalChokePoint().xAxis, Vec3(1, 0, 0)) << "translation only";

    // In a, the doorway lies on a's face at x = 64, with the choke point 0.1 below the floor at z
    // = 32.
    EXPECT_TRUE(Near(pair.inA->GetChokePoint().GetOrigin().GetRegionPosition(), Vec3(64, -0.1f, 32)));
    EXPECT_EQ(pair.inA->GetChokePoint().GetRegion(), a);
    EXPECT_TRUE(Near(pair.inA->GetPlane().normal, Vec3(-1, 0, 0))) << "facing back into a";
}

TEST_F(Portals, APairJoinsFaceToFaceWithoutMirroring)
{
    Coords through;
    Region* other = nullptr;
    // Fills the transform into b and the region it leads to, and returns false if either is
    // missing.
    ASSERT_TRUE(pair.inA->GetFrontToBackCoords(through, other));
    EXPECT_EQ(other, b);
    // One unit past a's doorway is one unit into b, at the same height and the same z.
    EXPECT_TRUE(Near(through.TransformPoint(Vec3(65, 1, 33)), Vec3(1, 1, 33), 1e-4f));
    EXPECT_TRUE(Near(through.TransformVector(Vec3(1, 0, 0)), Vec3(1, 0, 0)));
    EXPECT_TRUE(Near(through.TransformVector(Vec3(0, 0, 1)), Vec3(0, 0, 1))) << "no mirror";
    EXPECT_FALSE(through.IsMirrored());

    Coords back;
    Region* home = nullptr;
    ASSERT_TRUE(pair.inB->GetBackToFrontCoords(back, home));
    EXPECT_TRUE(Near(back, through)) << "a's front-to-back is b's back-to-front";

    // return_ avoids the keyword return.
    Coords return_;
    ASSERT_TRUE(pair.inB->GetFrontToBackCoords(return_, home));
    EXPECT_EQ(home, a);
    // Within 1e-4, b's front-to-back undoes a's.
    EXPECT_TRUE(Near(return_ * through, Coords::Identity(), 1e-4f)) << "there and back again";
}

TEST_F(Portals, PointsCrossFromTheFrontOnlyAndNotWhenPortalsAreIgnored)
{
    WorldVec3 walker(a, {63, 1, 32.5f});
    // Leaving x = 63 and moving 2 units crosses the plane at 64, so the point ends one unit into
    // b.
    walker.Translate({2, 0, 0}, false);
    EXPECT_EQ(walker.GetRegion(), b);
    EXPECT_TRUE(Near(walker.GetRegionPosition(), Vec3(1, 1, 32.5f), 1e-4f));
    walker.Translate({-2, 0, 0}, false);
    EXPECT_EQ(walker.GetRegion(), a) << "and back through b's side";
    EXPECT_TRUE(Near(walker.GetRegionPosition(), Vec3(63, 1, 32.5f), 1e-4f));

    // A step that ends exactly on the doorway does not cross yet; the next one does, both ways.
    WorldVec3 stepper(a, {63, 1, 32.5f});
    stepper.Translate({1, 0, 0}, false);
    // A step that ends exactly on the plane is compared exactly: the point stays in a at x = 64.
    EXPECT_EQ(stepper, WorldVec3(a, {64, 1, 32.5f}));
    stepper.Translate({1, 0, 0}, false);
    EXPECT_EQ(stepper.GetRegion(), b);
    EXPECT_TRUE(Near(stepper.GetRegionPosition(), Vec3(1, 1, 32.5f), 1e-4f));
    stepper.Translate({-1, 0, 0}, false);
    EXPECT_EQ(stepper.GetRegion(), b) << "on b's doorway";
    stepper.Translate({-1, 0, 0}, false);
    EXPECT_EQ(stepper.GetRegion(), a);
    EXPECT_TRUE(Near(stepper.GetRegionPosition(), Vec3(63, 1, 32.5f), 1e-4f));
    // The point is on a's side again at x = 63 and moves only in z, so it never reaches the
    // doorway's plane.
    stepper.Translate({0, 0, 0.25f}, false);
    EXPECT_EQ(stepper.GetRegion(), a) << "moving along a doorway's plane is not crossing it";

    WorldVec3 ignoring(a, {63, 1, 32.5f});
    ignoring.Translate({2, 0, 0}, true);
    // With portals ignored the point stays in a at x = 65, outside a's box, because b's offset of
    // 1000 is far away.
    EXPECT_EQ(ignoring, WorldVec3(a, {65, 1, 32.5f})) << "no region holds it by offsets";

    WorldVec3 beside(a, {63, 1, 40});
    // At z = 40 the move passes outside the doorway's triangles, so no crossing happens even
    // though the plane x = 64 is passed.
    beside.Translate({2, 0, 0}, false);
    EXPECT_EQ(beside.GetRegion(), a) << "passing beside the doorway";

    // A ray from behind the plane never hits. From x = 60 with direction (2, 0, 0) the plane at 64
    // lies 4 units away, which is 2 direction lengths, so the result is measured in units of the
    // ray's direction.
    EXPECT_EQ(pair.inA->GetIntersection(Ray({66, 1, 32}, {-2, 0, 0})), Infinity) << "seen from behind";
    EXPECT_FLOAT_EQ(pair.inA->GetIntersection(Ray({60, 1, 32}, {2, 0, 0})), 2.0f);
    EXPECT_FALSE(pair.inA->IsFrontFacing({64, 1, 32})) << "on the plane";
    EXPECT_TRUE(pair.inA->IsFrontFacing({63.9f, 1, 32}));
}

TEST_F(Portals, AMissingOtherSideLeavesTheOutputsAlone)
{
    // The id is freshly made unique, so no region in the world has it.
    Portal* lonely = a->CreatePortal();
    lonely->SetTriangles(DoorwayTriangles());
    RegionId nowhere;
    nowhere.CreateUnique();
    lonely->SetConnectedRegionId(nowhere);
    EXPECT_EQ(lonely->GetConnectedRegion(), nullptr);
    EXPECT_EQ(lonely->GetConnectedPortal(), nullptr);
    // Both outputs are preset, so the test can see that failing calls leave them unchanged.
    Coords out = Coords::Translation({7, 7, 7});
    Region* region = a;
    EXPECT_FALSE(lonely->GetFrontToBackCoords(out, region));
    EXPECT_FALSE(lonely->GetBackToFrontCoords(out, region));
    EXPECT_EQ(out, Coords::Translation({7, 7, 7}));
    EXPECT_EQ(region, a);

    lonely->SetConnectedRegionId(b->GetId()); // the region exists, the portal does not
    EXPECT_EQ(lonely->GetConnectedRegion(), b);
    EXPECT_EQ(lonely->GetConnectedPortal(), nullptr);
    EXPECT_FALSE(lonely->GetFrontToBackCoords(out, region));
}

TEST_F(Portals, APortalWithoutShapeIsNeverHitOrSeen)
{
    Portal* empty = a->CreatePortal();
    // With no triangles the plane normal stays zero, so the portal is never front-facing, hit or
    // inside a frustum.
    EXPECT_EQ(empty->GetPlane().normal, Vec3());
    EXPECT_FALSE(empty->IsFrontFacing({0, 0, 0}));
    EXPECT_EQ(empty->GetIntersection(Ray({0, 0, -5}, {0, 0, 1})), Infinity);
    Frustum everything;
    // A one-plane frustum that the placed doorway passes, while the shapeless portal still fails
    // it.
    everything.planes = {Plane({0, 1, 0}, 1e6f)};
    EXPECT_FALSE(empty->TestIntersection(everything));
    EXPECT_TRUE(pair.inA->TestIntersection(everything));
}

TEST_F(Portals, TracingFindsTheNearestPortalWithinTheSegment)
{
    // A separate region, so a's doorway cannot take part in the trace.
    Region* lane = AddTestRegion(world, "lane", IntVec3(0, 0, 5000));
    Portal* far = lane->CreatePortal();
    Portal* near = lane->CreatePortal();
    far->SetTriangles(DoorwayTriangles());
    near->SetTriangles(DoorwayTriangles());
    // Both face the ray's origin at x = 0, at 7 and 4 units along x.
    far->SetCoords(PortalFrame({7, 0, 0}, {-1, 0, 0}));
    near->SetCoords(PortalFrame({4, 0, 0}, {-1, 0, 0}));
    // distance is both the segment's length going in and the hit distance coming out.
    float distance = 10.0f;
    // Both portals are hit within 10, and the nearer one at 4 wins whatever order they were
    // created in.
    EXPECT_EQ(lane->TraceSegmentAgainstPortals(Ray({0, 1, 0}, {1, 0, 0}), distance), near);
    EXPECT_FLOAT_EQ(distance, 4.0f);

    float shortDistance = 3.0f;
    // At length 3 neither portal at 4 or 7 is reached, so nullptr is returned and the length is
    // left unchanged.
    EXPECT_EQ(lane->TraceSegmentAgainstPortals(Ray({0, 1, 0}, {1, 0, 0}), shortDistance), nullptr);
    EXPECT_EQ(shortDistance, 3.0f);
}

TEST_F(Portals, PortalsAreKnownToThePathFinderWhilePlaced)
{
    Portal* portal = a->CreatePortal();
    portal->SetTriangles(DoorwayTriangles());
    // Triangles alone do not register a portal with the path finder; SetCoords does.
    EXPECT_FALSE(PathFinder::Get()->HasPortal(portal));
    portal->SetCoords(PortalFrame({10, 0, 10}, {0, 0, 1}));
    EXPECT_TRUE(PathFinder::Get()->HasPortal(portal));
    EXPECT_EQ(a->GetPortal(portal->GetId()), portal);
    // Indices run from 0 to GetNumPortals() - 1, and any index outside that range, including -1,
    // gives nullptr.
    EXPECT_EQ(a->GetPortal(a->GetNumPortals() - 1), portal);
    EXPECT_EQ(a->GetPortal(a->GetNumPortals()), nullptr);
    EXPECT_EQ(a->GetPortal(-1), nullptr);
    // Destroying the portal unregisters it and leaves a with only its doorway portal from the
    // fixture.
    a->DestroyPortal(portal);
    EXPECT_FALSE(PathFinder::Get()->HasPortal(portal));
    EXPECT_EQ(a->GetNumPortals(), 1);
}

// Regions in a row along x (boxes 64 wide) with gaps between some.
class Connectivity : public ::testing::Test {
protected:
    // Subclass that makes the protected BuildConnectivity callable from the tests.
    class BuildingWorld : public World {
    public:
        using World::BuildConnectivity;
    };
    BuildingWorld world;
};

TEST_F(Connectivity, TouchingBoxesConnectAndSearchesStopAtTheDepth)
{
    Region* r0 = AddTestRegion(world, "r0", IntVec3(0, 0, 0));
    Region* r1 = AddTestRegion(world, "r1", IntVec3(64, 0, 0));
    Region* r2 = AddTestRegion(world, "r2", IntVec3(128, 0, 0));
    // With boxes 64 wide, r2 ends at 192, so near starts a 1-unit gap later and apart ends 4 units
    // before r0.
    Region* near = AddTestRegion(world, "near", IntVec3(193, 0, 0));  // 1 unit past r2
    Region* apart = AddTestRegion(world, "apart", IntVec3(-68, 0, 0)); // 4 units before r0
    world.BuildConnectivity();

    EXPECT_TRUE(world.IsConnectivityBuilt());
    // The list holds only other regions, so r0 is absent from its own list even though
    // IsNeighbor(r0) is true.
    EXPECT_EQ(r0->GetConnectedRegions(), std::vector<Region*>{r1});
    EXPECT_TRUE(r2->IsNeighbor(near)) << "within the 2-unit margin";
    EXPECT_FALSE(r0->IsNeighbor(apart));
    EXPECT_TRUE(r0->IsNeighbor(r0));

    // Depth counts region-to-region steps: r1 needs 1, r2 needs 2, and depth 0 only reaches the
    // region itself. A null target is never connected.
    struct Case {
        Region *from, *to;
        int depth;
        bool connected;
    } cases[] = {
        {r0, r0, 0, true}, {r0, r1, 1, true}, {r0, r1, 0, false}, {r0, r2, 1, false}, {r0, r2, 2, true},
        {r0, near, 3, true}, {r0, apart, 10, false}, {r0, nullptr, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world.AreRegionsConnected(c.from, c.to, c.depth), c.connected)
            << c.from->GetName() << " to " << (c.to ? c.to->GetName() : "null") << " depth " << c.depth;

    std::set<Region*> set;
    // With depth 1 the set already reaches r2, two steps away, while AreRegionsConnected needs
    // depth 2 for the same pair.
    world.GetConnectedRegionSet(r0, set, 1);
    EXPECT_EQ(set, (std::set<Region*>{r0, r1, r2}));

    // Removes r1. The regions after it move down one index, so r2 becomes index 1, and r0 loses
    // its only connection.
    world.RemoveRegion(1);
    EXPECT_EQ(world.GetNumRegions(), 4);
    for (int i = 0; i < world.GetNumRegions(); ++i)
        EXPECT_EQ(world.GetRegion(i)->GetRegionIndex(), i);
    EXPECT_TRUE(r0->GetConnectedRegions().empty()) << "the removed region leaves every list";
    EXPECT_EQ(world.GetRegionIndex(r2), 1);
}

TEST_F(Connectivity, IdsAreFoundAmongLoadedRegionsFirstAndAmongAllAfter)
{
    Region* first = AddTestRegion(world, "first", IntVec3());
    Region* second = AddTestRegion(world, "second", IntVec3(64, 0, 0));
    // Both regions now share one id, so lookup order decides which is returned.
    second->SetId(first->GetId()); // two regions with one id: the order decides
    // Nothing is loaded yet, so a search of loaded regions first falls back to all regions and
    // finds first.
    EXPECT_EQ(world.GetRegionById(first->GetId(), true), first);
    world.SetRegionLoaded(second, true);
    // Setting the same region loaded twice keeps a single entry.
    world.SetRegionLoaded(second, true);
    EXPECT_EQ(world.GetLoadedRegions().size(), 1u);
    EXPECT_EQ(world.GetRegionById(first->GetId(), true), second);
    // Searching all regions in order still finds first, even though second is loaded.
    EXPECT_EQ(world.GetRegionById(first->GetId(), false), first);
    world.SetRegionLoaded(second, false);
    // A null region is ignored and does not add an entry.
    world.SetRegionLoaded(nullptr, true);
    EXPECT_TRUE(world.GetLoadedRegions().empty());
    EXPECT_EQ(world.GetRegionById(RegionId(9, 9, 9, 9), true), nullptr);
}

} // namespace
} // namespace GAME
