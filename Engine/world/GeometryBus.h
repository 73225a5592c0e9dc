#pragma once

#include "core/EngineApi.h"
#include "core/Vec3.h"

namespace GAME {

// Gathering of the world's static collision geometry for queries that need plain triangles.
class GAME_API GeometryBus {
public:
    // One triangle of static geometry, in the space of the region that was asked.
    struct SimpleFace {
        Vec3 vertices[3];
    };
};

} // namespace GAME
