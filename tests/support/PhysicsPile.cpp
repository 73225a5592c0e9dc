/*
 * Builds the fixed pile scenario: a gently rolling height grid, 200 randomly turned box poses and
 * a pairwise overlap measure. The generator has a fixed seed, so every run gets the same poses.
 */
#include "support/PhysicsPile.h"

#include "core/math/OBBox.h"
#include "graphics/ConvexGeometry.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace GAME::TestSupport {

CollisionMeshData MakePileMesh()
{
    CollisionMeshData mesh = CollisionMeshData::HeightGrid(40, 1.0f, Vec3(12.0f, 1.0f, 12.0f), [](float x, float z) {
        // The height is 0.4 sin(0.5x) cos(0.4z), so it stays within ±0.4 of the grid's level.
        return 0.4f * std::sin(0.5f * x) * std::cos(0.4f * z);
    });
    mesh.BuildTree(8);
    return mesh;
}

std::vector<Coords> MakePileDrop()
{
    std::mt19937 random(200);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Coords> drop;
    for (int layer = 0; layer < 2; ++layer) {
        for (int i = 0; i < 100; ++i) {
            Vec3 axis(unit(random), unit(random), unit(random));
            // A near-zero random axis is swapped for +y rather than normalized from a tiny length.
            if (axis.LengthSquared() < 1e-4f)
                axis = Vec3(0.0f, 1.0f, 0.0f);
            Coords at = Coords::Rotation(axis.Unit(), 3.1416f * unit(random));
            // Box i sits at x = 23 + 2(i % 10) and z = 23 + 2(i / 10); for example, i = 37 gives x
            // 37 and z 29. Layer 0 is at y 4 and layer 1 at y 6.5.
            at.origin = Vec3(23.0f + 2.0f * float(i % 10), 4.0f + 2.5f * float(layer), 23.0f + 2.0f * float(i / 10));
            drop.push_back(at);
        }
    }
    return drop;
}

BoxOverlaps::BoxOverlaps(const std::vector<Coords>& poses, const Vec3& halfExtents, float limit)
{
    // Two boxes whose centres are farther apart than twice the half-diagonal cannot touch, so such
    // pairs are skipped.
    const float reach = 2.0f * halfExtents.Length();
    CollisionContact contacts[8];
    for (std::size_t a = 0; a < poses.size(); ++a) {
        for (std::size_t b = a + 1; b < poses.size(); ++b) {
            if ((poses[a].origin - poses[b].origin).Length() > reach)
                continue;
            OBBox first;
            first.coords = poses[a];
            first.extents = halfExtents;
            OBBox second = first;
            second.coords = poses[b];
            float depth = 0.0f;
            const int found = FindOBBoxCollisions(first, second, contacts, 8);
            // A pair's depth is its deepest contact. A pair with no contacts counts as 0, so it
            // only reaches atLeastLimit when limit is 0 or less.
            for (int i = 0; i < found; ++i)
                depth = std::max(depth, contacts[i].depth);
            deepest = std::max(deepest, depth);
            atLeastLimit += depth >= limit ? 1 : 0;
        }
    }
}

} // namespace GAME::TestSupport
