/*
 * Tests the spatial queries of a Level: listing entities by list type and filter, picking entities
 * along rays, ray hits against ground, water and entities, and gathering collision contacts. Each
 * test uses a fixture that builds a world holding one region, wraps the region in a Level and
 * gives it a fresh entity space. TearDown unloads the level and then the world, flushes pending
 * objects and destroys the global object, id and path-finder singletons. Ray tests compare the
 * level's answers with a brute-force scan of each entity's own intersection. Contact tests check
 * how many contacts come back against the room given, which entity each contact names, and that
 * positions are relative to the world origin passed in.
 */
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/PathFinder.h"
#include "world/World.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Level.h"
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
#include <random>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;
using TestSupport::ContactCalls;
using TestSupport::FlatGrid;
using TestSupport::FlatSurface;
using TestSupport::FlatTerrain;
using TestSupport::FlatWater;
using TestSupport::OneContactMesh;
using TestSupport::TestEngine;
using TestSupport::WorldTestData;
using TestSupport::WorldTestEntity;

// Dereferences the object manager singleton without a check, so the engine must already have made
// one.
ObjectManager& Objects()
{
    return *ObjectManager::Get();
}

// A level of one region (offset (100, 0, -50)) with an entity tree 64 either side of its origin.
class LevelQueries : public ::testing::Test {
protected:
    // The world is made through the engine first, because the level is built on the region that
    // world holds.
    void SetUp() override
    {
        region = TestSupport::AddTestRegion(engine.MakeWorld(), "levels/queries.lvl", IntVec3(100, 0, -50));
        level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64, 64));
    }
    // Tears down in reverse of SetUp. Pending destroys are flushed with UINT_MAX as the limit
    // before the object manager itself is destroyed.
    void TearDown() override
    {
        level->Unload(false);
        level.reset();
        engine.GetWorld()->Unload();
        Objects().DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    // Creates a rock through the object manager and adds it at a pure translation. It has no proxy
    // or collision boxes, so it is found by listing and ray queries only.
    WorldTestEntity* Place(const Vec3& at, float size = 0.5f)
    {
        auto* entity = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);
        entity->size = size;
        level->AddEntity(entity, Coords::Translation(at));
        return entity;
    }

    // An entity that takes part in collisions: its box is its proxy and its one collision box.
    WorldTestEntity* PlaceBody(const Vec3& at, float size = 1.0f)
    {
        WorldTestEntity* entity = Place(at, size);
        entity->hasProxy = true;
        entity->collisionBoxes = 1;
        return entity;
    }

    // A point of the region, as a world position.
    WorldVec3 At(const Vec3& p) const { return WorldVec3(region, p); }

    // Declared before data, which is built from it; members initialise in declaration order.
    TestEngine engine;
    WorldTestData data{engine};
    Region* region = nullptr;
    std::unique_ptr<Level> level;
};

