/*
 * Exercises the World queries that reach across regions: distances, floor heights, cones, picks,
 * rays through portals, region searches, geometry, collisions, disturbances and grass winds. The
 * WorldQueries fixture builds a three-region world with a doorway, and most tests add terrain,
 * water, grids or test entities to it before asking the world a question. Several expectations
 * hold only because of the fixture's layout: b is far from a in space but one doorway step away,
 * while c touches a without a doorway. TearDown unloads the world and tears down the object, id
 * and pathing singletons, so each test starts from a fresh state.
 */
#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/PathFinder.h"
#include "entities/PhysicsGrassWind.h"
#include "terrain/Terrain.h"
#include "world/World.h"
#include "world/coords/WorldIntersection.h"
#include "world/coords/WorldRay.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "support/GroundFakes.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::ContactCalls;
using TestSupport::FlatGrid;
using TestSupport::FlatSurface;
using TestSupport::FlatTerrain;
using TestSupport::FlatWater;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;

// Single-precision pi, used to turn degrees into radians when placing entities around the cone's
// apex and to build the cone angle limits.
constexpr float kPi = 3.1415927f;

// Fetched on every call rather than cached, because TearDown destroys the manager after each test.
ObjectManager& Objects()
{
    return *ObjectManager::Get();
}

// A world of three regions with the test box (64 by 32 by 64), each with a finished level:
// `a` at the origin, `c` beside it (offset (64, 0, 0)) and `b` far away (offset (100000, 0, 0))
// but joined to `a` by a doorway on a's high-x face. Loaded in the order a, c, b.
class WorldQueries : public ::testing::Test {
protected:
    // PickEntityAnswersFromTheFirstLoadedRegionThatHits depends on a being loaded before c, so
    // reordering these calls changes that test's expected answer. The doorway is made only after
    // both ends have levels.
    void SetUp() override
    {
        World& world = engine.MakeWorld();
        a = AddLoaded(world, "levels/a.lvl", IntVec3(0, 0, 0));
        c = AddLoaded(world, "levels/c.lvl", IntVec3(64, 0, 0));
        b = AddLoaded(world, "levels/b.lvl", IntVec3(100000, 0, 0));
        doorway = TestSupport::JoinByDoorway(*a, *b);
    }
    // The world is unloaded before pending objects are destroyed, so the entities it drops are
    // destroyed in the same pass. The singletons go last, so no later test inherits their objects,
    // ids or pathing state.
    void TearDown() override
    {
        engine.GetWorld()->Unload();
        Objects().DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    // Gives each region a finished level with a 64 by 64 space, so every fixture region can answer
    // queries without any streaming.
    static Region* AddLoaded(World& world, const char* name, const IntVec3& offset)
    {
        Region* region = TestSupport::AddTestRegion(world, name, offset);
        auto level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64, 64));
        region->SetLevel(std::move(level));
        // After the move, the local `level` no longer owns anything, so PostLoad has to go through
        // the region's pointer.
        region->GetLevelPtr()->PostLoad(false);
        return region;
    }

    World& GetWorld() { return *engine.GetWorld(); }
    // Dereferences without a null check, so it is only meant for regions built by AddLoaded.
    static Level& LevelOf(Region* region) { return *region->GetLevelPtr(); }

    // Size and solidity are set before the entity is added to the level, so the level sees the
    // final bounds when it inserts the entity. The default size of 0.5 puts an entity's faces 0.5
    // from its centre, which the pick test's 19.5 relies on.
    WorldTestEntity* Place(Region* region, const Vec3& at, float size = 0.5f)
    {
        auto* entity = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);
        entity->size = size;
        entity->solid = true;
        LevelOf(region).AddEntity(entity, Coords::Translation(at));
        return entity;
    }

    TestEngine engine;
    WorldTestData data{engine};
    Region* a = nullptr;
    Region* b = nullptr;
    Region* c = nullptr;
    TestSupport::PortalPair doorway;
};

