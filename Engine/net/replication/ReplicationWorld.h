#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

class Entity;
class NetworkControllerBase;
class NetworkEntityList;
class Object;
class PhysicsEngine;
class WorldCoords;

// What replication needs of the side it runs on: its objects by id, the making of carried
// actors, its world, its entity list, its network controller and its physics. Engine() answers
// with the engine's object manager, world and current connection manager; a connection manager
// may be given another (several peers in one process, as in tests). Main thread only.
class GAME_API ReplicationWorld {
public:
    virtual ~ReplicationWorld() = default;

    // The engine's own.
    static ReplicationWorld& Engine();

    // The live object with the id, or null.
    virtual Object* FindObject(unsigned int id) const = 0;
    // The first stage of making the entity a packet carries: null unless the record names a
    // class of actor, which is checked before anything is made. Not registered, not loaded.
    virtual Entity* CreateCarriedActor(const std::string& record) = 0;
    // Deletes a carried entity that was never registered.
    virtual void DiscardCarried(Entity* entity) = 0;
    // Registers the carried entity under the id and loads it; false when the id is taken.
    virtual bool FinishCarried(Entity* entity, unsigned int id) = 0;
    virtual bool AddToWorld(Entity* entity, const WorldCoords& coords) = 0;
    // Destroys a registered entity.
    virtual void Destroy(Entity* entity) = 0;
    virtual NetworkEntityList* GetEntityList() const = 0;
    virtual NetworkControllerBase* GetController() const = 0;
    virtual PhysicsEngine* GetPhysics() const = 0;
};

} // namespace GAME
