#pragma once

#include "terrain/grid/GridRegion.h"
#include "terrain/TerrainBase.h"

namespace GAME {

// The ground under a level's water: its terrain, else its grid region, else flat ground at 0.
// Neither is owned. Plain value; the thread of the water that asks.
struct WaterGround {
    const TerrainBase* terrain = nullptr;
    const GridRegion* grid = nullptr;

    float GetHeight(float x, float z) const
    {
        if (terrain != nullptr)
            return terrain->GetHeightInterpolated(x, z);
        if (grid != nullptr)
            return grid->GetGroundHeight(x, z);
        return 0.0f;
    }
};

} // namespace GAME
