#pragma once

#include "core/ABBox.h"
#include "core/CollisionBox.h"
#include "core/CollisionContact.h"
#include "core/EngineApi.h"
#include "core/Intersection.h"
#include "core/OBBox.h"
#include "core/PhysicsSurface.h"
#include "core/Ray.h"
#include "terrain/SpaceElement.h"

#include <vector>

namespace GAME {

class TerrainBase;

// Something a terrain places in its tree (a block of cells, a plug, a tile): a box in the
// terrain's region and the ray and collision answers for what lies inside it. The base is
// never hit and touches nothing.
//
// Threads: the terrain's (its level's loading thread while it loads, then the main thread).
class GAME_API TerrainObject : public SpaceElement<TerrainObject> {
public:
    TerrainObject() = default;
    virtual ~TerrainObject() = default;
    TerrainObject(const TerrainObject&) = delete;
    TerrainObject& operator=(const TerrainObject&) = delete;

    const ABBox& GetBoundingBox() const { return box_; }
    // The box the terrain's tree files the object by.
    const ABBox& GetSpaceBox() const { return box_; }

    // Fills the hit when the ray meets the object; the distance is +infinity otherwise.
    virtual void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
    {
        hit.distance = Infinity;
    }
    // Adds the object's contacts to each box that it touches.
    virtual void FindCollisions(const TerrainBase* terrain, std::vector<CollisionBox>& boxes,
                                PhysicsSurface surface) const
    {
    }
    // Writes at most max contacts of the box with the object; returns how many it wrote.
    virtual int FindCollisions(const TerrainBase* terrain, const OBBox& box, CollisionContact* contacts, int max,
                               PhysicsSurface surface) const
    {
        return 0;
    }

protected:
    // The box changes only while the object is in no tree, or through the terrain's update.
    void SetBoundingBox(const ABBox& box) { box_ = box; }

private:
    ABBox box_;
};

} // namespace GAME
