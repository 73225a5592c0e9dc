#include "entities/PhysicsRestList.h"

#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "world/coords/WorldCoords.h"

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
    const Vec3 at = entity.GetCoords().GetRegionCoords().origin;
    std::vector<Support>& kept = rests_[entity.GetObjectId()];
    kept.clear();
    for (const Entity* support : supports) {
        if (support == nullptr || support == &entity || support->GetRegion() == nullptr)
            continue;
        const WorldCoords frame = support->GetCoords();
        // The body's place in the support's region, then in the support's frame. Any point will
        // do where the frame cannot be inverted: the frame is compared with itself.
        WorldVec3 held(entity.GetRegion(), at);
        held.MakeRelative(frame.GetRegion());
        const Coords coords = frame.GetRegionCoords();
        kept.push_back({support->GetObjectId(), frame.GetRegion(), coords,
                        coords.Inverse().TransformPoint(held.GetRegionPosition())});
    }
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

void PhysicsRestList::TakeDisturbed(std::vector<unsigned int>& ids)
{
    for (auto rest = rests_.begin(); rest != rests_.end();) {
        const Entity* entity = Resolve(rest->first);
        bool forget = entity == nullptr || entity->GetRegion() == nullptr || entity->IsSimulationEnabled();
        if (!forget) {
            for (const Support& support : rest->second) {
                if (HasMoved(support)) {
                    ids.push_back(rest->first);
                    forget = true;
                    break;
                }
            }
        }
        rest = forget ? rests_.erase(rest) : std::next(rest);
    }
}

} // namespace GAME
