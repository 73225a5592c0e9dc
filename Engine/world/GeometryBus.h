#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

#include <vector>

namespace GAME {

// Gathering of the world's static collision geometry for queries that need plain triangles.
class GAME_API GeometryBus {
public:
    // One triangle of static geometry, in the space of the region that was asked.
    struct SimpleFace {
        Vec3 vertices[3];
    };
};

struct Sphere;

// Appends the faces of the engine's world geometry inside the sphere's bounding box; nothing
// without an engine or a world. Main thread.
GAME_API void GetWorldGeometryInSphere(const Sphere& sphere, std::vector<GeometryBus::SimpleFace>& faces);

} // namespace GAME
