#include "core/math/Frustum.h"
#include "core/objects/ObjectManager.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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

// A level file without ground has no size of its own; its entities stand all over its region.
// Loaded, the level's tree must spread them over the region's box: kept in the root, every walk
// of the level (each frame's update and pre-load) would test every one of them.
TEST(LoadedLevelTree, ALevelWithoutGroundSpreadsItsEntitiesOverItsRegion)
{
    TestSupport::TestEngine engine;
    TestSupport::WorldTestData data{engine};
    WorldGenerator::Region written;
    written.level = "levels/wide.lvl";
    written.box = ABBox(Vec3(0, 0, 0), Vec3(1024, 32, 1024));
    written.id.CreateUnique();
    std::vector<Vec3> places;
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z)
            places.emplace_back(-1000.0f + 130.0f * float(x), 0.0f, -1000.0f + 130.0f * float(z));
    const Vec3 outside(1500.0f, 0.0f, 20.0f); // beyond the region's box: still filed and found
    places.push_back(outside);
    for (const Vec3& at : places)
        written.entities.push_back({TestSupport::WorldRecords::kRock, at});
    std::string error;
    ASSERT_TRUE(WorldGenerator::WriteWorld(data.folder.Path().string(), "worlds/wide.wrl", {written}, error)) << error;
    data.StartEngine();
    ASSERT_TRUE(engine.GetWorld()->Load("worlds/wide.wrl", false));
    Region* region = engine.GetWorld()->GetRegion(0);
    ASSERT_TRUE(region->LoadLevel(false));
    const Level* level = region->GetLevelPtr();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetNumEntities(), places.size());

    std::vector<Entity*> all;
    level->GetAllEntities(all);
    int shallow = 0;
    for (const Entity* entity : all) {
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

    engine.GetWorld()->Unload();
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    engine.Shutdown();
}

} // namespace
} // namespace GAME
