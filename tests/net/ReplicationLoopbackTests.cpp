// Replication between a server and two clients on loopback, through links that lose, duplicate
// and reorder datagrams, on the test clock. Each peer keeps its objects in a world of its own.
#include "LanTestSupport.h"
#include "LinkTestSupport.h"
#include "ReplicationTestSupport.h"

#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/SmartObjectIdList.h"
#include "net/replication/SpawnActorPacket.h"

#include <gtest/gtest.h>

#include <optional>

namespace GAME {
namespace {

using TestSupport::LossyPath;
using TestSupport::PeerWorld;
using TestSupport::ReplicaActor;

// PositionsCreator maps this type to PositionsPacket, which lets the receivers parse it.
constexpr PACKET_TYPE kPositionsType = static_cast<PACKET_TYPE>(106);

// Where the server's actors stand now.
class PositionsPacket : public ObjectInteractionPacket {
public:
    PositionsPacket() : ObjectInteractionPacket(kPositionsType) {}

    // Writes the id list, then a 32-bit count and one point per actor. Receivers pair ids and
    // positions by their place in the two lists.
    unsigned int PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(this);
        ids.Write(out);
        out.AddU32(static_cast<std::uint32_t>(positions.size()));
        for (const WorldVec3& position : positions)
            out.Add(position);
        return out.Done();
    }
    bool CopyInbound(const unsigned char* data, unsigned int size) override
    {
        NetPacketInBuffer in(&GetHeader(), data, size);
        // The id list is read first. If it fails, nothing else is parsed.
        if (!ids.Read(in))
            return false;
        std::uint32_t count = 0;
        // 14 is the byte size of one encoded WorldVec3: 12 of position and 2 of region index.
        if (!in.RemoveCount(count, 14))
            return false;
        positions.resize(count);
        for (WorldVec3& position : positions)
            in.Remove(position);
        // A count that differs from the number of ids is refused. This keeps MovingController's
        // positions[i] within the list for every id index.
        return in.IsValid() && count == ids.Size();
    }

    SmartObjectIdList ids{this};
    std::vector<WorldVec3> positions;
};

class PositionsCreator : public NetworkPacketCreatorBase {
public:
    std::unique_ptr<NetPacket> CreatePacket(PACKET_TYPE type) override
    {
        if (type == kPositionsType)
            return std::make_unique<PositionsPacket>();
        // Every other type goes to the base creator.
        return NetworkPacketCreatorBase::CreatePacket(type);
    }
};

// Moves a client's copies to the positions the server sends.
class MovingController : public NetworkControllerBase {
public:
    void ProcessPacket(NetPacket* packet) override
    {
        // Packets are applied only while Frame has named a peer's world, and then only to that
        // world's copies.
        if (current == nullptr || packet->GetPacketType() != kPositionsType)
            return;
        const auto& positions = static_cast<const PositionsPacket&>(*packet);
        for (unsigned int i = 0; i < positions.ids.Size(); ++i) {
            // Ids whose object is missing from this world or is not an Entity are skipped. Only
            // the origin is replaced; orientation is kept.
            if (auto* entity = dynamic_cast<Entity*>(current->FindObject(positions.ids[i]->GetId()))) {
                WorldCoords coords = entity->GetCoords();
                coords.SetOrigin(positions.positions[i]);
                entity->SetCoords(coords);
            }
        }
    }
    void HostDisconnected(int) override {}
    void AddEntity(int, Entity*) override {}
    void RemoveEntities(int, const std::vector<Entity*>&) override {}

