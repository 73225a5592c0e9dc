#pragma once

#include <string>

namespace GAME {
class TerrainBase;
}

namespace GAME::TestSupport {

// A tile mesh whose outline is a square of the given half side around its origin, counter-clockwise
// in the plan (x right, z up) at height 0; the mesh itself is one triangle shrunk to a point, so
// that nothing of it shows.
std::string SquareOutlineTileMesh(float halfSide);

// The plan area of every plug triangle of the terrain, each counted with its sign
// (counter-clockwise positive).
double PlugArea(const TerrainBase& terrain);

} // namespace GAME::TestSupport
