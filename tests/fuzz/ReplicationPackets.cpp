// Datagrams of the packets whose object ids may carry entities, read as a client reads its
// server's and as a server reads a client's. The first byte chooses the side (bit 7: client,
// else server with the sending host in bits 0-3); the rest is the datagram. A packet that reads
// is handled (its entities placed); whatever is made is freed at the end, so that leaks show.
#include "data/database/DatabaseArchive.h"
#include "entities/Actor.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/replication/ClientEntityList.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/ReplicationWorld.h"
#include "net/replication/ServerEntityList.h"
#include "net/replication/SmartObjectIdListNullable.h"

#include "support/TestEngine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

// Creator maps this type value to IdsPacket; any other type goes to the base creator.
constexpr GAME::PACKET_TYPE kIdsType = static_cast<GAME::PACKET_TYPE>(106);

// The packet's whole body is one nullable object-id list. The list's read and write paths, and any
// entities it carries, are exercised without other fields around them.
class IdsPacket : public GAME::ObjectInteractionPacket {
public:
    IdsPacket() : ObjectInteractionPacket(kIdsType) {}
    unsigned int PrepareOutBuffer() override
    {
        GAME::NetPacketOutBuffer out(this);
        ids.Write(out);
        return out.Done();
    }
    // The in-buffer's validity becomes the result, so a short or malformed body makes the creator
    // refuse the packet.
    bool CopyInbound(const unsigned char* data, unsigned int size) override
    {
        GAME::NetPacketInBuffer in(&GetHeader(), data, size);
        ids.Read(in);
        return in.IsValid();
    }
    GAME::SmartObjectIdListNullable ids{this};
};

class Creator : public GAME::NetworkPacketCreatorBase {
public:
    std::unique_ptr<GAME::NetPacket> CreatePacket(GAME::PACKET_TYPE type) override
    {
        if (type == kIdsType)
            return std::make_unique<IdsPacket>();
        return NetworkPacketCreatorBase::CreatePacket(type);
    }
};

// Objects of one side; "actor" records make actors, "lamp" records plain entities.
class FuzzWorld : public GAME::ReplicationWorld {
public:
    // The world only refers to the list and does not own it. The list must outlive the world; in
    // the entry point, both lists are declared before the world.
    explicit FuzzWorld(GAME::NetworkEntityList& list) : list_(list) {}
    // Entities still held are taken off the list here. After that, the map's unique pointers
    // delete them.
    ~FuzzWorld() override
    {
        for (auto& [id, entity] : objects_)
            list_.RemoveEntityFromAllClients(entity.get());
    }
    GAME::Object* FindObject(unsigned int id) const override
    {
        const auto found = objects_.find(id);
        return found != objects_.end() ? found->second.get() : nullptr;
    }
    // "actor" makes an Actor and "lamp" a plain Entity. Any other record asks for an empty class
    // name, and a null result gives no entity.
    GAME::Entity* CreateCarriedActor(const std::string& record) override
    {
        GAME::Object* object = GAME::Actor::classInfo.CreateByName(record == "actor" ? "Actor" : record == "lamp" ? "Entity" : "");
        return object != nullptr ? static_cast<GAME::Entity*>(object) : nullptr;
    }
    void DiscardCarried(GAME::Entity* entity) override { delete entity; }
    // A duplicate id is refused, so the map never replaces and deletes an entity already placed.
    // On success the map owns the entity.
    bool FinishCarried(GAME::Entity* entity, unsigned int id) override
    {
        if (objects_.count(id) != 0)
            return false;
        entity->SetObjectId(id);
        objects_[id].reset(entity);
        return true;
    }
    // The coordinates are set even when placement is refused. For example, id 4 is placed, while
    // id 5 gets its coordinates and is then refused.
    bool AddToWorld(GAME::Entity* entity, const GAME::WorldCoords& coords) override
    {
        entity->SetCoords(coords);
        return (entity->GetObjectId() & 1) == 0; // odd ids are refused
    }
    // The entity is taken off the list before the erase, because the erase deletes it.
    void Destroy(GAME::Entity* entity) override
    {
        list_.RemoveEntityFromAllClients(entity);
        objects_.erase(entity->GetObjectId());
    }
    GAME::NetworkEntityList* GetEntityList() const override { return &list_; }
    GAME::NetworkControllerBase* GetController() const override { return nullptr; }
    GAME::PhysicsEngine* GetPhysics() const override { return nullptr; }

private:
    std::map<unsigned int, std::unique_ptr<GAME::Entity>> objects_;
    GAME::NetworkEntityList& list_;
};

class FuzzEngine : public GAME::TestSupport::TestEngine {
public:
    FuzzEngine()
    {
        // The archive holds the two record names, so CreateCarriedActor can receive names it
        // recognises.
        auto archive = std::make_shared<GAME::DatabaseArchive>();
        archive->AddString("actor");
        archive->AddString("lamp");
        ReplaceDatabaseArchive(std::move(archive));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no side to choose.
    if (size < 1)
        return 0;
    static FuzzEngine engine;
    Creator creator;
    GAME::ServerEntityList serverList;
    GAME::ClientEntityList clientList;
    // For example, 0x85 reads as a client; 0x05 reads as a server with host 5; 0x8F is a client,
    // and its host bits are ignored.
    const bool client = (data[0] & 0x80) != 0;
    FuzzWorld world(client ? static_cast<GAME::NetworkEntityList&>(clientList) : serverList);
    const GAME::ReplicationSource source = client ? GAME::ReplicationSource::FromServer(&world)
                                                  : GAME::ReplicationSource::FromClient(data[0] & 0x0F, &world);
    const std::vector<unsigned char> datagram(data + 1, data + size);
    std::unique_ptr<GAME::NetPacket> packet = creator.CreatePacketFromDatagram(
        datagram.data(), static_cast<unsigned int>(datagram.size()), nullptr, &source);
    if (packet == nullptr)
        return 0;
    packet->GetPacketDescription(true);
    // The finish step is called a second time, so that repeating it after the first call is
    // exercised too.
    packet->FinishObjectProcessing();
    packet->FinishObjectProcessing();
    // On return the world is destroyed first, removing its remaining entities from the list. The
    // lists are destroyed after it.
    return 0;
}
