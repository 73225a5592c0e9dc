#pragma once

// Grid pieces of the physics tests and benchmarks: collision shapes made of slabs over a cell's
// plan, and the data of a running engine whose default grid system has them as its features.
#include <string>
#include <utility>
#include <vector>

namespace GAME::TestSupport {

// The top of a slab over a rectangle of the plan of a piece (in the piece's frame: a cell of 8 by
// 8 centred on the origin, its base at height 0), facing up: at `top` along its low-x edge, rising
// by `rise` across it along +x (a ramp), meshed in `squares` by `squares` squares of two
// triangles each. With `sides` it also has walls facing out from its edges down to `bottom`, as a
// kerb or a block has. Turned `inward`, its faces face the other way: its top down (a ceiling seen
// from under it), its walls into its plan (a room's).
struct GridSlab {
    float x0 = -4.0f;
    float z0 = -4.0f;
    float x1 = 4.0f;
    float z1 = 4.0f;
    float top = 0.0f;
    float rise = 0.0f;
    int squares = 1;
    bool sides = false;
    float bottom = 0.0f;
    bool inward = false;

    bool operator==(const GridSlab&) const = default;

    // A slab over the whole cell at that height.
    static GridSlab Whole(float top, int squares = 1)
    {
        GridSlab slab;
        slab.top = top;
        slab.squares = squares;
        return slab;
    }

    // A slab over the rectangle from (x0, z0) to (x1, z1) of the plan at that height.
    static GridSlab Over(float x0, float z0, float x1, float z1, float top)
    {
        GridSlab slab;
        slab.x0 = x0;
        slab.z0 = z0;
        slab.x1 = x1;
        slab.z1 = z1;
        slab.top = top;
        return slab;
    }
};

using GridPieceShape = std::vector<GridSlab>;

// A floor over the whole cell at that height.
GridPieceShape GridFloor(float height);
// A block over the whole cell, its top at `height`, with walls down to the cell's base.
GridPieceShape GridBlock(float height);
// A floor and a kerb `high` over it from 0.2 past the cell's middle to its +x side.
GridPieceShape GridFloorAndKerb(float floor, float high);

// A square mesh file whose collision shape is the slabs.
std::string GridPieceFile(const GridPieceShape& shape);

// Another grid system over the same pieces: its record's path and its features, each the index
// of a piece.
struct GridPieceSystem {
    std::string record;
    std::vector<int> features;
};

// The data of a running engine whose default grid system (8 units a cell each way) has the pieces
// as its features, in order, and the other systems given: the database and the pieces' mesh files.
std::vector<std::pair<std::string, std::string>> GridPieceData(const std::vector<GridPieceShape>& pieces,
                                                               const std::vector<GridPieceSystem>& others = {});

// The feature number of the piece of that index.
inline signed char GridPieceFeature(int piece)
{
    return static_cast<signed char>(piece + 1);
}

} // namespace GAME::TestSupport
