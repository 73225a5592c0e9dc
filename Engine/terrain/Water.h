#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"

#include <vector>

namespace GAME {

class Entity;
class Region;

// The water of a level: its surfaces answer rays and contacts, and a disturbance makes ripples
// on them, all in the region's coordinates. The surfaces come with the water's own loading; a
// water without them is never hit.
//
// Threads: its level's loading thread while it loads, then the main thread.
class GAME_API Water {
public:
    explicit Water(Region* region) : region_(region) {}
    virtual ~Water() = default;
    Water(const Water&) = delete;
    Water& operator=(const Water&) = delete;

    Region* GetRegion() const { return region_; }

    // True, with the hit filled, when the ray meets the surface.
    virtual bool GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const { return false; }
    // Writes at most max contacts of the box with the surface; returns how many.
    virtual int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
    {
        return 0;
    }
    // The entity's collision proxy (in the water's region) against the surface.
    int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // Each box in turn, with room for one contact, which the box then takes or refuses.
    void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const;
    // Rings spreading from a point of the surface.
    virtual void CreateRipple(const Vec3& position, float radius, float strength, unsigned int splashType) {}

private:
    Region* region_; // not owned
};

} // namespace GAME
