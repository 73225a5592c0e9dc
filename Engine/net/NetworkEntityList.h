#pragma once

#include "core/EngineApi.h"
#include "net/FrustumEntry.h"
#include "world/coords/WorldFrustum.h"

#include <memory>
#include <vector>

namespace GAME {

class Entity;

// The entities each client host holds, one FrustumEntry per host. This base keeps the entries
// and their maps; the server's list (ServerEntityList) runs time-outs down each frame and the
// client's (ClientEntityList) keeps the world's list of network entities in step. The stub
// connection manager uses the base as it is. An entity leaves every list when it is destroyed.
// Main thread only.
class GAME_API NetworkEntityList {
public:
    static constexpr int kDefaultOperationTimeout = 1000;
    static constexpr int kReplicationTimeout = 2000;

    NetworkEntityList() = default;
    virtual ~NetworkEntityList();
    NetworkEntityList(const NetworkEntityList&) = delete;
    NetworkEntityList& operator=(const NetworkEntityList&) = delete;

    // Once a frame, with the milliseconds since the last.
    virtual void Update(int elapsedMs) {}
    // Adds an inactive entry for a host that has none.
    virtual void CreateNewClient(int host);
    virtual void CreateNewClient(int host, const WorldFrustum& frustum);
    virtual void ActivateClient(int host);
    // The first entry of the host, or null.
    virtual FrustumEntry* GetClient(int host);
    virtual void RemoveClient(int host);
    virtual void RemoveAllClients();
    // Puts the entity on the host's list with a time-out in milliseconds (or kAcknowledged); an
    // unknown host or an entity already there is logged and changes nothing.
    virtual void AddEntity(int host, Entity* entity, int timeout);
    virtual void AddEntityToAllClients(Entity* entity) {}
    virtual void RemoveEntity(int host, Entity* entity);
    virtual void RemoveEntityFromAllClients(Entity* entity);
    // Told of an entity this side has just created.
    virtual void HandleCreatedEntity(Entity* entity) {}
    virtual bool IsEntityExistOnClient(int host, const Entity* entity) const;
    virtual bool DoesEntityExistOnAnyClient(const Entity* entity) const;
    // The client acknowledged the entity: it no longer times out.
    virtual void RemoveTimeout(int host, Entity* entity);
    // Appends the views the world must keep alive for the clients.
    virtual void GetClientFrustumList(std::vector<WorldFrustum>& frustums) {}
    virtual void UpdateFrustum(int host, const WorldFrustum& frustum) {}

    bool IsClientActive(int host) const;
    // Takes the host's first entry out of the list and hands it over (null when none).
    std::unique_ptr<FrustumEntry> StealFrustumEntryOfHost(int host);
    void ReturnFrustumEntry(std::unique_ptr<FrustumEntry> entry);
    // Logs every listed entity that is waiting for destruction; returns how many.
    int TestListValidity() const;
    // Draws each client's view and the entities the server spawns there (server only).
    void DebugRender() const;
    int GetLocalOperationTimeout() const { return localOperationTimeout_; }
    static int GetReplicationTimeout() { return kReplicationTimeout; }
    const std::vector<std::unique_ptr<FrustumEntry>>& GetEntries() const { return entries_; }

protected:
    const FrustumEntry* FindClient(int host) const;
    void SetLocalOperationTimeout(int ms) { localOperationTimeout_ = ms; }

    std::vector<std::unique_ptr<FrustumEntry>> entries_;

private:
    int localOperationTimeout_ = kDefaultOperationTimeout;
};

} // namespace GAME
