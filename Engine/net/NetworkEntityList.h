#pragma once

#include "core/EngineApi.h"
#include "net/FrustumEntry.h"
#include "world/WorldFrustum.h"

#include <vector>

namespace GAME {

class Entity;

// Which entities each client knows of, kept in step by spawn and removal packets. Main thread.
class GAME_API NetworkEntityList {
public:
    NetworkEntityList() = default;
    virtual ~NetworkEntityList() = default;

    // The entry of a client.
    virtual FrustumEntry& GetClient(int client) = 0;
    // Appends every client's frustum.
    virtual void GetClientFrustumList(std::vector<WorldFrustum>& frustums) = 0;
    // Stores what a client sees now.
    virtual void UpdateFrustum(int client, const WorldFrustum& frustum) = 0;
    // Whether some client's replication list holds the entity.
    virtual bool DoesEntityExistOnAnyClient(const Entity* entity) { return false; }
    // Takes the entity out of every client's replication list.
    virtual void RemoveEntityFromAllClients(Entity* entity) {}
    // Draws the replication debug view.
    void DebugRender() {}
};

} // namespace GAME
