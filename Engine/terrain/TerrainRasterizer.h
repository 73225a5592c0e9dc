#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"

#include <functional>
#include <vector>

namespace GAME {

class Terrain;

// What a polygon scan of the terrain does with each cell it covers.
class GAME_API TerrainRasterizeCallback {
public:
    virtual ~TerrainRasterizeCallback() = default;
    virtual void operator()(Terrain& terrain, int x, int z) = 0;
};

// Finds the cells a closed outline covers, for hiding the ground under tiles. The outline is
// first moved half a cell along each point's summed edge normals (the left of each edge), then
// scanned row by row between pairs of its edges; each row visits the cells from the leftmost to
// the rightmost x its edges reach inside that row. A cell may be visited more than once.
//
// Threads: any; it keeps no state.
class GAME_API TerrainRasterizer {
public:
    // Visits cells with 0 <= x < numX and 0 <= z < numZ only. Nothing for fewer than three points
    // or for points that are not finite. A point whose edge normals cancel (a repeated point, a
    // spike) stays where it is.
    static void Scan(const std::vector<Vec2>& outline, int numX, int numZ, const std::function<void(int, int)>& visit);
};

} // namespace GAME
