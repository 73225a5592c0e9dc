#include "core/collision/Intersection.h"
#include "core/math/Frustum.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"
#include "core/objects/ObjectManager.h"
#include "terrain/SpaceGeometry.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/SpaceShape.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::WorldGenerator;

// Six planes around a box: what a query sees of it.
Frustum BoxAround(const Vec3& centre, float half)
{
    Frustum f;
    f.planes = {Plane({1, 0, 0}, half - centre.x), Plane({-1, 0, 0}, half + centre.x),
                Plane({0, 1, 0}, half - centre.y), Plane({0, -1, 0}, half + centre.y),
                Plane({0, 0, 1}, half - centre.z), Plane({0, 0, -1}, half + centre.z)};
    return f;
}

// A started engine with a world of one region of 2,048 by 2,048 units around its origin (64 high)
// whose level file, without ground, holds the entities given; the level is loaded.
class WideLevel {
public:
    explicit WideLevel(const std::vector<WorldGenerator::Entity>& entities)
    {
        WorldGenerator::Region written;
        written.level = "levels/wide.lvl";
        written.box = ABBox(Vec3(0, 0, 0), Vec3(kHalfSide, 32, kHalfSide));
        written.id.CreateUnique();
        written.entities = entities;
        std::string error;
        EXPECT_TRUE(WorldGenerator::WriteWorld(data_.folder.Path().string(), "worlds/wide.wrl", {written}, error))
            << error;
        data_.StartEngine();
        EXPECT_TRUE(engine_.GetWorld()->Load("worlds/wide.wrl", false));
        region_ = engine_.GetWorld()->GetRegion(0);
        if (region_ != nullptr && region_->LoadLevel(false))
            level_ = region_->GetLevelPtr();
    }
    ~WideLevel()
    {
        engine_.GetWorld()->Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        engine_.Shutdown();
    }
    WideLevel(const WideLevel&) = delete;
    WideLevel& operator=(const WideLevel&) = delete;

    static constexpr float kHalfSide = 1024.0f;

    Level* Get() const { return level_; }
    std::vector<Entity*> All() const
    {
        std::vector<Entity*> all;
        level_->GetAllEntities(all);
        return all;
    }

private:
    TestSupport::TestEngine engine_;
    TestSupport::WorldTestData data_{engine_};
    Region* region_ = nullptr;
    Level* level_ = nullptr;
};

// Places of which one in ten stands beyond the region's box, up to nearly a region's width past
// its edge; the others inside it.
class Places {
public:
    explicit Places(unsigned seed) : random_(seed) {}

    Vec3 Inside() { return {Across(WideLevel::kHalfSide), 0.0f, Across(WideLevel::kHalfSide)}; }
    Vec3 Beyond()
    {
        for (;;) {
            const Vec3 at(Across(3000.0f), 0.0f, Across(3000.0f));
            if (std::abs(at.x) > WideLevel::kHalfSide + 1.0f || std::abs(at.z) > WideLevel::kHalfSide + 1.0f)
                return at;
        }
    }
    Vec3 Next(int i) { return i % 10 == 0 ? Beyond() : Inside(); }

private:
    float Across(float reach) { return std::uniform_real_distribution<float>(-reach, reach)(random_); }
    std::mt19937 random_;
};

std::size_t EntitiesInTheRoot(const Level& level)
{
    std::size_t count = 0;
    for (const Entity* e = level.GetSpace()->GetRoot().GetFirstObject(); e != nullptr; e = Level::EntitySpace::Node::GetNextObject(e))
        ++count;
    return count;
}

