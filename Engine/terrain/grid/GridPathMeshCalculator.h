#pragma once

#include "core/EngineApi.h"
#include "core/math/IntABBox.h"
#include "entities/pathing/PathFace.h"

#include <vector>

namespace GAME {

class Region;

// Collects the walkable faces of the grid pieces placed near the box in the indoor grid regions
// of a set of regions, as path faces in the box's coordinates (world = box minimum + corner);
// section i is regions[i].
//
// Threads: keeps no state; one call runs on one thread, which must be free to read the
// regions' levels.
class GAME_API GridPathMeshCalculator {
public:
    void CreateNavigationMesh(const std::vector<Region*>& regions, const IntABBox& box,
                              std::vector<PathFace>& faces) const;
};

} // namespace GAME
