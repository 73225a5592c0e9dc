#pragma once

#include "core/math/Vec3.h"
#include "graphics/mesh/PhysicsMesh.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// The parts of a collision mesh, written in its stored form by Serialize.
struct CollisionMeshData {
    std::vector<PhysicsMesh::Face> faces;
    std::vector<Vec3> vertices;
    std::vector<PhysicsMesh::Node> nodes;

    // Small random triangles (sides up to `triangleSize`) inside a cube of half size `half`,
    // with surface kinds 0 to 7.
    static CollisionMeshData RandomTriangles(int count, unsigned seed, float half = 10.0f, float triangleSize = 1.0f);
    // A height field of cells by cells squares of `cellSize` from `corner` along +x and +z, two
    // triangles a square facing up, the height at (x, z) added to the corner's.
    static CollisionMeshData HeightGrid(int cells, float cellSize, const Vec3& corner,
                                        const std::function<float(float x, float z)>& height);
    // Sorts the faces into a tree of boxes by splitting along the widest axis at the median
    // until at most `leafFaces` remain; each box is padded by `pad`.
    void BuildTree(int leafFaces, float pad = 1e-3f);
    // Version 1 leaves the nodes out; version 2 writes `storedNodes` nodes (all when negative)
    // under the node count `nodeCount` (the real count when negative).
    std::string Serialize(int version, int nodeCount = -1, int storedNodes = -1) const;
};

} // namespace GAME::TestSupport
