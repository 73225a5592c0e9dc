/*
 * Keeps the id-to-entity table behind one lock, held for each whole operation, so a lookup never
 * sees a half-made change.
 */
#include "core/objects/UniqueIdMap.h"

namespace GAME {

void UniqueIdMap::AddEntity(const UniqueId& id, Entity* entity)
{
    CriticalSectionLock lock(lock_);
    // An id already present keeps its entry.
    entities_.emplace(id, entity);
}

void UniqueIdMap::RemoveEntity(const UniqueId& id)
{
    CriticalSectionLock lock(lock_);
    entities_.erase(id);
}

void UniqueIdMap::RemoveEntity(const UniqueId& id, const Entity* entity)
{
    CriticalSectionLock lock(lock_);
    const auto found = entities_.find(id);
    // Comparing the entity lets an old owner remove itself without dropping an entry that another
    // entity holds under the same id.
    if (found != entities_.end() && found->second == entity)
        entities_.erase(found);
}

Entity* UniqueIdMap::GetEntity(const UniqueId& id) const
{
    CriticalSectionLock lock(lock_);
    const auto found = entities_.find(id);
    return found != entities_.end() ? found->second : nullptr;
}

} // namespace GAME
