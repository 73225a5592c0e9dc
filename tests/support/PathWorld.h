#pragma once

#include "core/math/IntVec3.h"
#include "core/math/OBBox.h"
#include "entities/pathing/PathMesh.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/PathMeshFaces.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <vector>

namespace GAME::TestSupport {

// A world whose regions' levels hold path meshes built from faces. Each mesh's box is the test
// region box (64 by 16 by 64 from the region's origin), so that faces are given in the region's
// coordinates. Tears the world, the path finder and the object singletons down at the end.
class PathWorld {
public:
    explicit PathWorld(TestEngine& engine);
    ~PathWorld();
    PathWorld(const PathWorld&) = delete;
    PathWorld& operator=(const PathWorld&) = delete;

    World& GetWorld() { return world_; }
    // A region at the offset with a finished level whose mesh is built from the faces (none
    // when the list is empty), filed with the path finder.
    Region* AddRegion(const char* name, const IntVec3& offset, PathMeshFaces* faces,
                      const std::vector<OBBox>& obstacles = {});
    static PathMesh& MeshOf(Region& region) { return region.GetLevelPtr()->GetPathMesh(); }
    static IntABBox MeshBox(const IntVec3& offset);

private:
    World& world_;
};

} // namespace GAME::TestSupport
