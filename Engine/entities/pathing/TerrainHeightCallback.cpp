/*
 * Converts a mesh point into the region's coordinates, samples that region's terrain there, and
 * returns the height above the mesh origin in mesh units.
 */
#include "entities/pathing/TerrainHeightCallback.h"

#include "terrain/TerrainBase.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

namespace GAME {

float TerrainHeightCallback::HeightAt(std::int32_t x, std::int32_t y, float dx, float dy)
{
    Level* level = region_ != nullptr ? region_->GetLevelPtr() : nullptr;
    const TerrainBase* terrain = level != nullptr ? level->GetTerrain() : nullptr;
    if (terrain == nullptr)
        return 0.0f;
    const IntVec3& offset = region_->GetOffsetFromWorld();
    // The mesh point in the region's coordinates.
    const float rx = float(origin_.x - offset.x) + (float(x) + dx) * scale_;
    const float rz = float(origin_.z - offset.z) + (float(y) + dy) * scale_;
    // Adding the region's world height offset and subtracting the origin's height measures from
    // the mesh origin; dividing by scale gives mesh units.
    const float height = terrain->GetHeightInterpolated(rx, rz) + float(offset.y - origin_.y);
    return height / scale_;
}

} // namespace GAME
