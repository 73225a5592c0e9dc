#include "terrain/TerrainBase.h"

#include "entities/Entity.h"
#include "world/Region.h"
#include "world/WorldVec3.h"

namespace GAME {

TerrainBase::TerrainBase(TerrainBaseType type, Region* region) : type_(type), region_(region) {}

TerrainBase::~TerrainBase() = default;

ABBox TerrainBase::GetBoundingBox() const
{
    float centerY = 12.0f;
    float halfY = 12.0f;
    if (space_ != nullptr) {
        centerY = space_->GetRoot().GetCenter().y;
        halfY = space_->GetRoot().GetHalfExtents().y;
    }
    const float halfX = (float(numXSamples_) - 1.0f) * 0.5f;
    const float halfZ = (float(numYSamples_) - 1.0f) * 0.5f;
    return ABBox(Vec3(halfX, centerY, halfZ), Vec3(halfX, halfY, halfZ));
}

void TerrainBase::AddObjectToSpace(TerrainObject* object)
{
    if (space_ != nullptr && object != nullptr)
        space_->AddObject(object);
}

void TerrainBase::RemoveObjectFromSpace(TerrainObject* object)
{
    if (space_ != nullptr && object != nullptr)
        space_->RemoveObject(object);
}

void TerrainBase::UpdateObjectInSpace(TerrainObject* object)
{
    if (space_ != nullptr && object != nullptr)
        space_->UpdateObject(object);
}

void TerrainBase::GetObjectsInBox(std::vector<TerrainObject*>& objects, const ABBox& box) const
{
    if (space_ != nullptr)
        space_->GetObjectsInBox(objects, box);
}

void TerrainBase::GetAllObjects(std::vector<TerrainObject*>& objects) const
{
    if (space_ != nullptr)
        space_->GetAllObjects(objects);
}

void TerrainBase::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    hit.surface = PHYSICS_SURFACE_OTHER;
    if (space_ != nullptr)
        space_->GetIntersection(ray, hit, surface);
}

int TerrainBase::GatherContacts(const OBBox& box, const ABBox& bounds, CollisionContact* contacts, int max,
                                PhysicsSurface surface) const
{
    if (space_ == nullptr || contacts == nullptr || max <= 0)
        return 0;
    std::vector<TerrainObject*> objects;
    space_->GetObjectsInBox(objects, bounds);
    int count = 0;
    for (const TerrainObject* object : objects) {
        if (count >= max)
            break;
        count += object->FindCollisions(this, box, contacts + count, max - count, surface);
    }
    return count;
}

int TerrainBase::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const Region* region,
                                PhysicsSurface surface) const
{
    OBBox proxy;
    if (entity == nullptr || region == nullptr || !entity->GetCollisionProxy(proxy))
        return 0;
    const Vec3 offset = region->GetRelativePosition(WorldVec3(entity->GetRegion(), Vec3()));
    ABBox bounds = entity->GetRegionBoundingBox();
    bounds.center += offset;
    proxy.coords.origin += offset;
    return GatherContacts(proxy, bounds, contacts, max, surface);
}

int TerrainBase::FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    return GatherContacts(box, ABBox::FromOBBox(box), contacts, max, surface);
}

void TerrainBase::FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const
{
    if (space_ == nullptr)
        return;
    std::vector<TerrainObject*> objects;
    space_->GetObjectsInBox(objects, area);
    for (const TerrainObject* object : objects)
        object->FindCollisions(this, boxes, surface);
}

} // namespace GAME
