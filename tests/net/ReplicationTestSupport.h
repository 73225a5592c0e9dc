#pragma once

// Helpers of the replication tests: an actor class with replication data and a body, an engine
// with a database string table and a one-region world, and a peer's world of its own (its own
// objects by id, its own entity list), so that a server and its clients can live in one process.

#include "core/math/ABBox.h"
#include "core/math/IntVec3.h"
#include "data/database/DatabaseArchive.h"
#include "entities/Actor.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsObject.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/replication/ReplicationWorld.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/RegionId.h"

#include "support/NullPhysicsObject.h"
#include "support/TestEngine.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME::TestSupport {

inline const char* const kActorRecord = "records\\test\\actor.dbr";
inline const char* const kLampRecord = "records\\test\\lamp.dbr"; // an Entity, not an Actor
inline const char* const kUnknownRecord = "records\\test\\nothing.dbr";

// A body that keeps the velocity it is given.
class KeptBody : public NullPhysicsObject {
public:
    void SetLinearVelocity(const Vec3& velocity) override { velocity_ = velocity; }
    Vec3 GetLinearVelocity() const override { return velocity_; }

private:
    Vec3 velocity_{0.0f, 0.0f, 0.0f};
};

// An actor with replication data of its own (after the base's): a level and a mood.
class ReplicaActor : public Actor {
    GAME_DECLARE_CLASS(ReplicaActor)

public:
    ReplicaActor() { SetPhysicsObject(std::make_unique<KeptBody>()); }

    void WriteReplicationData(NetPacketOutBuffer& out) const override
    {
        Actor::WriteReplicationData(out);
        out.AddU32(level);
        out.AddFloat(mood);
    }
    void ReadReplicationData(NetPacketInBuffer& in) override
    {
        Actor::ReadReplicationData(in);
        in.RemoveU32(readLevel);
        in.RemoveFloat(readMood);
    }
    void ApplyReplicationData() override
    {
        Actor::ApplyReplicationData();
        level = readLevel;
        mood = readMood;
        applied = true;
    }

    std::uint32_t level = 0;
    float mood = 0.0f;
    bool applied = false;

private:
    std::uint32_t readLevel = 0;
    float readMood = 0.0f;
};

// An engine whose database archive holds the test records' names and whose world has one region.
class ReplicationEngine : public TestEngine {
public:
    ReplicationEngine()
    {
        auto archive = std::make_shared<DatabaseArchive>();
        archive->AddString(kActorRecord);
        archive->AddString(kLampRecord);
        ReplaceDatabaseArchive(std::move(archive));
        World& world = MakeWorld();
        auto level = std::make_unique<Level>(nullptr);
        level->NewSpace(Vec2(200, 200));
        level->PostLoad(false);
        world.AddRegion(std::move(level), IntVec3());
        physics_ = std::make_unique<AcceptingPhysics>();
    }

    Region* Arena() const { return GetWorld()->GetRegion(0); }
    WorldCoords At(float x, float y, float z) const
    {
        WorldCoords coords;
        coords.SetOrigin(WorldVec3(Arena(), Vec3(x, y, z)));
        return coords;
    }

    // Simulates everything it is given, so that velocities reach the bodies.
    class AcceptingPhysics : public PhysicsEngine {
    public:
        bool AddEntityToSimulation(Entity*) override { return true; }
    };
    PhysicsEngine& Physics() const { return *physics_; }

private:
    std::unique_ptr<AcceptingPhysics> physics_;
};

// One peer's objects: made, found and destroyed here instead of in the engine's object manager.
// Carried records make a ReplicaActor ("records\\test\\actor.dbr"), or nothing for any other
// class, as the engine's own does.
class PeerWorld : public ReplicationWorld {
public:
    explicit PeerWorld(NetworkEntityList* list = nullptr, NetworkControllerBase* controller = nullptr,
                       PhysicsEngine* physics = nullptr)
        : list_(list), controller_(controller), physics_(physics)
    {
    }
    ~PeerWorld() override
    {
        for (auto& [id, entity] : objects_) {
            if (list_ != nullptr)
                list_->RemoveEntityFromAllClients(entity.get());
        }
    }

    // A live actor of this peer's own, with the id.
    ReplicaActor* Spawn(unsigned int id, const WorldCoords& at)
    {
        auto actor = std::make_unique<ReplicaActor>();
        actor->SetObjectName(kActorRecord);
        actor->SetObjectId(id);
        actor->SetCoords(at);
        ReplicaActor* made = actor.get();
        objects_[id] = std::move(actor);
        return made;
    }
    // A live entity that is no actor.
    Entity* SpawnLamp(unsigned int id)
    {
        auto lamp = std::make_unique<Entity>();
        lamp->SetObjectName(kLampRecord);
        lamp->SetObjectId(id);
        Entity* made = lamp.get();
        objects_[id] = std::move(lamp);
        return made;
    }

    Object* FindObject(unsigned int id) const override
    {
        const auto found = objects_.find(id);
        return found != objects_.end() ? found->second.get() : nullptr;
    }
    Entity* CreateCarriedActor(const std::string& record) override
    {
        const char* className = record == kActorRecord ? "ReplicaActor" : record == kLampRecord ? "Entity" : "";
        Object* object = Actor::classInfo.CreateByName(className);
        if (object == nullptr)
            return nullptr;
        object->SetObjectName(record);
        ++made;
        return static_cast<Entity*>(object);
    }
    void DiscardCarried(Entity* entity) override
    {
        ++discarded;
        delete entity;
    }
    bool FinishCarried(Entity* entity, unsigned int id) override
    {
        if (objects_.count(id) != 0)
            return false;
        entity->SetObjectId(id);
        objects_[id].reset(entity);
        return true;
    }
    bool AddToWorld(Entity* entity, const WorldCoords& coords) override
    {
        if (refuseWorld)
            return false;
        entity->SetCoords(coords);
        return true;
    }
    void Destroy(Entity* entity) override
    {
        ++destroyed;
        if (list_ != nullptr)
            list_->RemoveEntityFromAllClients(entity);
        objects_.erase(entity->GetObjectId());
    }
    NetworkEntityList* GetEntityList() const override { return list_; }
    NetworkControllerBase* GetController() const override { return controller_; }
    PhysicsEngine* GetPhysics() const override { return physics_; }

    std::size_t Size() const { return objects_.size(); }
    const std::map<unsigned int, std::unique_ptr<Entity>>& Objects() const { return objects_; }

    bool refuseWorld = false;
    int made = 0;
    int discarded = 0;
    int destroyed = 0;

private:
    std::map<unsigned int, std::unique_ptr<Entity>> objects_;
    NetworkEntityList* list_;
    NetworkControllerBase* controller_;
    PhysicsEngine* physics_;
};

// A controller that only remembers failed spawns.
class SpawnRecorder : public NetworkControllerBase {
public:
    void ProcessPacket(NetPacket*) override {}
    void HostDisconnected(int) override {}
    void AddEntity(int, Entity*) override {}
    void RemoveEntities(int, const std::vector<Entity*>&) override {}
    void SpawnFailed(unsigned int id) override { failed.push_back(id); }

    std::vector<unsigned int> failed;
};

// The datagram of a packet.
inline std::vector<unsigned char> DatagramOf(NetPacket& packet)
{
    const unsigned int size = packet.PrepareOutBuffer();
    return std::vector<unsigned char>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

} // namespace GAME::TestSupport
