#pragma once

#include "support/PathMeshFaces.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace GAME::TestSupport {

// Whether an octagon of half sizes (a, b) (vertices (a, b), (b, a), ... round its centre) at
// (x, z) reaches more than the tolerance into the box [x0, x1] x [z0, z1] (plan, metres).
bool OctagonReachesInto(float x, float z, float a, float b, float x0, float z0, float x1, float z1, float tolerance);

// A maze of square blocks on a grid of equal cells, for path tests and benchmarks: the cells at
// odd (x, z) are rooms, joined through the cells between them as a random spanning tree and a few
// more, so that ways have choices; every other cell is a block. Everything outside the grid is
// blocked too. The grid's cells are `cell` metres from the origin along x and z.
class BlockMaze {
public:
    // `size` is odd; `loops` extra passages are opened after the tree.
    BlockMaze(int size, float cell, std::uint32_t seed, int loops);

    int Size() const { return size_; }
    float Cell() const { return cell_; }
    bool IsOpen(int x, int z) const;
    // The open cells, as (x, z).
    const std::vector<std::pair<int, int>>& OpenCells() const { return openCells_; }
    // The walkable ground: two faces per open cell at height 0, joined where cells meet.
    PathMeshFaces Faces() const;
    // The number of cell steps between two open cells through open cells (-1: none).
    int Steps(std::pair<int, int> from, std::pair<int, int> to) const;
    // Whether an octagon of half sizes (a, b) (vertices (a, b), (b, a), ...) centred at (x, z)
    // reaches more than the tolerance into a block or out of the grid.
    bool OctagonHits(float x, float z, float a, float b, float tolerance) const;
    // Whether the point lies more than the tolerance inside a block or out of the grid.
    bool PointHits(float x, float z, float tolerance) const { return OctagonHits(x, z, 0.0f, 0.0f, tolerance); }

private:
    int size_;
    float cell_;
    std::vector<char> open_;
    std::vector<std::pair<int, int>> openCells_;
};

} // namespace GAME::TestSupport