// Checks that the list type filters GetEntities (with and without a filter), the box query and the
// sphere query, while the frustum query returns all three entities whatever the type.
TEST_F(LevelQueries, ListTypesFilterEveryListingQueryButTheFrustum)
{
    WorldTestEntity* fresh = Place({10, 0, 10});
    WorldTestEntity* updated = Place({12, 0, 10});
    WorldTestEntity* fixture = Place({14, 0, 10});
    // fresh never gets InitialUpdate, updated does, and fixture also counts as part of the level;
    // each list type below keeps a different subset of them.
    updated->InitialUpdate();
    fixture->InitialUpdate();
    fixture->partOfLevel = true;
    // Never added to the level; it is put at the front of every answer vector to show that the
    // queries append rather than clear.
    WorldTestEntity* earlier = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);

    struct Case {
        int type;
        std::vector<Entity*> kept;
    };
    // The value 7 is cast to the enum below and is expected to keep everything, as ALL does.
    const std::vector<Case> cases = {
        {ENTITY_LIST_ALL, {fresh, updated, fixture}},
        {ENTITY_LIST_LOADED_LEVELS, {fresh, updated, fixture}},
        {ENTITY_LIST_INITIALIZED, {updated, fixture}},
        {ENTITY_LIST_PART_OF_LEVEL, {fixture}},
        {7, {fresh, updated, fixture}},
    };
    // Pointer order is arbitrary, so answers are compared as sorted sets.
    const auto sorted = [](std::vector<Entity*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    struct AcceptAll : FilterFunction<Entity> {
        bool operator()(const Entity*) const override { return true; }
    } all;
    for (const Case& c : cases) {
        const auto type = static_cast<EntityListType>(c.type);
        SCOPED_TRACE(c.type);
        std::vector<std::vector<Entity*>> answers(4, std::vector<Entity*>{earlier});
        level->GetEntities(answers[0], type);
        level->GetEntities(answers[1], all, type);
        // Both shapes sit on the middle entity at (12, 0, 10); a sphere of radius 3 reaches the
        // others at distance 2.
        level->GetEntitiesInBox(answers[2], ABBox(Vec3(12, 0, 10), Vec3(3, 1, 1)), type);
        level->GetEntitiesInSphere(answers[3], Sphere(Vec3(12, 0, 10), 3.0f), false, type);
        for (std::vector<Entity*>& answer : answers) {
            // What the vector held before stays, unfiltered, in front.
            ASSERT_FALSE(answer.empty());
            EXPECT_EQ(answer.front(), earlier);
            EXPECT_EQ(sorted({answer.begin() + 1, answer.end()}), sorted(c.kept));
        }
        std::vector<Entity*> seen;
        Frustum box;
        // Six planes enclosing the three entities, so any entity the frustum query drops would
        // show up as missing.
        box.planes = {Plane({1, 0, 0}, -5), Plane({-1, 0, 0}, 20), Plane({0, 0, 1}, -5), Plane({0, 0, -1}, 15),
                      Plane({0, 1, 0}, 10), Plane({0, -1, 0}, 10)};
        level->GetEntitiesInFrustum(seen, &box, 1, false, type, true);
        EXPECT_EQ(sorted(seen), sorted({fresh, updated, fixture})) << "the frustum query keeps every entity";
    }

    // A filter that accepts only fixture; with type ALL the filter alone decides the result.
    struct OnlyFixture : FilterFunction<Entity> {
        const Entity* wanted;
        bool operator()(const Entity* e) const override { return e == wanted; }
    } onlyFixture;
    onlyFixture.wanted = fixture;
    std::vector<Entity*> filtered;
    level->GetEntities(filtered, onlyFixture, ENTITY_LIST_ALL);
    EXPECT_EQ(filtered, std::vector<Entity*>{fixture});
    // earlier was never added to the level, so the test destroys it itself.
    Objects().DestroyObjectEx(earlier, __FILE__, __LINE__);
}