    // Set by Frame around each peer's Update, because one controller serves the server and both
    // clients in one process.
    PeerWorld* current = nullptr;
};

class ReplicationLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeTimeSystem();
        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        engine.GetGameInfo().SetGameName(std::string("Replication test"));
        // The server is set up first and its listening port read back, because both clients are
        // pointed at that port.
        server.SetSettings(TestSupport::LoopbackSettings(0));
        server.SetReplicationWorld(&serverWorld);
        server.Initialize();
        server.InitializeForLAN();
        server.GlobalEnableNetwork();
        serverPort = static_cast<std::uint16_t>(server.GetListeningPort());
        // Each client gets its own PeerWorld, so its copies stay apart from the server's objects.
        for (auto [client, world] : {std::pair{&a, &aWorld}, std::pair{&b, &bWorld}}) {
            client->SetSettings(TestSupport::LoopbackSettings(serverPort));
            client->SetReplicationWorld(world);
            client->Initialize();
            client->GlobalEnableNetwork();
        }
        Frame();
    }

    void TearDown() override
    {
        a.Shutdown();
        b.Shutdown();
        server.Shutdown();
    }

    void Frame(int ms = 10)
    {
        // Each lossy path is flushed before the clock moves. The peers then update in a fixed
        // order, server, a, b, each with controller.current set to its own world and cleared
        // afterwards.
        for (auto& path : paths)
            path->Flush();
        os.AdvanceMilliseconds(ms);
        UpdateTime();
        controller.current = &serverWorld;
        server.Update(ms);
        controller.current = &aWorld;
        a.Update(ms);
        controller.current = &bWorld;
        b.Update(ms);
        controller.current = nullptr;
    }

    // Connects and readies the client; its host gets an active entry on the server's list.
    int Join(ClientConnectionManager& client)
    {
        // Returns -1 on a failed connect, or after 200 frames (two seconds of test clock) without
        // success.
        if (!client.ConnectToLANServer(TestSupport::kLoopback, serverPort, ADDRESS_RESOLVER_LAN))
            return -1;
        for (int i = 0; i < 200; ++i) {
            Frame();
            const int host = client.GetLocalHostID();
            const NetworkHostEntry* entry = host > 0 ? server.GetHostTable().Find(host) : nullptr;
            // Ready is sent only once the client is connected and the server's entry for its host
            // id exists and is verified. A host id of 0 or less counts as not yet assigned.
            if (client.IsConnectedToServer() && entry != nullptr && entry->IsVerified()) {
                ClientReadyPacket ready;
                client.SendPacketToServer(ready);
                Frames(5);
                // After five frames for the ready packet, the server's entity list gets an active
                // entry for the host. Entities are added for the host only after this.
                server.GetNetworkEntityList()->CreateNewClient(host);
                server.GetNetworkEntityList()->ActivateClient(host);
                return host;
            }
        }
        return -1;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }
    NetworkConnection& HostLink(int host) { return server.GetHostTable().Find(host)->GetConnection(); }

    TestSupport::FakeOs os;
    TestSupport::ReplicationEngine engine;
    PositionsCreator creator;
    MovingController controller;
    ServerConnectionManager server;
    ClientConnectionManager a;
    ClientConnectionManager b;
    // Declared after server, a and b, so their entity lists exist when the worlds take them.
    // Destroyed before those managers, because a PeerWorld's destructor still uses its list.
    PeerWorld serverWorld{server.GetNetworkEntityList()};
    PeerWorld aWorld{a.GetNetworkEntityList()};
    PeerWorld bWorld{b.GetNetworkEntityList()};
    // Declared after the managers, so the paths are destroyed before the connections they wrap.
    std::vector<std::unique_ptr<LossyPath>> paths;
    std::uint16_t serverPort = 0;
};