TEST_F(WorldQueries, DistancesTakeTheShortWayThroughPortals)
{
    struct Case {
        const char* name;
        WorldVec3 from, to;
        float squared;
    };
    const Case cases[] = {
        {"same region", WorldVec3(a, {10, 1, 10}), WorldVec3(a, {13, 1, 14}), 25.0f},
        {"through the doorway", WorldVec3(a, {63.5f, 1, 32}), WorldVec3(b, {0.5f, 1, 32}), 1.0f},
        {"beside, by the offsets", WorldVec3(a, {63, 1, 32}), WorldVec3(c, {1, 1, 32}), 4.0f},
        {"no region", WorldVec3(nullptr, {0, 0, 0}), WorldVec3(a, {0, 0, 0}), Infinity},
        {"to no region", WorldVec3(a, {0, 0, 0}), WorldVec3(nullptr, {0, 0, 0}), Infinity},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Only finite cases check the distance and the direction, since a square root or a
        // direction has no finite value to compare against when either end has no region.
        if (t.squared < Infinity) {
            EXPECT_NEAR(GetWorld().GetDistanceSquared(t.from, t.to), t.squared, 1e-3f);
            EXPECT_NEAR(GetWorld().GetDistance(t.from, t.to), std::sqrt(t.squared), 1e-3f);
            // The direction is not normalised, so its squared length must equal the squared
            // distance.
            EXPECT_NEAR(GetWorld().GetDirection(t.from, t.to).LengthSquared(), t.squared, 1e-3f);
        } else {
            EXPECT_EQ(GetWorld().GetDistanceSquared(t.from, t.to), Infinity);
        }
    }
    // b's x 0.5 sits one unit past a's x 63.5 once the doorway on a's high-x face is crossed, so
    // the way runs +1 along x.
    const Vec3 way = GetWorld().GetDirection(WorldVec3(a, {63.5f, 1, 32}), WorldVec3(b, {0.5f, 1, 32}));
    EXPECT_NEAR(way.x, 1.0f, 1e-4f) << "the direction through the doorway, not normalised";
}

TEST_F(WorldQueries, TheNearestFloorIsBelowElseAboveElseNone)
{
    FlatSurface ground;
    ground.height = 0.0f;
    LevelOf(a).SetTerrain(std::make_unique<FlatTerrain>(a, ground));
    // A slab overhead, out of reach of the downward ray.
    WorldTestEntity* ceiling = Place(a, {10, 6, 10}, 0.5f);
    ASSERT_TRUE(ceiling->solid);

    struct Case {
        Region* region;
        Vec3 point;
        float floor;
    };
    // The expectations treat the slab's top as its centre 6 plus its size 0.5, which gives 6.5.
    // From y 1, that top is 5.5 overhead, so the ground at 0 below wins.
    const Case cases[] = {
        {a, {10, 1, 10}, 0.0f},     // under the ceiling, the floor below
        {a, {10, 2.4f, 10}, 0.0f},  // just within reach below
        {a, {10, -3, 10}, 0.0f},    // under the floor: found above
        {a, {10, 5.0f, 10}, 6.5f},  // within 2.5 under the slab's top, which is then the floor
        {c, {10, 1, 10}, -Infinity}, // a region without ground
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.point.y);
        const float floor = GetWorld().GetNearestFloorHeight(WorldVec3(t.region, t.point));
        // Negative infinity is compared exactly, because EXPECT_NEAR would have to subtract
        // infinity from infinity.
        if (t.floor == -Infinity)
            EXPECT_EQ(floor, -Infinity);
        else
            EXPECT_NEAR(floor, t.floor, 1e-4f);
    }
}

