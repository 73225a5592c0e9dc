#pragma once

#include "core/EngineApi.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"
#include "world/coords/WorldVec3.h"

namespace GAME {

// A ray from a point of a region, its direction in that region's coordinates. Plain value, any
// thread.
struct GAME_API WorldRay {
    WorldVec3 origin;
    Vec3 direction;

    WorldRay() = default;
    WorldRay(const WorldVec3& o, const Vec3& d) : origin(o), direction(d) {}

    Region* GetRegion() const { return origin.GetRegion(); }
    // The ray in its region's coordinates.
    Ray GetRegionRay() const { return Ray(origin.GetRegionPosition(), direction); }
};

} // namespace GAME
