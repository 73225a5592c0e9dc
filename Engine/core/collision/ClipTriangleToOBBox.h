#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionContact.h"
#include "core/math/OBBox.h"
#include "core/math/Vec3.h"

namespace GAME {

// Contacts of one triangle with an oriented box, for the collision queries of terrain cells,
// plugs and collision meshes. A separating-axis test over the triangle's normal, the box's axes
// and the nine edge-by-axis crosses decides whether they overlap and finds the shallowest push
// (its direction and depth); the triangle is then clipped to the box and every vertex of what is
// left becomes a contact with that push. The earliest axis wins a tie; touching counts.
//
// Writes at most max contacts from the start of the array (position, normal, depth and
// PHYSICS_SURFACE_OTHER; the entity is left as it was) and returns how many. A triangle without
// area gives none. Pure function, any thread.
GAME_API int ClipTriangleToOBBox(const Vec3& t0, const Vec3& t1, const Vec3& t2, const OBBox& box,
                                 CollisionContact* contacts, int max);

} // namespace GAME
