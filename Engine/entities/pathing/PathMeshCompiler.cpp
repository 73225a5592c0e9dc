/*
 * Converts box-relative points to the path library's integer mesh units.
 */
#include "entities/pathing/PathMeshCompiler.h"

#include "entities/pathing/PathMesh.h"

namespace GAME {

void PathMeshCompiler::LocalToMeshUnits(const Vec3& local, std::int32_t out[3])
{
    out[0] = PathMesh::ToMeshUnits(local.x);
    // Mesh order is x, z, y, so height comes last.
    out[1] = PathMesh::ToMeshUnits(local.z);
    out[2] = PathMesh::ToMeshUnits(local.y);
}

} // namespace GAME
