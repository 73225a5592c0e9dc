/*
 * Supplies the engine-backed ReplicationWorld that packets use when their source names no world.
 * Each method reaches the object manager or the engine's world, list, controller and physics on
 * every call. Carried actors are made by a partial create, then finished under their id, then
 * added to the world or discarded.
 */
#include "net/replication/ReplicationWorld.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "entities/Actor.h"
#include "world/World.h"

namespace GAME {
namespace {

// The engine's objects, world, lists and controller, looked up on each call: the current
// connection manager changes with the network mode.
class EngineReplicationWorld final : public ReplicationWorld {
public:
    Object* FindObject(unsigned int id) const override
    {
        // Id 0 is never looked up, and no lookup happens before the object manager exists.
        return id != 0 && ObjectManager::HasInstantiated() ? ObjectManager::Get()->GetObjectById(id) : nullptr;
    }

    Entity* CreateCarriedActor(const std::string& record) override
    {
        // Creation is restricted to the Actor class, and FinishCarried completes it.
        Object* object = ObjectManager::Get()->CreateObjectFromFilePartial(record, Actor::classInfo);
        return object != nullptr ? static_cast<Entity*>(object) : nullptr;
    }

    void DiscardCarried(Entity* entity) override { delete entity; }

    bool FinishCarried(Entity* entity, unsigned int id) override
    {
        ObjectManager::Get()->FinishCreateObjectFromFilePartial(entity, id);
        // Success needs the entity to hold the requested id and the manager to map that id back to
        // this same entity.
        return entity->GetObjectId() == id && FindObject(id) == entity;
    }

    bool AddToWorld(Entity* entity, const WorldCoords& coords) override
    {
        World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
        // This gives false when there is no engine or no world.
        return world != nullptr && world->AddEntity(entity, coords, true);
    }

    void Destroy(Entity* entity) override { ObjectManager::Get()->DestroyObjectEx(entity, "Engine/SmartObjectId", 0); }

    NetworkEntityList* GetEntityList() const override
    {
        // The list is fetched per call because it changes with the network mode.
        return gEngine != nullptr ? gEngine->GetNetworkEntityList() : nullptr;
    }

    NetworkControllerBase* GetController() const override
    {
        return gEngine != nullptr ? gEngine->GetNetworkController() : nullptr;
    }

    PhysicsEngine* GetPhysics() const override { return gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr; }
};

} // namespace

ReplicationWorld& ReplicationWorld::Engine()
{
    // The function-local static is built on first use and shared by every caller.
    static EngineReplicationWorld world;
    return world;
}

} // namespace GAME