// The angle passed to the cone works as a half-angle from the axis. At 0.7 rad (about 40 degrees),
// the 30-degree entity is inside and the 60-degree one is outside. At 1.2 rad (about 69 degrees),
// the 60-degree entity is inside too. Only angles wider than pi take in the entity behind the
// apex.
TEST_F(WorldQueries, ConeAnglesAreClampedAndTheNearestToTheAxisComesFirst)
{
    const WorldVec3 apex(a, {10, 1, 32});
    // At distance 10 from the apex: on the axis (+x), 30 and 60 degrees off it, and behind.
    const auto at = [](float degrees) {
        const float r = degrees * kPi / 180.0f;
        return Vec3(10 + 10 * std::cos(r), 1, 32 + 10 * std::sin(r));
    };
    // Entities are placed out of angular order, so the sorted result cannot come from insertion
    // order.
    WorldTestEntity* sixty = Place(a, at(60));
    WorldTestEntity* axis = Place(a, at(0));
    WorldTestEntity* thirty = Place(a, at(30));
    WorldTestEntity* behind = Place(a, at(180));

    // The axis is given as (2, 0, 0), not unit length, and every expected list still reads it as
    // +x. The range of 15 reaches all four entities, each of which is 10 from the apex.
    const auto cone = [&](float angle) {
        std::vector<Entity*> found;
        GetWorld().GetEntitiesInCone(found, apex, Vec3(2, 0, 0), angle, 15.0f, false, ENTITY_LIST_ALL);
        return found;
    };
    EXPECT_EQ(cone(1.2f), (std::vector<Entity*>{axis, thirty, sixty}));
    EXPECT_EQ(cone(0.7f), (std::vector<Entity*>{axis, thirty}));
    EXPECT_EQ(cone(7.0f), (std::vector<Entity*>{axis, thirty, sixty, behind}));

    struct Clamp {
        float given, same;
    };
    // Each pair must return the same set. Angles at or below 0 act like 0.01, and angles at or
    // above 2 pi act like 2 pi minus 0.01.
    for (const Clamp& t : {Clamp{0.0f, 0.01f}, Clamp{-1.0f, 0.01f}, Clamp{kPi, kPi - 0.01f},
                           Clamp{7.0f, 2 * kPi - 0.01f}, Clamp{2 * kPi, 2 * kPi - 0.01f}}) {
        SCOPED_TRACE(t.given);
        EXPECT_EQ(cone(t.given), cone(t.same));
    }
    EXPECT_EQ(cone(0.0f), (std::vector<Entity*>{axis})) << "a thin cone still holds what lies on its axis";
}

TEST_F(WorldQueries, PickEntityAnswersFromTheFirstLoadedRegionThatHits)
{
    // A ray from c's far side heading -x crosses c first, then a.
    WorldTestEntity* far = Place(a, {10, 1, 32});
    // The ray starts at c's 56. near is 20 away along it, while far sits at world x 10, which is
    // 110 away from world x 120.
    WorldTestEntity* near = Place(c, {36, 1, 32});
    const WorldRay ray(WorldVec3(c, {56, 1, 32}), Vec3(-1, 0, 0));
    EXPECT_EQ(GetWorld().PickEntity(ray), far) << "a was loaded before c";

    std::vector<Entity*> all;
    GetWorld().PickEntities(ray, all);
    EXPECT_EQ(all, (std::vector<Entity*>{far, near}));

    // Returning false for far makes PickEntity pass over it and answer with the next region's hit.
    struct NotFar : FilterFunction<Entity> {
        const Entity* far;
        bool operator()(const Entity* e) const override { return e != far; }
    } notFar;
    notFar.far = far;
    EXPECT_EQ(GetWorld().PickEntity(ray, notFar), near);

    std::vector<Entity*> within;
    // A 30-unit limit reaches near at 20 but not far at 110.
    GetWorld().GetAllIntersections(ray, within, false, 30.0f);
    EXPECT_EQ(within, std::vector<Entity*>{near});
    within.clear();
    GetWorld().GetAllIntersections(WorldRay(WorldVec3(nullptr, {56, 1, 32}), Vec3(-1, 0, 0)), within, false, 1e6f);
    EXPECT_TRUE(within.empty()) << "a ray without region";

    WorldIntersection hit;
    GetWorld().GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER, false);
    EXPECT_EQ(hit.point.GetRegion(), c) << "the nearest hit over every region";
    // near's centre is at 36 and its size is 0.5, so its facing side is at 36.5, which is 19.5
    // from the ray's start at 56.
    EXPECT_NEAR(hit.distance, 19.5f, 1e-4f);
}

