#pragma once

#include <cstdint>

namespace GAME {

// The ground height of one section of a ground mesh, for faces that follow a terrain rather than
// their own plane. Same thread as the query that asks.
class iTerrainHeight {
public:
    // The height, in mesh units, at the mesh point (x + dx, y + dy); x and y whole mesh units,
    // dx and dy the fraction of a unit.
    virtual float HeightAt(std::int32_t x, std::int32_t y, float dx, float dy) = 0;
    virtual ~iTerrainHeight() = default;
};

} // namespace GAME