// A fixed seed keeps the 300 entities and 400 rays the same on every run. Picks and ray hits are
// compared by distance rather than by identity, because two entities can tie.
TEST_F(LevelQueries, PicksAndRaysAgreeWithAScanOfEveryEntity)
{
    std::mt19937 random(24);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    std::uniform_real_distribution<float> height(-5.0f, 5.0f);
    std::uniform_real_distribution<float> size(0.2f, 4.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<WorldTestEntity*> entities;
    for (int i = 0; i < 300; ++i) {
        // Sizes vary so that the tree files them at many depths.
        WorldTestEntity* entity = Place({place(random), height(random), place(random)}, size(random));
        // Every seventh entity is not solid; the scan below includes these too.
        entity->solid = i % 7 != 0;
        entities.push_back(entity);
    }
    struct EvenIds : FilterFunction<Entity> {
        bool operator()(const Entity* e) const override { return e->GetObjectId() % 2 == 0; }
    } even;

    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        // The vertical part is scaled by 0.2, so rays run mostly flat through the spread of
        // entities.
        Vec3 direction(unit(random), unit(random) * 0.2f, unit(random));
        // Near-zero vectors are skipped so that the normalisation does not divide by almost
        // nothing.
        if (direction.Length() < 0.01f)
            continue;
        direction = direction / direction.Length();
        const Ray ray(Vec3(place(random), height(random), place(random)), direction);

        // A scan distance of Infinity marks a miss; nearestEven tracks only entities that pass the
        // even-id filter.
        float nearest = Infinity;
        float nearestEven = Infinity;
        std::vector<Entity*> hitByScan;
        for (WorldTestEntity* entity : entities) {
            Intersection hit;
            entity->GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
            if (hit.distance == Infinity)
                continue;
            hitByScan.push_back(entity);
            nearest = std::min(nearest, hit.distance);
            if (even(entity))
                nearestEven = std::min(nearestEven, hit.distance);
        }
        // For a null pick this returns the distance of an untouched Intersection, which must equal
        // Infinity exactly when the scan hit nothing.
        const auto distanceTo = [&ray](const Entity* entity) {
            Intersection hit;
            if (entity != nullptr)
                entity->GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
            return hit.distance;
        };
        Entity* picked = level->PickEntity(ray);
        // Exact float equality holds because the level and the scan both end in the same
        // GetIntersection call on the entity.
        EXPECT_EQ(distanceTo(picked), nearest) << "ray " << i;
        EXPECT_EQ(picked == nullptr, nearest == Infinity);
        Entity* pickedEven = level->PickEntity(ray, even);
        EXPECT_EQ(distanceTo(pickedEven), nearestEven) << "ray " << i;
        EXPECT_TRUE(pickedEven == nullptr || even(pickedEven));

        Intersection hit;
        // No ground or water is set here, so only entities can produce the nearest hit.
        level->GetIntersection(ray, hit, PHYSICS_SURFACE_STONE, false);
        EXPECT_EQ(hit.distance, nearest);

        std::vector<Entity*> picks;
        level->PickEntities(ray, picks, false);
        std::sort(picks.begin(), picks.end());
        std::sort(hitByScan.begin(), hitByScan.end());
        EXPECT_EQ(picks, hitByScan);
        hits += picked != nullptr;
    }
    // At least 50 of the 400 rays must hit, so the comparisons are not passing only on misses.
    EXPECT_GT(hits, 50) << "the rays must hit often enough to mean something";
}

// Entity size acts as a half extent: the crate at y 5 with size 1 spans y 4 to 6, which gives 14
// down from y 20 and 1 up from y 3.
TEST_F(LevelQueries, RaysAndHeightsComeFromTheGroundTheEntitiesAndTheWater)
{
    // Without ground the height is 0 and a ray meets nothing.
    EXPECT_EQ(level->GetGroundHeight(10, 10), 0.0f);
    Intersection hit;
    const Ray down(Vec3(10, 20, 10), Vec3(0, -1, 0));
    level->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER, false);
    EXPECT_EQ(hit.distance, Infinity);

    FlatSurface ground;
    ground.height = 2.0f;
    ground.surface = PHYSICS_SURFACE_GRASS;
    level->SetTerrain(std::make_unique<FlatTerrain>(region, ground));
    EXPECT_EQ(level->GetGroundHeight(10, 10), 2.0f);
    level->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER, false);
    // The downward ray starts at y 20 and the ground is at 2: 20 - 2 = 18.
    EXPECT_FLOAT_EQ(hit.distance, 18.0f);
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_GRASS);

    WorldTestEntity* crate = Place({10, 5, 10}, 1.0f);
    crate->solid = true;
    level->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER, false);
    EXPECT_FLOAT_EQ(hit.distance, 14.0f) << "the crate above the ground";
    // With the last argument true, the crate is ignored and the ray reaches the ground again.
    level->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER, true);
    EXPECT_FLOAT_EQ(hit.distance, 18.0f) << "ground only";
    const Ray up(Vec3(10, 3, 10), Vec3(0, 1, 0));
    level->GetIntersection(up, hit, PHYSICS_SURFACE_OTHER, false);
    EXPECT_FLOAT_EQ(hit.distance, 1.0f) << "upwards from between the ground and the crate";

    FlatSurface pond;
    pond.height = 8.0f;
    level->SetWater(std::make_unique<FlatWater>(region, pond));
    level->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER, false);
    // Water at 8 lies above the crate's top at 6, so 20 - 8 = 12 and the surface reported is
    // water.
    EXPECT_FLOAT_EQ(hit.distance, 12.0f) << "the water above the crate";
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_WATER);

    // A grid replaces the terrain and answers heights of its own.
    FlatSurface floor;
    floor.height = -3.0f;
    level->SetGridRegion(std::make_unique<FlatGrid>(floor));
    EXPECT_EQ(level->GetTerrain(), nullptr);
    EXPECT_TRUE(level->IsUnderground());
    EXPECT_EQ(level->GetGroundHeight(10, 10), -3.0f);
    // With the water removed, the ground-only ray reaches the grid floor: 20 - (-3) = 23.
    level->SetWater(nullptr);
    level->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER, true);
    EXPECT_FLOAT_EQ(hit.distance, 23.0f);
}

