#pragma once

#include "core/EngineApi.h"
#include "graphics/DirtyRect.h"

namespace GAME {

class Terrain;
class TriangulationData;

// The seams between visible and invisible samples, as segments for the plug builder. A seam
// runs along a grid line between two neighbouring samples of which exactly one is invisible,
// one unit long, with the invisible sample on its left (the left of (dx, dz) is (-dz, dx)); its
// ends carry the samples' heights and normals. Each seam belongs to the rectangle that holds its
// lower-left end, so disjoint rectangles never give a seam twice; ends stay on the grid.
//
// Threads: the terrain's.
class GAME_API TerrainSeams {
public:
    static void Add(Terrain& terrain, const DirtyRect& rect, TriangulationData& builder);
    // The whole outline of the invisible cells inside a rectangle of cells (held to the grid):
    // each cell edge with an invisible cell of the rectangle on one side and, on the other, a
    // visible cell or one outside the rectangle, directed with the invisible cell on its left.
    // Neighbouring rectangles give their common edges the same ends, heights and normals.
    static void AddCellOutline(Terrain& terrain, const DirtyRect& cells, TriangulationData& builder);
};

} // namespace GAME
