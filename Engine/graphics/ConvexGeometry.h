#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionContact.h"
#include "core/math/OBBox.h"
#include "core/math/Plane.h"
#include "core/math/Vec3.h"

#include <vector>

namespace GAME {

// Geometry of convex volumes given as plane lists (the planes of a Frustum, inside where
// Dot(normal, p) + d >= 0). Stateless; any thread.

// Writes the corners of the volume the planes bound, at most capacity of them, and returns how
// many were written. Each corner comes from the first two planes (in list order) of three that
// meet there, so a corner where more than three planes meet can come out more than once. Points
// up to 0.001 outside a plane still count. Fewer than three planes give none.
GAME_API unsigned GetConvexVertices(Vec3* out, unsigned capacity, const std::vector<Plane>& planes);

// The volume swept by the planes' volume along direction: the planes facing against the direction,
// each followed by the planes through its edges with the other planes that run parallel to it.
GAME_API std::vector<Plane> ExtrudePlanes(const std::vector<Plane>& planes, const Vec3& direction);

// The contact points of two oriented boxes (at most capacity), each with the common normal
// pointing from b towards a, the penetration depth and the surface PHYSICS_SURFACE_OTHER; the
// entity fields are left as they were. Returns 0, with out untouched, when the boxes do not touch.
GAME_API int FindOBBoxCollisions(const OBBox& a, const OBBox& b, CollisionContact* out, int capacity);

} // namespace GAME