TEST_F(ReplicationLoopbackTest, BothClientsEndWithExactlyTheServersActorsWhereTheServerHasThem)
{
    const int hostA = Join(a);
    const int hostB = Join(b);
    ASSERT_GT(hostA, 0);
    ASSERT_GT(hostB, 0);
    // The lossy paths are put in only after both joins, so the handshakes run on clean links. Each
    // of the four links gets its own seed, 1 to 4.
    unsigned int seed = 1;
    for (NetworkConnection* link : {&HostLink(hostA), &HostLink(hostB), &a.GetServerConnection(), &b.GetServerConnection()}) {
        link->SetLogResends(false);
        paths.push_back(std::make_unique<LossyPath>(*link, seed++));
    }
    NetworkEntityList& serverList = *server.GetNetworkEntityList();

    // Ten actors are spawned on the clients outright; the rest arrive inside the ids of the
    // position packets, which always name some actor the clients have.
    constexpr unsigned int kActors = 300;
    constexpr unsigned int kSpawned = 10;
    std::vector<ReplicaActor*> actors;
    auto spawn = [&](unsigned int index) {
        // Object ids are index + 1, so they run from 1 to 300. The level is the index, so the
        // clients are checked for replication data as well as position.
        ReplicaActor* actor = serverWorld.Spawn(index + 1, engine.At(static_cast<float>(index), 0.0f, 0.0f));
        actor->level = index;
        actors.push_back(actor);
    };
    for (unsigned int i = 0; i < kSpawned; ++i) {
        spawn(i);
        SpawnActorPacket packet;
        packet.actorId = actors.back()->GetObjectId();
        server.SendPacket(packet);
        // The first ten are registered for both hosts as already acknowledged, alongside the
        // SpawnActorPacket sent for each.
        serverList.AddEntity(hostA, actors.back(), FrustumEntry::kAcknowledged);
        serverList.AddEntity(hostB, actors.back(), FrustumEntry::kAcknowledged);
    }
    for (int frame = 0; frame < 500; ++frame) {
        // One more actor each frame until 300. After the first ten, the last one is spawned on
        // frame 289, leaving 210 frames of updates with all of them.
        if (actors.size() < kActors)
            spawn(static_cast<unsigned int>(actors.size()));
        PositionsPacket packet;
        for (std::size_t i = 0; i < actors.size(); ++i) {
            // Each actor moves every frame, to x = its index, y = 0.01 × frame, z = 1. On the last
            // frame, 499, y is 4.99, and the clients' copies must match exactly.
            const WorldVec3 to(engine.Arena(), Vec3(static_cast<float>(i), 0.01f * static_cast<float>(frame), 1.0f));
            WorldCoords coords = actors[i]->GetCoords();
            coords.SetOrigin(to);
            actors[i]->SetCoords(coords);
            packet.ids.AddId(actors[i]->GetObjectId());
            packet.positions.push_back(to);
        }
        // The packet names every actor, including the one spawned this frame.
        server.SendPacket(packet);
        Frame();
    }

    auto matches = [&](const PeerWorld& client) {
        if (client.Size() != actors.size())
            return false;
        for (const ReplicaActor* actor : actors) {
            const auto* copy = dynamic_cast<const ReplicaActor*>(client.FindObject(actor->GetObjectId()));
            if (copy == nullptr || !(copy->GetCoords().GetOrigin() == actor->GetCoords().GetOrigin()) ||
                copy->level != actor->level)
                return false;
        }
        return true;
    };
    // Allows up to 10000 ms of test clock, 1000 frames, for both clients to catch up over the
    // lossy links.
    int waited = 0;
    while (waited < 10000 && !(matches(aWorld) && matches(bWorld))) {
        Frame();
        waited += 10;
    }
    EXPECT_TRUE(matches(aWorld));
    EXPECT_TRUE(matches(bWorld));
    // Most actors reached the clients inside the ids of the position packets.
    EXPECT_TRUE(engine.Logged("implicitly on host"));
    // Each actor was made once on each client: nothing made was dropped or destroyed.
    for (const PeerWorld* client : {&aWorld, &bWorld}) {
        // Made minus discarded and destroyed counts the objects kept, 300 on each client.
        EXPECT_EQ(client->made - client->discarded - client->destroyed, static_cast<int>(kActors));
        EXPECT_EQ(client->Size(), kActors);
    }
    EXPECT_TRUE(a.IsConnectedToServer());
    EXPECT_TRUE(b.IsConnectedToServer());
}

TEST_F(ReplicationLoopbackTest, AClientMayCarryOnlyItsOwnActorsToTheServer)
{
    const int hostA = Join(a);
    ASSERT_GT(hostA, 0);
    // The top four bits carry the host id. With hostA = 1, own is 0x10000005 and foreign is
    // 0x20000005, while 0x00000005 has host bits 0, not A's.
    const unsigned int own = (static_cast<unsigned int>(hostA) << 28) | 5u;
    const unsigned int foreign = (static_cast<unsigned int>(hostA + 1) << 28) | 5u;
    for (const unsigned int id : {foreign, 0x00000005u, own}) {
        aWorld.Spawn(id, engine.At(1.0f, 2.0f, 3.0f));
        SpawnActorPacket packet;
        // The packet reads the actor's data from A's world, where the id was just spawned.
        packet.SetReplicationWorld(&aWorld);
        packet.actorId = id;
        a.SendPacketToServer(packet);
    }
    Frames(20);
    // Two refusals, for the foreign id and the one with zero host bits, while the connection stays
    // up.
    EXPECT_EQ(HostLink(hostA).GetDropCounts().refusedEntity, 2u);
    EXPECT_EQ(serverWorld.FindObject(foreign), nullptr);
    EXPECT_EQ(serverWorld.FindObject(0x00000005u), nullptr);
    // Every object made on the server except the accepted one was discarded.
    EXPECT_EQ(serverWorld.made, serverWorld.discarded + 1);
    const Object* accepted = serverWorld.FindObject(own);
    ASSERT_NE(accepted, nullptr);
    // The accepted actor is also tied to host A in the server's entity list.
    EXPECT_TRUE(server.GetNetworkEntityList()->IsEntityExistOnClient(hostA, static_cast<const Entity*>(accepted)));
    EXPECT_TRUE(a.IsConnectedToServer());
    EXPECT_NE(server.GetHostTable().Find(hostA), nullptr);

    // A host that leaves takes its entry in the server's list along.
    server.DisconnectHost(hostA, nullptr);
    EXPECT_EQ(server.GetNetworkEntityList()->GetClient(hostA), nullptr);
}

} // namespace
} // namespace GAME
