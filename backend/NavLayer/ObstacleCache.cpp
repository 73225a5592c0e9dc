/*
 * Works out, per burned obstacle and only when first asked, the forbidden region for the walls'
 * shape and which of its corners stay free, keeping each result in its entry. FreeCorners starts
 * from RegionOf, checks each corner against the walls' cache and against nearby burned obstacles,
 * and makes those obstacles' regions too as it goes.
 */
#include "ObstacleCache.h"

#include "NavGround.h"
#include "ObstacleGrid.h"
#include "WallCache.h"

#include <cmath>

namespace GAME::Nav {

ObstacleCache::ObstacleCache(NavGround& ground, WallCache& walls, const std::vector<Obstacle>& burned,
                             const ObstacleGrid& grid)
    : ground_(ground), walls_(walls), burned_(burned), grid_(grid), entries_(burned.size())
{
}

const Polygon& ObstacleCache::RegionOf(int index)
{
    Entry& entry = entries_[index];
    // A flag marks the region made, since a made region may be empty.
    if (!entry.made) {
        entry.region = ForbiddenRegion(walls_.GetShape().polygon, burned_[index].polygon);
        entry.made = true;
    }
    return entry.region;
}

const std::vector<char>& ObstacleCache::FreeCorners(int index)
{
    const Polygon& region = RegionOf(index);
    Entry& entry = entries_[index];
    // An empty list means not yet judged, unless the region is empty: then there are no corners
    // and the empty list is the answer.
    if (!entry.freeCorners.empty() || region.empty())
        return entry.freeCorners;
    const float height = burned_[index].height;
    const std::int64_t radius = walls_.GetShape().circumradius;
    std::vector<char> free(region.size(), 1);
    std::vector<int> faces;
    for (std::size_t c = 0; c < region.size(); ++c) {
        const Point p = region[c];
        // Faces are looked up a unit beyond the circumradius around the corner.
        const Box around = Box::Around(p, radius + 1);
        faces.clear();
        ground_.FacesNear(around, faces);
        for (const int f : faces) {
            for (int k = 0; k < 3 && free[c]; ++k) {
                if (ground_.GetFace(f).neighbour[k] >= 0)
                    continue;
                // The walls' cache is indexed by face and edge as f * 3 + k.
                const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
                // Walls of another floor cover nothing here.
                if (Box::Of(wall, 2).Overlaps(around) &&
                    std::fabs(ground_.HeightAt(f, double(p.x), double(p.y)) - height) <= kFloorGap &&
                    CoversCorner(walls_.RegionOf(f * 3 + k), p))
                    free[c] = 0;
            }
            if (!free[c])
                break;
        }
        if (!free[c])
            continue;
        // Then the other burned obstacles near the corner on the same floor, within the height
        // gap.
        near_.clear();
        grid_.Near(Box::Around(p, radius), near_);
        for (const int i : near_) {
            // The entries never move, so the region asked for stays valid while others are made.
            if (i != index && std::fabs(burned_[i].height - height) <= kFloorGap && CoversCorner(RegionOf(i), p)) {
                free[c] = 0;
                break;
            }
        }
    }
    entry.freeCorners = std::move(free);
    return entry.freeCorners;
}

} // namespace GAME::Nav