// A level file without ground has no size of its own; its entities stand all over its region.
// Loaded, the level's tree must spread them over the region's box: kept in the root, every walk
// of the level (each frame's update and pre-load) would test every one of them.
TEST(LoadedLevelTree, ALevelWithoutGroundSpreadsItsEntitiesOverItsRegion)
{
    std::vector<Vec3> places;
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z)
            places.emplace_back(-1000.0f + 130.0f * float(x), 0.0f, -1000.0f + 130.0f * float(z));
    const Vec3 outside(1500.0f, 0.0f, 20.0f); // beyond the region's box: still filed and found
    places.push_back(outside);
    std::vector<WorldGenerator::Entity> entities;
    for (const Vec3& at : places)
        entities.push_back({TestSupport::WorldRecords::kRock, at});
    WideLevel wide(entities);
    const Level* level = wide.Get();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetNumEntities(), places.size());

    int shallow = 0;
    for (const Entity* entity : wide.All()) {
        const Vec3 at = entity->GetRegionBoundingBox().center;
        if (std::abs(at.x) <= 1024.0f && std::abs(at.z) <= 1024.0f)
            shallow += entity->GetSpaceNode()->GetDepth() < 6 ? 1 : 0;
    }
    EXPECT_EQ(shallow, 0) << "entities of the region kept near the tree's root";

    // Each place's query finds just its own entity, the one beyond the box included.
    for (const Vec3& at : {places.front(), places[17], places[255], outside}) {
        std::vector<Entity*> seen;
        const Frustum around = BoxAround(at, 2.0f);
        level->GetEntitiesInFrustum(seen, &around, 1, false, nullptr);
        ASSERT_EQ(seen.size(), 1u) << at.x << ", " << at.z;
        EXPECT_EQ(seen.front()->GetRegionBoundingBox().center.x, at.x);
        EXPECT_EQ(seen.front()->GetRegionBoundingBox().center.z, at.z);
    }
}

// Entities beyond the region's box, in the level file or moved there after the load, sink into
// the tree like those inside: none is left in the root, where every frame's walks would test it.
TEST(LoadedLevelTree, EntitiesBeyondTheRegionsBoxLeaveTheRootEmpty)
{
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved beyond after the load" : "beyond in the file");
        Places places(31);
        std::vector<WorldGenerator::Entity> entities;
        for (int i = 0; i < 2000; ++i)
            entities.push_back({TestSupport::WorldRecords::kRock, moved ? places.Inside() : places.Next(i)});
        WideLevel wide(entities);
        Level* level = wide.Get();
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->GetNumEntities(), entities.size());
        const std::vector<Entity*> all = wide.All();
        if (moved) {
            for (std::size_t i = 0; i < all.size(); i += 10)
                level->MoveEntity(all[i], Coords::Translation(places.Beyond()));
        }
        std::size_t beyond = 0;
        for (const Entity* entity : all) {
            const Vec3& at = entity->GetRegionBoundingBox().center;
            beyond += std::abs(at.x) > WideLevel::kHalfSide || std::abs(at.z) > WideLevel::kHalfSide ? 1 : 0;
        }
        ASSERT_EQ(beyond, all.size() / 10);
        EXPECT_EQ(EntitiesInTheRoot(*level), 0u);
        int shallowest = INT_MAX;
        for (const Entity* entity : all)
            shallowest = std::min(shallowest, entity->GetSpaceNode()->GetDepth());
        EXPECT_GE(shallowest, Level::EntitySpace::kFinestLevel) << "entities of half size 0.5 sink to the finest cells";
    }
}

// Entities of no size (a light of radius 0, a decal of size 0) sink no deeper than the finest
// cell: a few nodes each, however many stand on one spot.
TEST(LoadedLevelTree, EntitiesOfNoSizeStopAtTheFinestCell)
{
    Places places(32);
    std::vector<WorldGenerator::Entity> entities;
    for (int i = 0; i < 2000; ++i)
        entities.push_back({TestSupport::WorldRecords::kPoint, places.Inside()});
    for (int i = 0; i < 100; ++i)
        entities.push_back({TestSupport::WorldRecords::kPoint, Vec3(100.25f, 0.0f, -3.5f)});
    WideLevel wide(entities);
    const Level* level = wide.Get();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetNumEntities(), entities.size());
    const TestSupport::SpaceShape shape = TestSupport::ShapeOf(*level->GetSpace());
    EXPECT_EQ(shape.deepest, Level::EntitySpace::kFinestLevel);
    EXPECT_LT(shape.nodes, 10 * entities.size());
    for (const Entity* entity : wide.All())
        EXPECT_EQ(entity->GetRegionBoundingBox().extents, Vec3(0, 0, 0));
}