TEST_F(WorldQueries, RaysFollowOnePortalIntoTheRegionBehind)
{
    FlatSurface ground;
    LevelOf(b).SetTerrain(std::make_unique<FlatTerrain>(b, ground));
    // Through the doorway (x = 64, y 0..2, z 31..33) and down onto b's ground.
    Vec3 direction(1.0f, -0.1f, 0.0f);
    // Normalised, so the distances below are measured along the ray.
    direction = direction / direction.Length();
    const WorldRay ray(WorldVec3(a, {60, 1.5f, 32}), direction);
    WorldIntersection hit;
    // Worked through: x reaches the doorway at 64 after 4 units, with y at 1.1, inside the
    // opening. In b, where a's 64 becomes 0, y falls to 0 after 15 units of x. That hit is at a's
    // 75, which is 11 in b's coordinates, at a length of sqrt(15² + 1.5²).
    GetWorld().GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER, false);
    ASSERT_EQ(hit.point.GetRegion(), b);
    EXPECT_NEAR(hit.point.GetRegionPosition().x, 11.0f, 1e-3f);
    EXPECT_NEAR(hit.point.GetRegionPosition().y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.distance, std::sqrt(15.0f * 15.0f + 1.5f * 1.5f), 1e-3f);
    EXPECT_EQ(hit.hitData, std::uint32_t(PHYSICS_SURFACE_OTHER));

    float distance = 0.0f;
    EXPECT_EQ(GetWorld().TraceRayAgainstPortals(ray, distance), doorway.inA);
    // The portal distance is measured along the normalised ray, so the 4 units of x become 4 /
    // direction.x.
    EXPECT_NEAR(distance, 4.0f / direction.x, 1e-3f);

    // The entities b shows through the doorway are seen from a, once each.
    WorldTestEntity* inB = Place(b, {6, 1, 32});
    // Looks along +x from a's 56, through the doorway toward b's entity at 6.
    Frustum view = TestSupport::ViewFrustum(Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(56, 1, 32)), 40);
    std::vector<Entity*> seen;
    GetWorld().GetEntitiesInFrustum(seen, WorldFrustum(a, view), false, ENTITY_LIST_ALL, false);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), inB), 1);
    seen.clear();
    GetWorld().GetEntitiesInFrustum(seen, WorldFrustum(a, view), false, ENTITY_LIST_ALL, true);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), inB), 0) << "neighbours only: b is not a's neighbour";
}

// A row of touching regions along x, with their connectivity built.
struct RegionRow : World {
    explicit RegionRow(int count)
    {
        for (int x = 0; x < count; ++x)
            TestSupport::AddTestRegion(*this, "levels/row.lvl", IntVec3(64 * x, 0, 0));
        BuildConnectivity();
    }
};

// The expected list is built with AreRegionsConnected at eight steps. From region 0, that keeps
// regions 0 to 8, which is nine of the twelve.
TEST(WorldRegionQueries, ConnectedOnlyKeepsTheRegionsWithinEightSteps)
{
    TestEngine engine;
    RegionRow row(12);
    // From the row's low end looking along it, far enough to see all twelve.
    const Frustum along =
        TestSupport::ViewFrustum(Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(-10, 16, 32)), 1000);
    std::vector<Region*> all;
    std::vector<Region*> connected;
    row.GetRegionsInFrustum(all, row.GetRegion(0), along, false);
    row.GetRegionsInFrustum(connected, row.GetRegion(0), along, true);
    ASSERT_EQ(all.size(), 12u);
    std::vector<Region*> expected;
    for (Region* region : all) {
        if (row.AreRegionsConnected(row.GetRegion(0), region, 8))
            expected.push_back(region);
    }
    EXPECT_EQ(connected, expected);
    EXPECT_EQ(connected.size(), 9u) << "the first region and the eight after it";
}

