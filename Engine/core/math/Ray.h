#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

namespace GAME {

// A ray or line: the point at parameter t is origin + t * direction. Distances of ray tests are in
// units of the direction's length. Plain value, any thread.
struct GAME_API Ray {
    Vec3 origin;
    Vec3 direction;

    constexpr Ray() = default;
    constexpr Ray(const Vec3& o, const Vec3& d) : origin(o), direction(d) {}

    Vec3 GetPoint(float t) const { return origin + direction * t; }
};

} // namespace GAME