// The level's queries (box, sphere, frustum, pick) find just what a scan of all its entities
// finds, with entities inside the region's box, on its edge and beyond it, of no size and wider
// than the region, placed by the level file and moved after the load.
TEST(LoadedLevelTree, QueriesFindWhatAScanFinds)
{
    using TestSupport::WorldRecords::kCrate;
    using TestSupport::WorldRecords::kPoint;
    using TestSupport::WorldRecords::kRock;
    Places places(33);
    std::vector<WorldGenerator::Entity> entities;
    const char* const records[] = {kRock, kPoint, kCrate};
    for (int i = 0; i < 600; ++i)
        entities.push_back({records[i % 3], places.Next(i)});
    for (float edge : {-WideLevel::kHalfSide, WideLevel::kHalfSide, 2.0f * WideLevel::kHalfSide})
        for (const char* record : records) {
            entities.push_back({record, Vec3(edge, 0.0f, 10.0f)});
            entities.push_back({record, Vec3(-50.0f, 0.0f, edge)});
        }
    WideLevel wide(entities);
    Level* level = wide.Get();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetNumEntities(), entities.size());

    std::mt19937 random(34);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::size_t seen = 0; // what the queries found, so that they are not all empty
    std::size_t picks = 0;
    const auto across = [&](float reach) { return reach * (2.0f * unit(random) - 1.0f); };
    const auto compare = [&](const char* when) {
        const std::vector<Entity*> all = wide.All();
        ASSERT_EQ(all.size(), entities.size()) << when;
        const auto sorted = [](std::vector<Entity*> list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        for (int q = 0; q < 40; ++q) {
            const Vec3 at(across(3500.0f), across(20.0f), across(3500.0f));
            const ABBox box(at, Vec3(1.0f + 200.0f * unit(random), 10.0f, 1.0f + 200.0f * unit(random)));
            std::vector<Entity*> found;
            std::vector<Entity*> scanned;
            level->GetEntitiesInBox(found, box, ENTITY_LIST_ALL);
            for (Entity* e : all)
                if (e->GetRegionBoundingBox().Intersects(box))
                    scanned.push_back(e);
            EXPECT_EQ(sorted(found), sorted(scanned)) << "box, " << when;

            const Sphere sphere(at, 1.0f + 300.0f * unit(random));
            found.clear();
            scanned.clear();
            level->GetEntitiesInSphere(found, sphere, false, ENTITY_LIST_ALL);
            for (Entity* e : all)
                if (IsBoxIntersectingSphere(e->GetRegionBoundingBox().center, e->GetRegionBoundingBox().extents, sphere))
                    scanned.push_back(e);
            EXPECT_EQ(sorted(found), sorted(scanned)) << "sphere, " << when;

            const Frustum around = BoxAround(at, 1.0f + 300.0f * unit(random));
            found.clear();
            scanned.clear();
            level->GetEntitiesInFrustum(found, &around, 1, false, nullptr);
            for (Entity* e : all)
                if (e->GetRegionBoundingBox().IntersectsFrustum(around))
                    scanned.push_back(e);
            EXPECT_EQ(sorted(found), sorted(scanned)) << "frustum, " << when;
            seen += found.size();

            const Ray ray(Vec3(at.x, 1.0f, at.z), Vec3(across(1.0f), 0.0f, across(1.0f)) * 4000.0f);
            float nearest = Infinity;
            for (const Entity* e : all) {
                Intersection hit;
                e->GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
                nearest = hit.distance < nearest ? hit.distance : nearest;
            }
            const Entity* picked = level->PickEntity(ray);
            if (nearest == Infinity) {
                EXPECT_EQ(picked, nullptr) << "pick, " << when;
            } else {
                ASSERT_NE(picked, nullptr) << "pick, " << when;
                ++picks;
                Intersection hit;
                picked->GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
                EXPECT_EQ(hit.distance, nearest) << "pick, " << when;
            }
        }
    };
    compare("as loaded");

    // After the load: one in five moved beyond the region (or back inside), one in twenty made
    // wider than the region, one in twenty of no size.
    std::vector<Entity*> all = wide.All();
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto* entity = static_cast<TestSupport::WorldTestEntity*>(all[i]);
        if (i % 20 == 1)
            entity->size = 1500.0f;
        else if (i % 20 == 2)
            entity->size = 0.0f;
        const Vec3 at = i % 5 == 0 ? places.Next(int(i)) : entity->GetRegionBoundingBox().center;
        if (i % 5 == 0 || i % 20 == 1 || i % 20 == 2)
            level->MoveEntity(entity, Coords::Translation(at));
    }
    compare("moved after the load");
    EXPECT_GT(seen, 100u);
    EXPECT_GT(picks, 10u);
}

} // namespace
} // namespace GAME