// A grid whose geometry is one triangle at its box's centre.
class OneFaceGrid : public FlatGrid {
public:
    using FlatGrid::FlatGrid;
    // Appends to `faces` and never clears it. The single triangle is added only when the query box
    // contains the grid box's centre.
    void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const override
    {
        const Vec3 centre = GetBoundingBox().center;
        if (box.Contains(centre))
            faces.push_back({{centre, centre + Vec3(1, 0, 0), centre + Vec3(0, 0, 1)}});
    }
};

TEST_F(WorldQueries, ARegionAnswersForItsLevelAndFromItsPlace)
{
    // Seen from a region: the world's walk from that region.
    const Frustum wide = TestSupport::ViewFrustum(Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(-10, 16, 32)), 200);
    std::vector<Region*> fromRegion;
    std::vector<Region*> fromWorld;
    a->GetRegionsInFrustum(fromRegion, wide);
    GetWorld().GetRegionsInFrustum(fromWorld, a, wide, false);
    EXPECT_EQ(fromRegion, fromWorld);
    EXPECT_EQ(fromRegion, (std::vector<Region*>{a, c}));

    // Geometry comes from the level's grid only, appended to what the list holds.
    std::vector<GeometryBus::SimpleFace> faces(1);
    const ABBox everything(Vec3(), Vec3(1000, 1000, 1000));
    c->GeometryBusStop(everything, faces);
    EXPECT_EQ(faces.size(), 1u) << "no grid, no faces";
    FlatSurface ground;
    LevelOf(c).SetGridRegion(std::make_unique<OneFaceGrid>(ground));
    c->GeometryBusStop(ABBox(Vec3(500, 0, 0), Vec3(1, 1, 1)), faces);
    EXPECT_EQ(faces.size(), 1u) << "outside the box";
    c->GeometryBusStop(everything, faces);
    ASSERT_EQ(faces.size(), 2u);
    // The centre of the test box, whose size is 64 by 32 by 64.
    EXPECT_EQ(faces[1].vertices[0], Vec3(32, 16, 32));
    GetWorld().GeometryBusStop(everything, faces);
    EXPECT_EQ(faces.size(), 2u) << "the world itself adds nothing";
    GetWorld().InvalidateAllPathing();

    // Only an editable terrain of the terrain class is handed out for editing.
    EXPECT_EQ(LevelOf(a).GetEditableTerrain(), nullptr) << "no terrain";
    LevelOf(a).SetTerrain(std::make_unique<FlatTerrain>(a, ground));
    EXPECT_EQ(LevelOf(a).GetEditableTerrain(), nullptr) << "the editable kind, but not a terrain";
    auto terrain = std::make_unique<Terrain>(a);
    Terrain* editable = terrain.get();
    LevelOf(a).SetTerrain(std::move(terrain));
    EXPECT_EQ(LevelOf(a).GetEditableTerrain(), editable);
    // The const overload has to hand out the same terrain as the non-const one.
    EXPECT_EQ(static_cast<const Level&>(LevelOf(a)).GetEditableTerrain(), editable);
    EXPECT_EQ(LevelOf(c).GetEditableTerrain(), nullptr) << "a grid level";
}

