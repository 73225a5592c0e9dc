#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "world/GeometryBus.h"

#include <vector>

namespace GAME {

class Entity;
class Region;

// The indoor ground of a level: a lattice of cells, each holding a mesh with its collision
// shape. What the level and the world ask of it: its box, rays, ground heights and contacts, all
// in its region's coordinates. The cells come with the grid's own loading; a grid without cells
// is never hit and touches nothing.
//
// Threads: its level's loading thread while it loads, then the main thread.
class GAME_API GridRegion {
public:
    GridRegion() = default;
    virtual ~GridRegion() = default;
    GridRegion(const GridRegion&) = delete;
    GridRegion& operator=(const GridRegion&) = delete;

    virtual ABBox GetBoundingBox() const { return ABBox(); }
    // Fills the hit of the nearest cell; the distance is +infinity when none is hit.
    virtual void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
    {
        hit.distance = Infinity;
    }
    // A grid's floor is its own geometry: the height the level reports is always 0.
    virtual float GetGroundHeight(float x, float z) const { return 0.0f; }
    // Writes at most max contacts of the box with the cells; returns how many.
    virtual int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
    {
        return 0;
    }
    // Adds the cells' contacts to each box.
    virtual void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const {}
    // Appends the cells' faces inside the box (region space) for geometry queries.
    virtual void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const {}
    // The entity's collision proxy, moved from its region into `region` (the grid's).
    virtual int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const Region* region,
                               PhysicsSurface surface) const
    {
        return 0;
    }
};

} // namespace GAME
