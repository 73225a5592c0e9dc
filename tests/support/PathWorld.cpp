/*
 * Sets up a world whose regions hold levels with path meshes built from PathMeshFaces. It also
 * tears down that world and the singletons the tests leave behind.
 */
#include "support/PathWorld.h"

#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "core/math/Vec2.h"
#include "entities/pathing/PathFinder.h"

#include <climits>
#include <gtest/gtest.h>

namespace GAME::TestSupport {

PathWorld::PathWorld(TestEngine& engine) : world_(engine.MakeWorld()) {}

PathWorld::~PathWorld()
{
    // The world is unloaded first. Pending object destroys are then flushed, and only after that
    // are the singletons destroyed.
    world_.Unload();
    if (ObjectManager::HasInstantiated())
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    PathFinder::Destroy();
}

IntABBox PathWorld::MeshBox(const IntVec3& offset)
{
    // Centre plus half size: centre offset + (32, 8, 32) with half size (32, 8, 32) spans offset
    // to offset + (64, 16, 64).
    return IntABBox(IntVec3(offset.x + 32, offset.y + 8, offset.z + 32), IntVec3(32, 8, 32));
}

Region* PathWorld::AddRegion(const char* name, const IntVec3& offset, PathMeshFaces* faces,
                             const std::vector<OBBox>& obstacles)
{
    Region* region = AddTestRegion(world_, name, offset);
    region->SetLevel(std::make_unique<Level>(region));
    Level* level = region->GetLevelPtr();
    level->NewSpace(Vec2(64, 64));
    if (faces != nullptr) {
        // A failed build is reported with the region's name, but the region is still finished and
        // returned.
        EXPECT_TRUE(level->GetPathMesh().BuildFromFaces(MeshBox(offset), {region}, faces->Faces(), obstacles)) << name;
    }
    region->PostLoadLevel(false);
    return region;
}

} // namespace GAME::TestSupport
