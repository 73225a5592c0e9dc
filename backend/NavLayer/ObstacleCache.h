#pragma once

#include "NavGeometry.h"
#include "NavObstacle.h"

#include <vector>

namespace GAME::Nav {

class NavGround;
class ObstacleGrid;
class WallCache;

// For one shape on one ground: the forbidden regions of the mesh's burned obstacles, and which of
// their corners a way may bend at as far as the walls and the other burned obstacles go, each
// made when a query first asks for it and kept after. A query then tests its lines against
// regions made once, not once a query. Belongs to the mesh, which drops it when its burned
// obstacles change; one thread at a time.
class ObstacleCache {
public:
    // The walls' cache must be the same shape's; the obstacles, their grid and the walls' cache
    // must outlive this.
    ObstacleCache(NavGround& ground, WallCache& walls, const std::vector<Obstacle>& burned, const ObstacleGrid& grid);

    int Size() const { return static_cast<int>(entries_.size()); }
    // Where the shape's reference point may not stand because of burned obstacle `index`.
    const Polygon& RegionOf(int index);
    // Per corner of that region: no wall and no other burned obstacle of the same floor holds it
    // inside or on a side between two corners.
    const std::vector<char>& FreeCorners(int index);

private:
    struct Entry {
        Polygon region;
        std::vector<char> freeCorners;
        bool made = false;
    };

    NavGround& ground_;
    WallCache& walls_;
    const std::vector<Obstacle>& burned_;
    const ObstacleGrid& grid_;
    std::vector<Entry> entries_; // one per burned obstacle, never resized after construction
    std::vector<int> near_;
};

} // namespace GAME::Nav
