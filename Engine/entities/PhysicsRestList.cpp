#include "entities/PhysicsRestList.h"

#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "world/GroundEdits.h"
#include "world/coords/WorldCoords.h"

#include <algorithm>

namespace GAME {
namespace {

const Entity* Resolve(unsigned int id)
{
    const Object* object = ObjectManager::Get()->GetObjectById(id);
    return object != nullptr && object->IsA(Entity::classInfo) ? static_cast<const Entity*>(object) : nullptr;
}

} // namespace

void PhysicsRestList::Add(const Entity& entity, const std::vector<const Entity*>& supports)
{
    const WorldCoords at = entity.GetCoords();
    Rest& rest = rests_[entity.GetObjectId()];
    rest.region = at.GetRegion();
    rest.at = at.GetRegionCoords();
    const ABBox& box = entity.GetRegionBoundingBox();
    rest.box = ABBox(box.center, box.extents + Vec3(kMoveTolerance, kMoveTolerance, kMoveTolerance));
    const GroundEdits* edits = GroundEdits::Of(rest.region);
    rest.groundSeen = edits != nullptr ? edits->GetLatest() : 0;
    rest.supports.clear();
    for (const Entity* support : supports) {
        if (support == nullptr || support == &entity || support->GetRegion() == nullptr)
            continue;
        const WorldCoords frame = support->GetCoords();
        // The body's place in the support's region, then in the support's frame. Any point will
        // do where the frame cannot be inverted: the frame is compared with itself.
        WorldVec3 held(at.GetRegion(), rest.at.origin);
        held.MakeRelative(frame.GetRegion());
        const Coords coords = frame.GetRegionCoords();
        rest.supports.push_back({support->GetObjectId(), frame.GetRegion(), coords,
                                 coords.Inverse().TransformPoint(held.GetRegionPosition())});
    }
}

bool PhysicsRestList::WasMoved(const Entity& entity, const Rest& rest)
{
    // Nothing else moves a body at rest: any change is the game's, however small.
    const WorldCoords now = entity.GetCoords();
    return now.GetRegion() != rest.region || !(now.GetRegionCoords() == rest.at);
}

bool PhysicsRestList::HasMoved(const Support& support)
{
    const Entity* entity = Resolve(support.id);
    if (entity == nullptr || entity->GetRegion() == nullptr)
        return true;
    const WorldCoords now = entity->GetCoords();
    if (now.GetRegion() != support.region)
        return true;
    const Vec3 shift = now.GetRegionCoords().TransformPoint(support.held) - support.frame.TransformPoint(support.held);
    return !(shift.LengthSquared() <= kMoveTolerance * kMoveTolerance);
}

bool PhysicsRestList::GroundChanged(const Entity& entity, Rest& rest)
{
    const Region* region = entity.GetRegion();
    const GroundEdits* edits = GroundEdits::Of(region);
    return edits != nullptr && edits->MetSince(rest.groundSeen, *region, rest.box);
}

void PhysicsRestList::TakeDisturbed(std::vector<unsigned int>& ids)
{
    for (auto entry = rests_.begin(); entry != rests_.end();) {
        const Entity* entity = Resolve(entry->first);
        Rest& rest = entry->second;
        bool forget = entity == nullptr || entity->GetRegion() == nullptr || entity->IsSimulationEnabled();
        if (!forget && (WasMoved(*entity, rest) || std::any_of(rest.supports.begin(), rest.supports.end(), HasMoved) ||
                        GroundChanged(*entity, rest))) {
            ids.push_back(entry->first);
            forget = true;
        }
        entry = forget ? rests_.erase(entry) : std::next(entry);
    }
}

} // namespace GAME