TEST_F(WorldQueries, RegionsAreFoundByBoxFrustumAndGround)
{
    std::vector<Region*> regions;
    // Starting from no region finds nothing, even with a box that covers all three regions.
    GetWorld().GetRegionsInBox(regions, nullptr, ABBox(Vec3(), Vec3(1000, 1000, 1000)));
    EXPECT_TRUE(regions.empty()) << "from no region";
    // The box has zero x extent and sits on x 64, the face shared by a and c. b is not returned
    // even though the doorway is on that face.
    GetWorld().GetRegionsInBox(regions, a, ABBox(Vec3(64, 16, 32), Vec3(0, 1, 1)));
    EXPECT_EQ(regions, (std::vector<Region*>{a, c})) << "touching faces count";

    const Frustum wide = TestSupport::ViewFrustum(Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(-10, 16, 32)), 200);
    regions.clear();
    GetWorld().GetRegionsInFrustum(regions, a, wide, false);
    EXPECT_EQ(regions, (std::vector<Region*>{a, c}));
    std::vector<const Region*> loaded;
    GetWorld().GetLoadedRegionsInFrustum(loaded, a, wide, true);
    EXPECT_EQ(loaded.size(), 1u) << "without connectivity a has no neighbours but itself";

    // Picking ground: a has terrain, c has none, b's grid box lies far away.
    FlatSurface ground;
    LevelOf(a).SetTerrain(std::make_unique<FlatTerrain>(a, ground));
    // PickRegion returns a region index, and -1 when no region is hit.
    EXPECT_EQ(GetWorld().PickRegion(WorldRay(WorldVec3(a, {10, 10, 10}), Vec3(0, -1, 0))), a->GetRegionIndex());
    EXPECT_EQ(GetWorld().PickRegion(WorldRay(WorldVec3(c, {10, 10, 10}), Vec3(0, -1, 0))), -1)
        << "a level without terrain or grid is never picked";
    LevelOf(c).SetGridRegion(std::make_unique<FlatGrid>(ground));
    EXPECT_EQ(GetWorld().PickRegion(WorldRay(WorldVec3(c, {10, 10, 10}), Vec3(0, -1, 0))), c->GetRegionIndex());

    struct Height {
        Region* from;
        float x;
        float expected;
    };
    // c's grid was made from `ground` before the height changed to 2. The case at x 70 lies past
    // a's 64, which puts it in c, and is expected to read 0.
    ground.height = 2.0f;
    LevelOf(a).SetTerrain(std::make_unique<FlatTerrain>(a, ground));
    // Two different results stand for missing ground: -9999999 when there is no starting region or
    // the point lies outside every region, and negative infinity for b, a region that has no
    // ground.
    for (const Height& t : {Height{nullptr, 10, -9999999.0f}, Height{a, 10, 2.0f}, Height{a, 70, 0.0f},
                            Height{b, 10, -Infinity}, Height{a, -500, -9999999.0f}}) {
        SCOPED_TRACE(t.x);
        EXPECT_EQ(GetWorld().GetHighestTerrainHeight(t.from, t.x, 10), t.expected);
    }
}

