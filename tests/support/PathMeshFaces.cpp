/*
 * Builds the triangles used as walkable ground in path-mesh tests. AddQuad and AddGrid append two
 * faces per quad, split along the c00 to c11 diagonal. Connect then fills each face's neighbour
 * slots by matching shared edges. Connect only sees faces already added, so it runs after them.
 */
#include "support/PathMeshFaces.h"

#include <map>
#include <tuple>

namespace GAME::TestSupport {

void PathMeshFaces::AddQuad(const Vec3& c00, const Vec3& c10, const Vec3& c11, const Vec3& c01, int section)
{
    PathFace a;
    a.section = section;
    // gridFace is read when each face is added, so FollowTerrain only changes faces added after
    // it.
    a.gridFace = gridFaces_;
    a.corners[0] = c00;
    // Face a is c00, c01, c11, and face b is c00, c11, c10; both wind the same way.
    a.corners[1] = c01;
    a.corners[2] = c11;
    PathFace b;
    b.section = section;
    b.gridFace = gridFaces_;
    b.corners[0] = c00;
    b.corners[1] = c11;
    b.corners[2] = c10;
    faces_.push_back(a);
    faces_.push_back(b);
}

void PathMeshFaces::AddGrid(int x0, int z0, int x1, int z1, const std::function<float(float, float)>& height,
                            const std::function<bool(int, int)>& keep, int section, float cell)
{
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            if (keep && !keep(x, z))
                continue;
            // For example, x = 2 with cell 0.5 spans x from 1 to 1.5.
            const float fx0 = x * cell, fx1 = (x + 1) * cell, fz0 = z * cell, fz1 = (z + 1) * cell;
            AddQuad({fx0, height(fx0, fz0), fz0}, {fx1, height(fx1, fz0), fz0}, {fx1, height(fx1, fz1), fz1},
                    {fx0, height(fx0, fz1), fz1}, section);
        }
    }
}

void PathMeshFaces::Connect()
{
    using Key = std::tuple<float, float, float, float, float, float>;
    std::map<Key, std::pair<int, int>> edges;
    for (std::size_t f = 0; f < faces_.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = faces_[f].corners[k];
            const Vec3& b = faces_[f].corners[(k + 1) % 3];
            // Two faces wound the same way run a shared edge in opposite directions, so the lookup
            // uses the reversed corners. Floats are compared exactly, so shared corners must be
            // bit-identical. The erase lets each edge join only one pair of faces.
            const auto other = edges.find({b.x, b.y, b.z, a.x, a.y, a.z});
            if (other != edges.end()) {
                faces_[f].neighbours[k] = other->second.first;
                faces_[other->second.first].neighbours[other->second.second] = static_cast<int>(f);
                edges.erase(other);
            } else {
                edges[{a.x, a.y, a.z, b.x, b.y, b.z}] = {static_cast<int>(f), k};
            }
        }
    }
}

} // namespace GAME::TestSupport
