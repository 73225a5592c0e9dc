#pragma once

#include "core/collision/CollisionBox.h"
#include "core/math/ABBox.h"
#include "core/math/Plane.h"
#include "entities/PhysicsGrassWind.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/grid/GridRegion.h"
#include "terrain/TerrainBase.h"
#include "terrain/water/Water.h"

#include <memory>
#include <vector>

namespace GAME::TestSupport {

// How the fakes below were asked for contacts: every call must come with room for at least one.
struct ContactCalls {
    int calls = 0;
    int callsWithoutRoom = 0;
};

// A level surface at height `height` over the square [x0, x1] x [z0, z1]: a ray from above or
// below meets it, and a box reaching down to it touches it with `perBox` contacts (at the box's
// centre, projected onto the surface, normal up, depth how far the box reaches below it).
struct FlatSurface {
    float height = 0.0f;
    float x0 = 0.0f, x1 = 64.0f, z0 = 0.0f, z1 = 64.0f;
    int perBox = 1;
    PhysicsSurface surface = PHYSICS_SURFACE_OTHER;
    ContactCalls* calls = nullptr;

    float Intersect(const Ray& ray) const
    {
        if (ray.direction.y == 0.0f)
            return Infinity;
        const float t = (height - ray.origin.y) / ray.direction.y;
        const Vec3 p = ray.GetPoint(t);
        if (t < 0.0f || p.x < x0 || p.x > x1 || p.z < z0 || p.z > z1)
            return Infinity;
        return t;
    }
    int Touch(const OBBox& box, CollisionContact* contacts, int max) const
    {
        if (calls != nullptr) {
            ++calls->calls;
            if (max <= 0)
                ++calls->callsWithoutRoom;
        }
        const ABBox bounds = ABBox::FromOBBox(box);
        const Vec3 c = bounds.center;
        const float bottom = c.y - bounds.extents.y;
        if (bottom > height || c.x < x0 || c.x > x1 || c.z < z0 || c.z > z1)
            return 0;
        int written = 0;
        for (; written < perBox && written < max; ++written) {
            contacts[written] = CollisionContact();
            contacts[written].position = Vec3(c.x, height, c.z);
            contacts[written].normal = Vec3(0.0f, 1.0f, 0.0f);
            contacts[written].depth = height - bottom;
            contacts[written].surface = surface;
        }
        return written;
    }
};

// One object of a fake terrain: the whole surface.
class FlatTerrainObject : public TerrainObject {
public:
    explicit FlatTerrainObject(const FlatSurface& surface) : surface_(surface)
    {
        const float cx = (surface.x0 + surface.x1) * 0.5f;
        const float cz = (surface.z0 + surface.z1) * 0.5f;
        SetBoundingBox(ABBox(Vec3(cx, surface.height, cz), Vec3(cx - surface.x0, 0.0f, cz - surface.z0)));
    }
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface) const override
    {
        hit.distance = surface_.Intersect(ray);
        hit.point = hit.distance < Infinity ? ray.GetPoint(hit.distance) : Vec3();
        hit.surface = surface_.surface;
    }
    int FindCollisions(const TerrainBase*, const OBBox& box, CollisionContact* contacts, int max,
                       PhysicsSurface) const override
    {
        return surface_.Touch(box, contacts, max);
    }
    void FindCollisions(const TerrainBase*, std::vector<CollisionBox>& boxes, PhysicsSurface) const override
    {
        for (CollisionBox& box : boxes) {
            CollisionContact found[4];
            const int count = surface_.Touch(box.box, found, 4);
            for (int i = 0; i < count; ++i)
                box.AddContact(found[i]);
        }
    }

private:
    FlatSurface surface_;
};

// A terrain of 65 by 65 samples made of one flat object; its height is the surface's.
class FlatTerrain : public TerrainBase {
public:
    FlatTerrain(Region* region, const FlatSurface& surface)
        : TerrainBase(TERRAIN_EDITABLE, region), object_(surface), height_(surface.height)
    {
        SetNumSamples(65, 65);
        SetSpace(std::make_unique<ObjectSpace>(Vec2(32.0f, 32.0f), Vec2(32.0f, 32.0f)));
        AddObjectToSpace(&object_);
    }
    ~FlatTerrain() override { RemoveObjectFromSpace(&object_); }
    float GetHeightInterpolated(float, float) const override { return height_; }
    void DisplaceGrass(float x, float z, float radius, float strength) override
    {
        displaced.push_back(Vec3(x, radius, z));
    }
    void CreateGrassWind(const PhysicsGrassWind& wind) override { winds.push_back(wind); }
    void RemoveGrassWind() override { winds.clear(); }

    std::vector<Vec3> displaced; // (x, radius, z) of each call
    std::vector<PhysicsGrassWind> winds;

private:
    FlatTerrainObject object_;
    float height_;
};

// A grid region whose floor is a flat surface, for what a real grid cannot give: a ground height
// other than 0, a floor to hit without a grid system and its meshes in the test's database, and
// (derived) faces for the geometry bus. Where any grid will do, use a real GridRegion.
class FlatGrid : public GridRegion {
public:
    explicit FlatGrid(const FlatSurface& surface, const ABBox& box = ABBox(Vec3(32, 16, 32), Vec3(32, 16, 32)))
        : GridRegion(nullptr), surface_(surface), box_(box)
    {
    }
    ABBox GetBoundingBox() const override { return box_; }
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface) const override
    {
        hit.distance = surface_.Intersect(ray);
        hit.point = hit.distance < Infinity ? ray.GetPoint(hit.distance) : Vec3();
        hit.surface = surface_.surface;
    }
    float GetGroundHeight(float, float) const override { return surface_.height; }
    int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface) const override
    {
        return surface_.Touch(box, contacts, max);
    }

private:
    FlatSurface surface_;
    ABBox box_;
};

// Water whose surface is flat.
class FlatWater : public Water {
public:
    FlatWater(Region* region, const FlatSurface& surface) : Water(region), surface_(surface) {}
    bool GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface) const override
    {
        hit.distance = surface_.Intersect(ray);
        hit.point = hit.distance < Infinity ? ray.GetPoint(hit.distance) : Vec3();
        hit.surface = PHYSICS_SURFACE_WATER;
        return hit.distance < Infinity;
    }
    int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface) const override
    {
        return surface_.Touch(box, contacts, max);
    }
    void CreateRipple(const Vec3& position, float radius, float, unsigned int) override
    {
        ripples.push_back(Vec3(position.x, radius, position.z));
    }

    std::vector<Vec3> ripples; // (x, radius, z) of each call

private:
    FlatSurface surface_;
};

// A collision mesh that remembers the box it was asked about (in its own space) and answers one
// contact at a fixed point of its space.
class OneContactMesh : public PhysicsMesh {
public:
    int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface) const override
    {
        asked.push_back(box);
        if (max <= 0)
            return 0;
        contacts[0] = CollisionContact();
        contacts[0].position = point;
        contacts[0].normal = normal;
        contacts[0].depth = 0.25f;
        return 1;
    }

    Vec3 point{1.0f, 0.0f, 0.0f};
    Vec3 normal{0.0f, 1.0f, 0.0f};
    mutable std::vector<OBBox> asked;
};

} // namespace GAME::TestSupport
