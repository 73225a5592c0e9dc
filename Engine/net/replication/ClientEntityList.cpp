/*
 * Keeps the client's per-host entity lists and the world's list of network entities in step. Each
 * override calls the NetworkEntityList base first and then mirrors the change into the current
 * world when one exists. HandleCreatedEntity routes a new entity to its owner's entry.
 */
#include "net/replication/ClientEntityList.h"

#include "core/Engine.h"
#include "entities/Entity.h"
#include "world/World.h"

namespace GAME {
namespace {

World* CurrentWorld()
{
    // This returns null when the engine or its world is absent, and the callers then skip the
    // mirror step.
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

} // namespace

void ClientEntityList::AddEntity(int host, Entity* entity, int timeout)
{
    NetworkEntityList::AddEntity(host, entity, timeout);
    // The base list is updated even when there is no world to mirror into.
    if (World* world = CurrentWorld())
        world->AddEntityToNetworkList(entity);
}

void ClientEntityList::RemoveEntity(int host, Entity* entity)
{
    NetworkEntityList::RemoveEntity(host, entity);
    if (World* world = CurrentWorld())
        world->RemoveEntityFromNetworkList(entity);
}

// This is mirrored with RemoveEntityFromNetworkList, like RemoveEntity.
void ClientEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    NetworkEntityList::RemoveEntityFromAllClients(entity);
    if (World* world = CurrentWorld())
        world->RemoveEntityFromNetworkList(entity);
}

void ClientEntityList::HandleCreatedEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    // The owner is the top four bits of the object id. For example, id 0x30000005 shifted right by
    // 28 gives host 3.
    const int host = static_cast<int>(entity->GetObjectId() >> 28);
    if (GetClient(host) == nullptr)
        CreateNewClient(host);
    // The entity is added through this class's own AddEntity, so the world's network list also
    // gets it.
    AddEntity(host, entity, FrustumEntry::kAcknowledged);
}

} // namespace GAME
