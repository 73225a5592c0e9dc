/*
 * Builds a maze of rooms with a randomised depth-first walk: a stack of rooms backtracks at dead
 * ends, and each step opens the next room and the wall cell before it. Extra wall cells are then
 * opened at random to make loops, and the open cells are listed in row order. Steps finds shortest
 * walks by breadth-first search. OctagonHits first tests the grid's bounds, then tests each
 * blocked cell under the octagon's bounding square with a separating-axis check.
 */
#include "support/BlockMaze.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

namespace GAME::TestSupport {

BlockMaze::BlockMaze(int size, float cell, std::uint32_t seed, int loops)
    : size_(size), cell_(cell), open_(static_cast<std::size_t>(size) * size, 0)
{
    std::mt19937 random(seed);
    // Room r lies at cell 2r + 1. For example, size 7 gives 3 rooms per side, at cells 1, 3 and 5.
    const int rooms = (size - 1) / 2;
    std::vector<char> seen(static_cast<std::size_t>(rooms) * rooms, 0);
    const auto open = [&](int x, int z) { open_[static_cast<std::size_t>(z) * size_ + x] = 1; };
    // The walk starts at room (0, 0), which is cell (1, 1).
    std::vector<std::pair<int, int>> stack{{0, 0}};
    seen[0] = 1;
    open(1, 1);
    while (!stack.empty()) {
        const auto [rx, rz] = stack.back();
        std::pair<int, int> options[4];
        int count = 0;
        for (const auto& [dx, dz] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int nx = rx + dx, nz = rz + dz;
            if (nx >= 0 && nz >= 0 && nx < rooms && nz < rooms && !seen[static_cast<std::size_t>(nz) * rooms + nx])
                options[count++] = {nx, nz};
        }
        if (count == 0) {
            // A room with no unseen neighbours is a dead end, and the walk backtracks.
            stack.pop_back();
            continue;
        }
        const auto [nx, nz] = options[random() % count];
        seen[static_cast<std::size_t>(nz) * rooms + nx] = 1;
        open(2 * nx + 1, 2 * nz + 1);
        // The wall between rooms lies halfway between their cells: (2rx + 1 + 2nx + 1) / 2 = rx +
        // nx + 1. For example, room (0, 0) to room (1, 0) opens cell (2, 1).
        open(rx + nx + 1, rz + nz + 1);
        stack.push_back({nx, nz});
    }
    // Passages between rooms: a cell with odd x and even z, or even x and odd z, inside the grid.
    for (int i = 0; i < loops; ++i) {
        // x and z fall in [1, size - 2]. An odd sum means one coordinate is odd and the other
        // even, which is a wall between two rooms. Picks with an even sum, and repeated picks,
        // open nothing, so fewer than `loops` passages may open.
        const int x = 1 + static_cast<int>(random() % (size - 2));
        const int z = 1 + static_cast<int>(random() % (size - 2));
        if ((x + z) % 2 == 1)
            open(x, z);
    }
    for (int z = 0; z < size_; ++z)
        for (int x = 0; x < size_; ++x)
            if (IsOpen(x, z))
                openCells_.push_back({x, z});
}

bool BlockMaze::IsOpen(int x, int z) const
{
    // Cells outside the grid count as blocked.
    return x >= 0 && z >= 0 && x < size_ && z < size_ && open_[static_cast<std::size_t>(z) * size_ + x] != 0;
}

PathMeshFaces BlockMaze::Faces() const
{
    PathMeshFaces faces;
    faces.AddGrid(0, 0, size_, size_, [](float, float) { return 0.0f; }, [this](int x, int z) { return IsOpen(x, z); }, 0,
                  cell_);
    faces.Connect();
    return faces;
}

int BlockMaze::Steps(std::pair<int, int> from, std::pair<int, int> to) const
{
    if (!IsOpen(from.first, from.second) || !IsOpen(to.first, to.second))
        return -1;
    // -1 marks an unvisited cell. Breadth-first order makes the first visit to `to` a shortest
    // count, and from == to gives 0.
    std::vector<int> steps(open_.size(), -1);
    std::deque<std::pair<int, int>> queue{from};
    steps[static_cast<std::size_t>(from.second) * size_ + from.first] = 0;
    while (!queue.empty()) {
        const auto [x, z] = queue.front();
        queue.pop_front();
        const int here = steps[static_cast<std::size_t>(z) * size_ + x];
        if (std::pair{x, z} == to)
            return here;
        for (const auto& [dx, dz] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int nx = x + dx, nz = z + dz;
            if (!IsOpen(nx, nz) || steps[static_cast<std::size_t>(nz) * size_ + nx] >= 0)
                continue;
            steps[static_cast<std::size_t>(nz) * size_ + nx] = here + 1;
            queue.push_back({nx, nz});
        }
    }
    return -1;
}

bool OctagonReachesInto(float x, float z, float a, float b, float x0, float z0, float x1, float z1, float tolerance)
{
    // Separated along x, z or one of the diagonals, the octagon's edge normals and the box's.
    const float reach = std::max(a, b);
    // The first axes are x and z, where the octagon's extent is its bounding square of half side
    // max(a, b). Touching, or overlapping by no more than the tolerance, counts as separated.
    if (x + reach <= x0 + tolerance || x - reach >= x1 - tolerance || z + reach <= z0 + tolerance ||
        z - reach >= z1 - tolerance)
        return false;
    const float root2 = std::sqrt(2.0f);
    // The vertex (a, b) projects onto the diagonal (1, 1)/√2 at (a + b)/√2, which is the octagon's
    // half extent along both diagonals.
    const float diagonal = (a + b) / root2;
    const float u = (x + z) / root2, v = (x - z) / root2;
    // The box spans (x0 + z0)/√2 to (x1 + z1)/√2 along u. Along v it spans (x0 - z1)/√2 to (x1 -
    // z0)/√2.
    if (u + diagonal <= (x0 + z0) / root2 + tolerance || u - diagonal >= (x1 + z1) / root2 - tolerance)
        return false;
    if (v + diagonal <= (x0 - z1) / root2 + tolerance || v - diagonal >= (x1 - z0) / root2 - tolerance)
        return false;
    return true;
}

bool BlockMaze::OctagonHits(float x, float z, float a, float b, float tolerance) const
{
    const float reach = std::max(a, b);
    const float extent = size_ * cell_;
    // Reaching past the grid's edge by more than the tolerance counts as a hit.
    if (x - reach < -tolerance || z - reach < -tolerance || x + reach > extent + tolerance || z + reach > extent + tolerance)
        return true;
    // Only cells under the bounding square are checked. For example, with cell 2, x = 3 and reach
    // 0.5, the span is 2.5 to 3.5, so only column 1 is checked.
    const int x0 = static_cast<int>(std::floor((x - reach) / cell_)), x1 = static_cast<int>(std::floor((x + reach) / cell_));
    const int z0 = static_cast<int>(std::floor((z - reach) / cell_)), z1 = static_cast<int>(std::floor((z + reach) / cell_));
    for (int cz = z0; cz <= z1; ++cz)
        for (int cx = x0; cx <= x1; ++cx)
            if (cx >= 0 && cz >= 0 && cx < size_ && cz < size_ && !IsOpen(cx, cz) &&
                OctagonReachesInto(x, z, a, b, cx * cell_, cz * cell_, (cx + 1) * cell_, (cz + 1) * cell_, tolerance))
                return true;
    return false;
}

} // namespace GAME::TestSupport
