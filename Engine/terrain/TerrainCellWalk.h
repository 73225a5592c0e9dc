#pragma once

#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/MathUtil.h"
#include "terrain/TerrainBase.h"

#include <algorithm>

namespace GAME {

// The walk over a height grid's cells that every kind of terrain answers rays and contacts with:
// both triangles of each visible cell of an inclusive cell range, row by row. The diagonal runs
// from (x, z) to (x + 1, z + 1): triangle A is (x, z), (x, z + 1), (x + 1, z + 1) and triangle B
// (x + 1, z + 1), (x + 1, z), (x, z). A cell shows while its first sample is visible.
//
// Grid is the terrain's light view of its samples, with
//   unsigned int NumX() const, NumZ() const           samples along each axis, 0 when there are none
//   float Height(unsigned int x, unsigned int z) const
//   bool Invisible(unsigned int x, unsigned int z) const
// all inline, so that the walk reads the terrain's arrays directly.
//
// Threads: those of the terrain's queries; the walk keeps no state of its own.
template <class Grid>
class TerrainCellWalk {
public:
    explicit TerrainCellWalk(const Grid& grid) : grid_(grid) {}

    // Calls visit(x, z, a, b, c) for triangle A, then B, of every visible cell of the range
    // (held to the grid) until it returns false.
    template <class Visit>
    void ForEachVisibleTriangle(int x0, int z0, int x1, int z1, Visit visit) const
    {
        x0 = std::max(x0, 0);
        z0 = std::max(z0, 0);
        x1 = std::min(x1, int(grid_.NumX()) - 2);
        z1 = std::min(z1, int(grid_.NumZ()) - 2);
        for (int z = z0; z <= z1; ++z) {
            for (int x = x0; x <= x1; ++x) {
                if (grid_.Invisible(unsigned(x), unsigned(z)))
                    continue;
                const Vec3 a = At(x, z);
                const Vec3 b = At(x, z + 1);
                const Vec3 c = At(x + 1, z + 1);
                const Vec3 d = At(x + 1, z);
                if (!visit(x, z, a, b, c) || !visit(x, z, c, d, a))
                    return;
            }
        }
    }

    // The nearest triangle the ray meets: its distance (Infinity when none) and its cell. A later
    // triangle takes the hit only when strictly nearer.
    void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                         int& hitZ) const
    {
        hit.distance = Infinity;
        ForEachVisibleTriangle(x0, z0, x1, z1, [&](int x, int z, const Vec3& a, const Vec3& b, const Vec3& c) {
            const float distance = TerrainBase::GetFaceIntersection(TerrainBase::MakeFace(a, b, c), ray);
            if (distance < hit.distance) {
                hit.distance = distance;
                hitX = x;
                hitZ = z;
            }
            return true;
        });
    }

    // The triangles clipped to the box into the array, each from the next free entry with the
    // room left and its entity cleared; stops once the array is full. Returns the count.
    int FindCollisions(const OBBox& box, int x0, int z0, int x1, int z1, CollisionContact* contacts, int max) const
    {
        if (contacts == nullptr || max <= 0)
            return 0;
        int count = 0;
        ForEachVisibleTriangle(x0, z0, x1, z1, [&](int, int, const Vec3& a, const Vec3& b, const Vec3& c) {
            const int added = ClipTriangleToOBBox(a, b, c, box, contacts + count, max - count);
            for (int i = count; i < count + added; ++i)
                contacts[i].entity = nullptr;
            count += added;
            return count < max;
        });
        return count;
    }

private:
    Vec3 At(int x, int z) const { return Vec3(float(x), grid_.Height(unsigned(x), unsigned(z)), float(z)); }

    Grid grid_; // a view; the terrain owns the samples
};

} // namespace GAME
