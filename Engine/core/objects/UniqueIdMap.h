#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/objects/UniqueId.h"
#include "core/threads/CriticalSection.h"

#include <map>

namespace GAME {

class Entity;

// Finds the live entity of a unique id. One per process, made on first use (Get) and destroyed
// at shut-down (Destroy); every operation holds its lock, so loading threads may add and remove
// entities.
class GAME_API UniqueIdMap : public Singleton<UniqueIdMap> {
public:
    // Records the entity unless the id already has one.
    void AddEntity(const UniqueId& id, Entity* entity);
    void RemoveEntity(const UniqueId& id);
    // Removes the id's entry only when it names this entity.
    void RemoveEntity(const UniqueId& id, const Entity* entity);
    Entity* GetEntity(const UniqueId& id) const;

private:
    friend class Singleton<UniqueIdMap>;
    UniqueIdMap() = default;

    mutable CriticalSection lock_;
    std::map<UniqueId, Entity*> entities_;
};

} // namespace GAME
