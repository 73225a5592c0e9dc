#pragma once

#include "core/EngineApi.h"
#include "core/math/IntABBox.h"
#include "entities/pathing/PathFace.h"

#include <vector>

namespace GAME {

class Region;

// Turns the walkable cells of the editable terrains of a set of regions into path faces: the
// blocked cells of every region are rasterised over one grid covering the box, the outline
// between walkable and blocked ground and the seams between regions are traced, and each
// region's outline is triangulated. Faces are in the box's coordinates (world = box minimum +
// corner); section i is regions[i]. The mesher keeps islands enclosed by outline edges, so
// triangles whose centroid lies on a blocked cell are dropped. A box of more cells than
// NavigationCellGrid holds gives no faces and a log line.
//
// Threads: keeps no state; one call runs on one thread, which must be free to read the
// regions' levels.
class GAME_API TerrainPathMeshCalculator {
public:
    void CreateNavigationMesh(const std::vector<Region*>& regions, const IntABBox& box,
                              std::vector<PathFace>& faces) const;
};

} // namespace GAME