TEST_F(WorldQueries, CollisionsGatherFromEveryRegionTheBoxMeetsAndStopAtMax)
{
    ContactCalls calls;
    FlatSurface ground;
    ground.height = 0.0f;
    // Each surface offers 3 contacts, so a and c together offer the 6 that cap every count below.
    ground.perBox = 3;
    ground.calls = &calls;
    LevelOf(a).SetTerrain(std::make_unique<FlatTerrain>(a, ground));
    FlatSurface beside = ground;
    beside.x0 = -2.0f;
    LevelOf(c).SetTerrain(std::make_unique<FlatTerrain>(c, beside));
    // On the border of a and c, reaching below the ground.
    WorldTestEntity* mover = Place(a, {63.5f, 0.2f, 32}, 1.0f);
    mover->hasProxy = true;

    for (int max : {0, 1, 2, 3, 4, 6, 7, 20}) {
        SCOPED_TRACE(max);
        // There are 21 slots even for a max of 20, so the slot at index max always exists and can
        // show that nothing was written past max.
        std::vector<CollisionContact> contacts(21);
        const int count =
            GetWorld().FindCollisions(mover, contacts.data(), max, WorldVec3(a, {}), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
        EXPECT_EQ(count, std::min(max, 6));
        EXPECT_EQ(contacts[std::max(max, 0)].depth, 0.0f) << "nothing past max";
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(contacts[i].position.x, 63.5f, 1e-4f) << "from c too, in a's frame";
        // The box form, with no entity, has to gather exactly as many contacts as the entity form.
        const int boxed = GetWorld().FindCollisions(nullptr, OBBox::FromABBox(mover->GetRegionBoundingBox()),
                                                    contacts.data(), max, WorldVec3(a, {}), ENTITY_LIST_ALL,
                                                    PHYSICS_SURFACE_OTHER);
        EXPECT_EQ(boxed, std::min(max, 6));
    }
    // Confirms that no surface was ever called once the contact array had no room left.
    EXPECT_EQ(calls.callsWithoutRoom, 0);

    std::vector<CollisionBox> boxes = {CollisionBox(OBBox::FromABBox(mover->GetRegionBoundingBox()), 10.0f)};
    GetWorld().FindCollisions(mover, boxes, WorldVec3(a, {}), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(boxes[0].numContacts, 4u) << "six offered, the box keeps four";
}

TEST_F(WorldQueries, DisturbancesAndWindsReachEveryLoadedRegionNearby)
{
    FlatSurface ground;
    auto terrainA = std::make_unique<FlatTerrain>(a, ground);
    auto terrainC = std::make_unique<FlatTerrain>(c, ground);
    auto waterC = std::make_unique<FlatWater>(c, ground);
    FlatTerrain* inA = terrainA.get();
    FlatTerrain* inC = terrainC.get();
    FlatWater* pondC = waterC.get();
    LevelOf(a).SetTerrain(std::move(terrainA));
    LevelOf(c).SetTerrain(std::move(terrainC));
    LevelOf(c).SetWater(std::move(waterC));

    // a's x 63 is c's -1, since c sits 64 further along x. The disturbance therefore reaches both
    // a's terrain and c's terrain and water.
    GetWorld().CreateDisturbance(WorldVec3(a, {63, 0, 10}), 2.0f, 1.0f, 2);
    ASSERT_EQ(inA->displaced.size(), 1u);
    EXPECT_EQ(inA->displaced[0], Vec3(63, 2, 10));
    ASSERT_EQ(inC->displaced.size(), 1u);
    EXPECT_EQ(inC->displaced[0], Vec3(-1, 2, 10)) << "in c's coordinates";
    ASSERT_EQ(pondC->ripples.size(), 1u);
    // x 10 in a lies 54 from c's near face, so c receives nothing new.
    GetWorld().CreateDisturbance(WorldVec3(a, {10, 0, 10}), 2.0f, 1.0f, 0);
    EXPECT_EQ(inC->displaced.size(), 1u) << "too far from c";

    PhysicsGrassWind wind;
    wind.centerX = 70;
    wind.centerZ = 5;
    GetWorld().CreateGrassWind(wind);
    EXPECT_TRUE(inA->winds.empty()) << "a wind without region blows nowhere";
    wind.region = a;
    GetWorld().CreateGrassWind(wind);
    ASSERT_EQ(inC->winds.size(), 1u);
    // The centre x of 70, given in a's frame, becomes 6 in c's frame after subtracting c's offset
    // of 64.
    EXPECT_EQ(inC->winds[0].centerX, 6.0f);
    EXPECT_EQ(inA->winds.size(), 1u);
    // Removing the wind clears it from c as well as from a.
    GetWorld().RemoveGrassWind();
    EXPECT_TRUE(inC->winds.empty());
}

} // namespace
} // namespace GAME
