#pragma once

#include "core/EngineApi.h"
#include "net/NetworkEntityList.h"

namespace GAME {

// A client's mirror of the lists: what it holds of each host's entities, kept in step with the
// world's list of network entities (the entities the server spawned here). Main thread only.
class GAME_API ClientEntityList : public NetworkEntityList {
public:
    void AddEntity(int host, Entity* entity, int timeout) override;
    void RemoveEntity(int host, Entity* entity) override;
    void RemoveEntityFromAllClients(Entity* entity) override;
    // The entity's owner (the top four bits of its id) gets an entry when it has none; the
    // entity joins it acknowledged.
    void HandleCreatedEntity(Entity* entity) override;
};

} // namespace GAME
