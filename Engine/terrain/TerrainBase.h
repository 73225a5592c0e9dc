#pragma once

#include "core/ABBox.h"
#include "core/CollisionBox.h"
#include "core/CollisionContact.h"
#include "core/EngineApi.h"
#include "core/Intersection.h"
#include "core/OBBox.h"
#include "core/PhysicsSurface.h"
#include "core/Ray.h"
#include "terrain/Space.h"
#include "terrain/TerrainObject.h"

#include <memory>
#include <vector>

namespace GAME {

class Entity;
class Region;
struct PhysicsGrassWind;

// The height-field ground of one region's level, of which there are an editable and a run-time
// kind. The base files the terrain's placed objects (blocks, plugs, tiles) in a loose quad tree
// and answers ray and collision queries through them; the kinds keep the samples and answer
// heights. Everything is in the region's coordinates: sample (x, y) lies at X = x, Z = y.
//
// Threads: a kind's load runs on its level's loading thread; everything else on the main thread.
// No locks.
class GAME_API TerrainBase {
public:
    enum TerrainBaseType : int {
        TERRAIN_EDITABLE = 0,
        TERRAIN_RUN_TIME = 1,
    };

    TerrainBase(TerrainBaseType type, Region* region);
    virtual ~TerrainBase();
    TerrainBase(const TerrainBase&) = delete;
    TerrainBase& operator=(const TerrainBase&) = delete;

    TerrainBaseType GetType() const { return type_; }
    virtual Region* GetRegion() const { return region_; }
    unsigned int GetNumXSamples() const { return numXSamples_; }
    unsigned int GetNumYSamples() const { return numYSamples_; }
    // The grid's box over X and Z; in Y the tree's height range (12 either side of 12 without a
    // tree).
    ABBox GetBoundingBox() const;

    // Nothing without a tree or for null.
    void AddObjectToSpace(TerrainObject* object);
    void RemoveObjectFromSpace(TerrainObject* object);
    void UpdateObjectInSpace(TerrainObject* object);
    // Append to the caller's vector; nothing without a tree.
    void GetObjectsInBox(std::vector<TerrainObject*>& objects, const ABBox& box) const;
    void GetAllObjects(std::vector<TerrainObject*>& objects) const;

    // The nearest object hit; the hit's distance is +infinity and its surface "other" when there
    // is none.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const;
    // The contacts of the entity's collision proxy, moved from the entity's region into
    // `region` (the terrain's), with the objects under it; at most max, none without a proxy.
    int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const Region* region,
                       PhysicsSurface surface) const;
    // The contacts of a box of the terrain's region; at most max.
    int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // Each object inside the area adds its contacts to the boxes.
    void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const;

    // The height at a point between samples, interpolated.
    virtual float GetHeightInterpolated(float x, float y) const = 0;
    // Bends the grass around a point, or in a wind.
    virtual void DisplaceGrass(float x, float z, float radius, float strength) = 0;
    virtual void CreateGrassWind(const PhysicsGrassWind& wind) = 0;
    virtual void RemoveGrassWind() = 0;

protected:
    using ObjectSpace = Space<TerrainObject>;

    // The kinds size the grid and build the tree of their objects.
    void SetNumSamples(unsigned int numX, unsigned int numY)
    {
        numXSamples_ = numX;
        numYSamples_ = numY;
    }
    void SetSpace(std::unique_ptr<ObjectSpace> space) { space_ = std::move(space); }
    ObjectSpace* GetSpace() const { return space_.get(); }

private:
    // Asks the objects under the box for contacts until max are written.
    int GatherContacts(const OBBox& box, const ABBox& bounds, CollisionContact* contacts, int max,
                       PhysicsSurface surface) const;

    TerrainBaseType type_;
    Region* region_; // not owned
    std::unique_ptr<ObjectSpace> space_;
    unsigned int numXSamples_ = 0;
    unsigned int numYSamples_ = 0;
};

} // namespace GAME
