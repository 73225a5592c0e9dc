#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

namespace GAME {

struct Frustum;
struct Ray;

// A sphere. Plain value, any thread.
struct GAME_API Sphere {
    Vec3 center;
    float radius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(const Vec3& c, float r) : center(c), radius(r) {}

    // Inclusive: a sphere touching a plane from outside still counts. Nothing meets an empty frustum.
    bool IntersectsFrustum(const Frustum& frustum) const;
    // Distance along a ray with a unit direction to the surface; 0 when the ray starts strictly
    // inside, Infinity on a miss.
    float GetIntersection(const Ray& ray) const;
};

static_assert(sizeof(Sphere) == 16);

} // namespace GAME
