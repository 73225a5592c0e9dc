#pragma once

#include "core/math/IntVec3.h"
#include "entities/pathing/library/iTerrainHeight.h"

namespace GAME {

class Region;

// The terrain height of one section of a path mesh: the terrain of the section's region under
// a mesh point, relative to the mesh origin, in mesh units; 0 where the region has no level or
// no terrain. Asked on the thread of the mesh query (under the path finder's lock).
class TerrainHeightCallback final : public iTerrainHeight {
public:
    // `origin` is the mesh origin in integer world units; `scale` world units per mesh unit.
    TerrainHeightCallback(Region* region, float scale, const IntVec3& origin)
        : region_(region), scale_(scale), origin_(origin)
    {
    }

    float HeightAt(std::int32_t x, std::int32_t y, float dx, float dy) override;

private:
    Region* region_;
    float scale_;
    IntVec3 origin_;
};

} // namespace GAME
