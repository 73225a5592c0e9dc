#pragma once

#include "core/EngineApi.h"
#include "graphics/DirtyRect.h"
#include "terrain/TerrainPlug.h"
#include "terrain/mesh/TriangulationData.h"

#include <vector>

namespace GAME {

class Terrain;
class TerrainTile;

// The plug triangles of one square of cells: they cover exactly the invisible cells of the
// square, once. The outline of those cells (seams against visible cells, the square's sides
// against the cells beyond) bounds them; the outlines of the tiles over the square, cut at its
// sides, give them their inner corners, so that the plugs follow the tiles' edges. Where a tile's
// outline crosses a seam or another outline, the crossing becomes a corner of its own: on a seam
// it takes the terrain's height there, so the plug meets the visible cells without a gap.
//
// Squares are built one by one and never share a triangle; a corner on a side of the square is
// placed, and given its height, the same way by the squares on both sides.
//
// Threads: the terrain's.
class GAME_API TerrainPlugBuilder {
public:
    // `cells` is held to the terrain's cell grid.
    TerrainPlugBuilder(Terrain& terrain, const DirtyRect& cells);
    TerrainPlugBuilder(const TerrainPlugBuilder&) = delete;
    TerrainPlugBuilder& operator=(const TerrainPlugBuilder&) = delete;

    // Whether the square holds an invisible cell at all.
    bool HasHiddenCells() const { return hasHiddenCells_; }
    // Adds the parts of the tile's outlines that lie over the square.
    void AddTile(const TerrainTile& tile);
    // The triangles over the invisible cells; none without them.
    std::vector<TerrainPlug::Triangle> Build();

private:
    bool IsHidden(int x, int z) const;
    // A point on a grid line inside the grid, with the height and normal the terrain's cell
    // edge has there.
    TriangulationData::Point OnGridLine(float x, float z) const;

    Terrain& terrain_;
    DirtyRect cells_;
    TriangulationData builder_;
    bool hasHiddenCells_ = false;
};

} // namespace GAME
