#pragma once

#include "core/EngineApi.h"
#include "core/math/Plane.h"
#include "core/math/Sphere.h"
#include "core/math/Vec3.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

// The box tests of the loose quad tree. Boxes are a centre and half extents; comparisons are
// in 32-bit floats. Any thread.

// Whether box a lies inside box b over X and Z (Y ignored); touching borders count as inside.
GAME_API bool IsBoxInsideBoxXZ(const Vec3& centerA, const Vec3& halfA, const Vec3& centerB, const Vec3& halfB);
// Whether the boxes overlap over X and Z (Y ignored); touching counts.
GAME_API bool DoBoxesOverlapXZ(const Vec3& centerA, const Vec3& halfA, const Vec3& centerB, const Vec3& halfB);
// Whether every coordinate of the box is a finite number.
GAME_API bool IsBoxFinite(const Vec3& center, const Vec3& half);
// Whether the sphere comes strictly nearer the box than its radius.
GAME_API bool IsBoxIntersectingSphere(const Vec3& center, const Vec3& half, const Sphere& sphere);

// Where a box lies against the planes whose bits are set in mask (bit i for plane i; planes
// from index 64 on are always tested): 0 outside some plane, 1 crossing some, 2 inside all.
// Planes the box lies wholly inside of are cleared from the mask, so that the boxes inside
// this one need not test them again.
enum SpaceClassification : int {
    SPACE_OUTSIDE = 0,
    SPACE_INTERSECTING = 1,
    SPACE_INSIDE = 2,
};
GAME_API int ClassifyBoxAgainstPlanes(const Vec3& center, const Vec3& half, const Plane* planes, std::size_t count,
                                      std::uint64_t& mask);

} // namespace GAME
