#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace GAME {

// Merges points that lie closer than kRadius into one: each point not yet taken starts a group
// of the untaken points strictly within kRadius of it, and every member becomes the group's
// mean. Points are compared with the group's first point only, so a chain of points each near
// the next is not one group. A spatial hash of unit cells keeps the comparisons to the cells
// around each point.
//
// Keeps its tables between calls to reuse their memory. One thread at a time.
class GAME_API VertexWelder {
public:
    static constexpr float kRadius = 0.01f;

    // Replaces every point by its welded point.
    void Weld(std::vector<Vec3>& points);

    // After a weld: the index of each input point's welded point, and the welded points.
    const std::vector<std::int32_t>& GetIndices() const { return indices_; }
    const std::vector<Vec3>& GetWeldedPoints() const { return welded_; }

private:
    struct Cell {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
        bool operator==(const Cell&) const = default;
    };
    struct CellHash {
        std::size_t operator()(const Cell& c) const
        {
            return static_cast<std::uint32_t>((static_cast<std::uint32_t>(c.x) * 1000u + static_cast<std::uint32_t>(c.y)) *
                                                  1000u +
                                              static_cast<std::uint32_t>(c.z));
        }
    };

    static Cell CellOf(const Vec3& p);
    void WeldGroup(std::vector<Vec3>& points, std::size_t first);

    std::vector<std::int32_t> indices_;
    std::vector<bool> visited_;
    std::vector<Vec3> welded_;
    std::unordered_map<Cell, std::vector<std::uint32_t>, CellHash> cells_;
    std::vector<std::uint32_t> group_;
};

} // namespace GAME
