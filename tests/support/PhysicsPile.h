#pragma once

#include "core/math/Coords.h"
#include "core/math/Vec3.h"

#include "support/CollisionMeshData.h"

#include <vector>

namespace GAME::TestSupport {

// The pile of the physics tests and benchmark: 200 boxes of half extents kPileBoxHalfExtents in
// two layers of ten by ten, two units apart and each turned at random, 4 and 6.5 units up over a
// collision mesh of 3,200 triangles that rolls gently about height 1 over 40 by 40 units.
constexpr Vec3 kPileBoxHalfExtents(0.5f, 0.5f, 0.5f);
CollisionMeshData MakePileMesh();
std::vector<Coords> MakePileDrop();

// How deep boxes of the same half extents overlap, pair by pair: the deepest overlap and the
// number of pairs that overlap at least `limit` deep.
struct BoxOverlaps {
    BoxOverlaps(const std::vector<Coords>& poses, const Vec3& halfExtents, float limit);

    float deepest = 0.0f;
    int atLeastLimit = 0;
};

} // namespace GAME::TestSupport
