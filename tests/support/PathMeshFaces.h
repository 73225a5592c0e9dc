#pragma once

#include "core/math/Vec3.h"
#include "entities/pathing/PathFace.h"

#include <functional>
#include <vector>

namespace GAME::TestSupport {

// Walkable ground for path-mesh tests, built from quads in the mesh box's coordinates (x, z in
// plan, y up). Faces keep their own planes (grid faces) unless told to follow the terrain.
class PathMeshFaces {
public:
    // A quad from its four corners at (x0, z0), (x1, z0), (x1, z1), (x0, z1), as two triangles
    // clockwise seen from above.
    void AddQuad(const Vec3& c00, const Vec3& c10, const Vec3& c11, const Vec3& c01, int section = 0);
    // Unit cells of [x0, x1) x [z0, z1) at the height the function gives each corner, skipping
    // the cells the filter refuses.
    void AddGrid(int x0, int z0, int x1, int z1, const std::function<float(float x, float z)>& height,
                 const std::function<bool(int x, int z)>& keep = {}, int section = 0, float cell = 1.0f);
    // Joins every two faces that share an edge with the same two corners.
    void Connect();

    std::vector<PathFace>& Faces() { return faces_; }
    // Faces added from now on follow the terrain of their section's region.
    void FollowTerrain(bool follow) { gridFaces_ = !follow; }

private:
    std::vector<PathFace> faces_;
    bool gridFaces_ = true;
};

} // namespace GAME::TestSupport
