#pragma once

#include "core/math/Vec2.h"

#include <string>
#include <vector>

namespace GAME {
class TerrainBase;
}

namespace GAME::TestSupport {

// A tile mesh whose outline is a square of the given half side around its origin, counter-clockwise
// in the plan (x right, z up) at height 0; the mesh itself is one triangle shrunk to a point, so
// that nothing of it shows.
std::string SquareOutlineTileMesh(float halfSide);

// A tile mesh like the square one, whose outline is the given polygon in the plan (x, z),
// counter-clockwise, at height 0.
std::string OutlineTileMesh(const std::vector<Vec2>& outline);

// The plan area of every plug triangle of the terrain, each counted with its sign
// (counter-clockwise positive).
double PlugArea(const TerrainBase& terrain);

// The ground sampled on a fine grid of plan points over the whole terrain: at each point, how
// many of the visible cells and plug triangles cover it. The ground is sound where that is one
// everywhere: no hole, no overlap. The grid is offset from the cell lines and their diagonals.
struct GroundCoverage {
    static constexpr float kStep = 0.1f;
    int points = 0;
    int uncovered = 0;
    int overlapped = 0;
    std::vector<Vec2> faults; // the first few points covered other than once

    double UncoveredArea() const { return uncovered * double(kStep) * kStep; }
    double OverlappedArea() const { return overlapped * double(kStep) * kStep; }
    std::string Describe() const;
};
GroundCoverage SampleGround(const TerrainBase& terrain);

} // namespace GAME::TestSupport
