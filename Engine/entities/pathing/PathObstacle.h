#pragma once

#include "core/EngineApi.h"
#include "core/math/OBBox.h"

namespace GAME {

class iMover;
class PathMesh;
class Region;

// One dynamic obstacle of the path finder: a box footprint, or a sphere (radius not 0, the box
// then centred on it with all half extents the radius), placed as a library obstacle on each
// path mesh it overlaps, at most kMaxPlacements. Owned by the path finder; used under its lock.
class GAME_API PathObstacle {
public:
    static constexpr int kMaxPlacements = 8;

    struct Placement {
        PathMesh* mesh = nullptr;
        iMover* mover = nullptr; // the mesh's; in the mesh's collision context
    };

    PathObstacle(Region* region, const OBBox& box, float radius) : region_(region), box_(box), radius_(radius) {}
    PathObstacle(const PathObstacle&) = delete;
    PathObstacle& operator=(const PathObstacle&) = delete;

    Region* GetRegion() const { return region_; }
    const OBBox& GetBox() const { return box_; }
    float GetRadius() const { return radius_; }
    bool IsSphere() const { return radius_ != 0.0f; }

    int GetNumPlacements() const { return count_; }
    const Placement& GetPlacement(int index) const { return placements_[index]; }
    bool IsFull() const { return count_ == kMaxPlacements; }
    // False when full.
    bool AddPlacement(PathMesh* mesh, iMover* mover);
    // Forgets the placement on the mesh and returns its mover; null when there is none.
    iMover* TakePlacement(const PathMesh* mesh);

private:
    Region* region_;
    OBBox box_;
    float radius_;
    Placement placements_[kMaxPlacements];
    int count_ = 0;
};

} // namespace GAME
