#pragma once

#include "core/EngineApi.h"

#include <vector>

namespace GAME {

class Entity;
class NetPacket;

// The host's network controller: receives the game packets and is told which entities each
// client should learn of or forget. Called on the main thread.
class GAME_API NetworkControllerBase {
public:
    virtual ~NetworkControllerBase() = default;

    // Every game packet that passed the link-state filter.
    virtual void ProcessPacket(NetPacket* packet) = 0;
    // A host was disconnected.
    virtual void HostDisconnected(int host) = 0;
    virtual void AddEntity(int client, Entity* entity) = 0;
    virtual void RemoveEntities(int client, const std::vector<Entity*>& entities) = 0;
    // An entity a packet carried under the id could not be made.
    virtual void SpawnFailed(unsigned int objectId) {}
    // Told when the world added an entity (added: whether it went in).
    virtual void OnEntityAdded(Entity* entity, bool added) {}
    // A counter that grows whenever the set of replicated entities changes.
    virtual unsigned int GetReplicationGeneration() const { return 0; }
};

} // namespace GAME