// Both bodies have size 1 and are 1.5 apart in x, so their boxes overlap by 0.5. When both are
// simulated exactly one reports the pair; when neither is, both do. Each side's contacts must name
// the other.
TEST_F(LevelQueries, OfTwoTouchingSimulatedEntitiesExactlyOneReports)
{
    struct Case {
        bool firstSimulated, secondSimulated;
        int reporters; // how many of the two report the pair
    };
    const Case cases[] = {{true, true, 1}, {false, false, 2}};
    for (const Case& c : cases) {
        WorldTestEntity* a = PlaceBody({10, 0, 10});
        WorldTestEntity* b = PlaceBody({11.5f, 0, 10});
        if (c.firstSimulated)
            a->EnableSimulation();
        if (c.secondSimulated)
            b->EnableSimulation();
        CollisionContact contacts[16];
        const int fromA = level->FindCollisions(a, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
        for (int i = 0; i < fromA; ++i)
            EXPECT_EQ(contacts[i].entity, b);
        const int fromB = level->FindCollisions(b, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
        for (int i = 0; i < fromB; ++i)
            EXPECT_EQ(contacts[i].entity, a);
        EXPECT_EQ((fromA > 0) + (fromB > 0), c.reporters);
        // Each case removes and destroys its pair, so the next case starts without leftover
        // bodies.
        level->RemoveEntity(a);
        level->RemoveEntity(b);
        Objects().DestroyObjectEx(a, __FILE__, __LINE__);
        Objects().DestroyObjectEx(b, __FILE__, __LINE__);
    }

    // Either refusing, or one not simulated by physics, ends the pair.
    WorldTestEntity* a = PlaceBody({30, 0, 30});
    WorldTestEntity* b = PlaceBody({31, 0, 30});
    CollisionContact contacts[16];
    b->collides = false;
    EXPECT_EQ(level->FindCollisions(a, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER), 0);
    b->collides = true;
    b->SetPhysicsType(PHYSICS_TYPE_NOT_SIMULATED);
    EXPECT_EQ(level->FindCollisions(a, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER), 0);
    // The physics type is restored first, so only the missing proxy can explain the final zero.
    b->SetPhysicsType(PHYSICS_TYPE_NONE);
    a->hasProxy = false;
    EXPECT_EQ(level->FindCollisions(a, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER), 0)
        << "no proxy, nothing to collide with";
}

// The mover spans x 9 to 11 and the wall spans x 10.5 to 12.5, so they overlap between 10.5 and
// 11.
TEST_F(LevelQueries, EntityContactsNameTheOtherAndComeRelativeToTheOrigin)
{
    WorldTestEntity* mover = PlaceBody({10, 0, 10});
    WorldTestEntity* wall = PlaceBody({11.5f, 0, 10});
    CollisionContact contacts[16];
    // Surface "unwalkable" finds nothing with collision boxes.
    EXPECT_EQ(level->FindCollisions(mover, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_UNWALKABLE), 0);

    const int found = level->FindCollisions(mover, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
    ASSERT_GT(found, 0);
    // These contacts are kept as the reference for the same query made from another origin.
    std::vector<CollisionContact> atOrigin(contacts, contacts + found);
    for (const CollisionContact& contact : atOrigin) {
        EXPECT_EQ(contact.entity, wall);
        EXPECT_EQ(contact.surface, PHYSICS_SURFACE_UNWALKABLE);
        EXPECT_NEAR(contact.position.x, 10.5f, 0.6f) << "between the two boxes";
    }
    // The same contacts seen from another origin, in a region of another offset.
    Region* other = TestSupport::AddTestRegion(*engine.GetWorld(), "levels/other.lvl", IntVec3(90, 0, -50));
    const int again = level->FindCollisions(mover, contacts, 16, WorldVec3(other, Vec3(13, 1, 0)), ENTITY_LIST_ALL,
                                            PHYSICS_SURFACE_OTHER);
    ASSERT_EQ(again, found);
    for (int i = 0; i < found; ++i) {
        // (13, 1, 0) of the other region is (3, 1, 0) of this one.
        EXPECT_NEAR(contacts[i].position.x, atOrigin[i].position.x - 3.0f, 1e-4f);
        EXPECT_NEAR(contacts[i].position.y, atOrigin[i].position.y - 1.0f, 1e-4f);
        EXPECT_NEAR(contacts[i].position.z, atOrigin[i].position.z, 1e-4f);
    }

    // A physics mesh answers in its own space, which is the wall's frame (turned a quarter).
    OneContactMesh mesh;
    // Axes map mesh x to region -z and mesh z to region x. The mover, at (-1.5, 0, 0) from the
    // wall's origin, is therefore at x 0 and z -1.5 in mesh space, as checked below.
    const Coords turned(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(11.5f, 0, 10));
    level->MoveEntity(wall, turned);
    wall->mesh = &mesh;
    // The mesh answers for the unwalkable surface, which found nothing with collision boxes
    // earlier in this test.
    ASSERT_EQ(level->FindCollisions(mover, contacts, 16, At(Vec3()), ENTITY_LIST_ALL, PHYSICS_SURFACE_UNWALKABLE), 1)
        << "a mesh answers also for the unwalkable surface";
    ASSERT_EQ(mesh.asked.size(), 1u);
    const Vec3 boxInMesh = mesh.asked[0].coords.origin;
    EXPECT_NEAR(boxInMesh.x, 0.0f, 1e-4f);
    EXPECT_NEAR(boxInMesh.z, -1.5f, 1e-4f) << "the mover is 1.5 along the mesh's -z";
    EXPECT_NEAR(contacts[0].position.x, 11.5f, 1e-4f);
    EXPECT_NEAR(contacts[0].position.z, 9.0f, 1e-4f) << "mesh x is region -z";
    EXPECT_EQ(contacts[0].entity, wall);
    // mesh is a local, so the wall's pointer to it is cleared before the test returns.
    wall->mesh = nullptr;
}

// Ground and water each give 3 contacts per box, so a max of 64 must return more than 6. A max of
// 0 must return 0 without any surface being asked.
TEST_F(LevelQueries, ContactGatheringStopsAtMaxAndNeverAsksWithoutRoom)
{
    ContactCalls calls;
    FlatSurface ground;
    ground.height = 0.0f;
    ground.perBox = 3;
    ground.calls = &calls;
    FlatSurface pond = ground;
    pond.height = 0.5f;
    level->SetTerrain(std::make_unique<FlatTerrain>(region, ground));
    level->SetWater(std::make_unique<FlatWater>(region, pond));
    // With size 1 at y 0.2, the mover reaches below the ground at 0 and the water at 0.5, so it
    // touches both.
    WorldTestEntity* mover = PlaceBody({10, 0.2f, 10});
    PlaceBody({11.5f, 0.2f, 10});

    struct Case {
        int max;
        int expected;
    };
    // Ground 3, water 3, then the neighbour's box.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 5}, Case{6, 6}, Case{7, 7}, Case{64, -1}}) {
        SCOPED_TRACE(c.max);
        // Sized to at least max + 1, so index max exists even when max is 0 and can serve as a
        // guard slot.
        std::vector<CollisionContact> contacts(std::max(c.max, 1) + 4);
        const CollisionContact untouched = contacts[c.max];
        const int count = level->FindCollisions(mover, contacts.data(), c.max, At(Vec3()), ENTITY_LIST_ALL,
                                                PHYSICS_SURFACE_OTHER);
        if (c.expected >= 0)
            EXPECT_EQ(count, c.expected);
        else
            EXPECT_GT(count, 6);
        EXPECT_LE(count, c.max);
        EXPECT_EQ(contacts[c.max].depth, untouched.depth) << "nothing written past max";
        // The box form, with no asking entity, must also respect max.
        const int boxCount = level->FindCollisions(nullptr, OBBox::FromABBox(mover->GetRegionBoundingBox()),
                                                   contacts.data(), c.max, At(Vec3()), ENTITY_LIST_ALL,
                                                   PHYSICS_SURFACE_OTHER);
        EXPECT_LE(boxCount, c.max);
    }
    EXPECT_GT(calls.calls, 0);
    EXPECT_EQ(calls.callsWithoutRoom, 0);
}

// Three boxes: one dips into the ground, one overlaps the wall, and one touches nothing. Contacts
// come back relative to an origin with fractional coordinates.
TEST_F(LevelQueries, TheBatchFormFillsTheRightBoxAndPutsTheBoxesBackExactly)
{
    FlatSurface ground;
    ground.height = 0.0f;
    level->SetTerrain(std::make_unique<FlatTerrain>(region, ground));
    WorldTestEntity* wall = PlaceBody({40.3f, 5.1f, 40.7f});

    // The boxes are given relative to an origin that is not a whole number of units away.
    const Vec3 origin(7.3f, 0.1f, 3.9f);
    const auto relative = [&origin](const Vec3& p) { return p - origin; };
    std::vector<CollisionBox> boxes = {
        CollisionBox(OBBox(Vec3(0.5f, 0.5f, 0.5f), Coords::Translation(relative({10.1f, 0.3f, 10.7f}))), 1.0f),
        CollisionBox(OBBox(Vec3(0.5f, 0.5f, 0.5f), Coords::Translation(relative({40.3f, 6.3f, 40.7f}))), 1.0f),
        CollisionBox(OBBox(Vec3(0.5f, 0.5f, 0.5f), Coords::Translation(relative({20.1f, 9.3f, 20.7f}))), 1.0f),
    };
    const std::vector<CollisionBox> before = boxes;
    // Starts from the first box's bounds, so the union needs no empty box.
    ABBox area = boxes[0].bounds;
    for (const CollisionBox& box : boxes)
        area = area.Union(box.bounds);

    level->FindCollisions(boxes, area, nullptr, At(origin), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The boxes must come back bit-for-bit equal after the call, not merely close.
        EXPECT_EQ(boxes[i].box, before[i].box) << i;
        EXPECT_EQ(boxes[i].bounds, before[i].bounds) << i;
    }
    ASSERT_EQ(boxes[0].numContacts, 1u) << "the ground under the first box";
    EXPECT_EQ(boxes[0].contacts[0].entity, nullptr);
    // The first box spans y -0.2 to 0.8 in the region, so it crosses the ground at 0. Relative to
    // the origin, that contact lies at x 10.1 - 7.3 and y 0 - 0.1.
    EXPECT_NEAR(boxes[0].contacts[0].position.x, 10.1f - 7.3f, 1e-4f);
    EXPECT_NEAR(boxes[0].contacts[0].position.y, -0.1f, 1e-4f);
    // The wall spans y 4.1 to 6.1 and the second box spans y 5.8 to 6.8, so they overlap.
    ASSERT_GT(boxes[1].numContacts, 0u) << "the wall touching the second box";
    for (unsigned i = 0; i < boxes[1].numContacts; ++i) {
        EXPECT_EQ(boxes[1].contacts[i].entity, wall);
        EXPECT_NEAR(boxes[1].contacts[i].position.x, 40.3f - 7.3f, 0.6f);
    }
    EXPECT_EQ(boxes[2].numContacts, 0u) << "the third box touches nothing";

    // The asking entity is not its own obstacle.
    std::vector<CollisionBox> own = before;
    // The copy starts from the untouched boxes; passing the wall as the asker must leave the
    // second box without contacts.
    level->FindCollisions(own, area, wall, At(origin), ENTITY_LIST_ALL, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(own[1].numContacts, 0u);
}

} // namespace
} // namespace GAME
