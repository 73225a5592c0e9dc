// Replication through the engine's own objects, world and entity list: a carried actor made
// from its record, registered under the carried id, placed in a loaded level and listed for its
// owner; a repeated id refused; and the listing gone once the actor is deleted.
#include "ReplicationTestSupport.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "core/objects/ObjectManager.h"
#include "data/files/FileSystem.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/replication/SpawnActorPacket.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using TestSupport::DatagramOf;
using TestSupport::kActorRecord;
using TestSupport::ReplicaActor;

// An engine reading a database of the test records, with a world of one loaded level.
class RecordEngine : public TestSupport::TestEngine {
public:
    RecordEngine()
    {
        World& world = MakeWorld();
        auto level = std::make_unique<Level>(nullptr);
        level->NewSpace(Vec2(200, 200));
        level->PostLoad(false);
        world.AddRegion(std::move(level), IntVec3());
    }
    Region* Arena() const { return GetWorld()->GetRegion(0); }
};

class EngineReplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tools::DatabaseBuilder builder;
        builder.AddTextRecord(kActorRecord, "Class,ReplicaActor,\n");
        builder.AddTextRecord(TestSupport::kLampRecord, "Class,Entity,\n");
        folder.Write("database.arz", builder.Build());
        ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
        engine.SetFileSystem(&files);
        ASSERT_TRUE(engine.LoadDatabase("database.arz"));
        engine.MakeConnectionManagers(); // a network client, with the client's list
        engine.GetNetworkEntityList()->CreateNewClient(0);
    }
    void TearDown() override
    {
        ObjectManager::Get()->DestroyPendingObjects(~0u);
        engine.SetFileSystem(nullptr);
    }

    // What the client engine makes of a spawn the server sends of its actor with the id.
    std::unique_ptr<NetPacket> Receive(unsigned int id)
    {
        TestSupport::PeerWorld server;
        ReplicaActor* actor = server.Spawn(id, WorldCoords());
        WorldCoords at = actor->GetCoords();
        at.SetOrigin(WorldVec3(engine.Arena(), Vec3(4.0f, 0.0f, 6.0f)));
        actor->SetCoords(at);
        actor->level = 12;
        SpawnActorPacket spawn;
        spawn.SetReplicationWorld(&server);
        spawn.actorId = id;
        const std::vector<unsigned char> datagram = DatagramOf(spawn);
        const ReplicationSource fromServer = ReplicationSource::FromServer();
        return creator.CreatePacketFromDatagram(datagram.data(), static_cast<unsigned int>(datagram.size()), nullptr,
                                                &fromServer);
    }

    TestSupport::TempFolder folder;
    FileSystem files;
    RecordEngine engine;
    NetworkPacketCreatorBase creator;
};

TEST_F(EngineReplicationTest, ACarriedActorJoinsTheEnginesObjectsWorldAndList)
{
    constexpr unsigned int kId = 0x00000123u;
    std::unique_ptr<NetPacket> packet = Receive(kId);
    ASSERT_NE(packet, nullptr);
    packet->FinishObjectProcessing();

    auto* actor = dynamic_cast<ReplicaActor*>(ObjectManager::Get()->GetObjectById(kId));
    ASSERT_NE(actor, nullptr);
    EXPECT_STREQ(actor->GetObjectName(), kActorRecord);
    EXPECT_EQ(actor->level, 12u);
    EXPECT_EQ(actor->GetRegion(), engine.Arena());
    EXPECT_EQ(actor->GetCoords().GetOrigin().GetRegionPosition().z, 6.0f);
    NetworkEntityList* list = engine.GetNetworkEntityList();
    EXPECT_TRUE(list->IsEntityExistOnClient(0, actor));
    EXPECT_TRUE(engine.Arena()->GetLevelPtr()->IsInNetworkList(actor));

    // The same id again: the live actor stays, the new one goes.
    std::unique_ptr<NetPacket> again = Receive(kId);
    ASSERT_NE(again, nullptr);
    again->FinishObjectProcessing();
    EXPECT_EQ(ObjectManager::Get()->GetObjectById(kId), actor);
    EXPECT_TRUE(engine.Logged("SmartObjectId Spawn failed, actor with this ID already exists"));

    // Deleted, it leaves the lists.
    engine.GetWorld()->RemoveEntity(actor);
    list->AddEntity(0, actor, FrustumEntry::kAcknowledged);
    ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(~0u);
    EXPECT_TRUE(list->GetClient(0)->entities.empty());
}

// A host that spawns its actor asks the actor for the packet: the client makes the same actor
// from it. A plain entity's packet names its id but carries nothing to make.
TEST_F(EngineReplicationTest, TheActorsOwnSpawnPacketMakesItOnTheClient)
{
    constexpr unsigned int kId = 0x00000321u;
    TestSupport::PeerWorld server;
    ReplicaActor* actor = server.Spawn(kId, WorldCoords());
    WorldCoords at = actor->GetCoords();
    at.SetOrigin(WorldVec3(engine.Arena(), Vec3(7.0f, 0.0f, 3.0f)));
    actor->SetCoords(at);
    actor->level = 30;

    std::unique_ptr<NetPacket> spawn = actor->CreateSpawnNetPacket();
    ASSERT_NE(spawn, nullptr);
    ASSERT_EQ(spawn->GetPacketType(), PACKET_SPAWN_ACTOR);
    auto& container = dynamic_cast<SpawnActorPacket&>(*spawn);
    EXPECT_EQ(container.actorId.GetId(), kId);
    container.SetReplicationWorld(&server);
    const std::vector<unsigned char> datagram = DatagramOf(*spawn);
    const ReplicationSource fromServer = ReplicationSource::FromServer();
    std::unique_ptr<NetPacket> received = creator.CreatePacketFromDatagram(
        datagram.data(), static_cast<unsigned int>(datagram.size()), nullptr, &fromServer);
    ASSERT_NE(received, nullptr);
    received->FinishObjectProcessing();

    auto* made = dynamic_cast<ReplicaActor*>(ObjectManager::Get()->GetObjectById(kId));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, actor);
    EXPECT_STREQ(made->GetObjectName(), kActorRecord);
    EXPECT_EQ(made->level, 30u);
    EXPECT_EQ(made->GetRegion(), engine.Arena());
    EXPECT_EQ(made->GetCoords().GetOrigin().GetRegionPosition().x, 7.0f);
    EXPECT_TRUE(engine.GetNetworkEntityList()->IsEntityExistOnClient(0, made));

    Entity* lamp = server.SpawnLamp(0x00000322u);
    std::unique_ptr<NetPacket> lampSpawn = lamp->CreateSpawnNetPacket();
    auto& lampContainer = dynamic_cast<SpawnActorPacket&>(*lampSpawn);
    EXPECT_EQ(lampContainer.actorId.GetId(), 0x00000322u);
    lampContainer.SetReplicationWorld(&server);
    const std::vector<unsigned char> lampDatagram = DatagramOf(*lampSpawn);
    std::unique_ptr<NetPacket> lampReceived = creator.CreatePacketFromDatagram(
        lampDatagram.data(), static_cast<unsigned int>(lampDatagram.size()), nullptr, &fromServer);
    ASSERT_NE(lampReceived, nullptr);
    lampReceived->FinishObjectProcessing();
    EXPECT_EQ(ObjectManager::Get()->GetObjectById(0x00000322u), nullptr);

    engine.GetWorld()->RemoveEntity(made);
    ObjectManager::Get()->DestroyObjectEx(made, __FILE__, __LINE__);
}

} // namespace
} // namespace GAME
