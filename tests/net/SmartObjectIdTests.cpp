// Object ids inside packets: which ids carry their entity to which host, the wire form of a
// carried actor, the two packets of the base creator that carry ids, and what a receiver does
// with carried entities it must refuse.
#include "NetTestBytes.h"
#include "ReplicationTestSupport.h"

#include "net/replication/CharacterActionPacket.h"
#include "net/replication/ClientEntityList.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/ServerEntityList.h"
#include "net/replication/SmartObjectIdListNullable.h"
#include "net/replication/SpawnActorPacket.h"
#include "net/encoding/NetworkStringIndex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using TestSupport::DatagramOf;
using TestSupport::Hex;
using TestSupport::PeerWorld;
using TestSupport::ReplicaActor;
using TestSupport::ToHex;

// Header byte 2 carries this type; IdsCreator maps it to IdsPacket, and CarryingDatagram writes it
// by hand.
constexpr PACKET_TYPE kIdsPacketType = static_cast<PACKET_TYPE>(106);

// A game packet of ids (each may be 0) followed by a value, which shows whether the ids were read
// to their end.
class IdsPacket : public ObjectInteractionPacket {
public:
    IdsPacket() : ObjectInteractionPacket(kIdsPacketType) {}

    // The write order (id list, then tail) must match the read order in CopyInbound; the returned
    // size is what DatagramOf sends.
    unsigned int PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(this);
        ids.Write(out);
        out.AddU32(tail);
        return out.Done();
    }
    // The result is in.IsValid(), so a datagram cut short or a list count larger than the bytes
    // present fails the read, and CreatePacketFromDatagram then gives nullptr, as the hostile
    // cases expect.
    bool CopyInbound(const unsigned char* data, unsigned int size) override
    {
        NetPacketInBuffer in(&GetHeader(), data, size);
        ids.Read(in);
        in.RemoveU32(tail);
        return in.IsValid();
    }

    // The list is bound to its packet; tests reach entry i through ids[i] to mark it or to ask
    // whether it carries its entity.
    SmartObjectIdListNullable ids{this};
    // Sent packets keep this value, and CarryingDatagram ends with the same one, so a receiver
    // that reads the id block to its exact end finds it as the last four bytes.
    std::uint32_t tail = 0xC0FFEEu;
};

// Only kIdsPacketType is added; every other type goes to the base creator, so spawn and action
// packets still decode.
class IdsCreator : public NetworkPacketCreatorBase {
public:
    std::unique_ptr<NetPacket> CreatePacket(PACKET_TYPE type) override
    {
        if (type == kIdsPacketType)
            return std::make_unique<IdsPacket>();
        return NetworkPacketCreatorBase::CreatePacket(type);
    }
};

// The hostile cases treat the top four bits as the owning host: 0x20000005 is taken from client 2,
// while 0x30000005 from client 2 and ids of host 0 are refused.
constexpr unsigned int kServerActor = 0x00000007u; // owned by the server, host 0
// An entity that is no actor: even marked, it writes only its 5-byte id form.
constexpr unsigned int kServerLamp = 0x00000008u;
constexpr unsigned int kClient2Actor = 0x20000005u;
constexpr unsigned int kClient3Actor = 0x30000005u;

// The server list knows clients 1 and 2, and the server world holds actor 7 (fields set to
// checkable values) and lamp 8; the client world starts empty.
class SmartObjectIdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Host 1 is the target of CheckObjects; host 2 exists only to show it is left untouched.
        serverList.CreateNewClient(1);
        serverList.CreateNewClient(2);
        actor = server.Spawn(kServerActor, engine.At(1.0f, 2.0f, 3.0f));
        actor->level = 42;
        actor->mood = 0.25f;
        // Distinct values per field, so each one's arrival on the client can be checked
        // separately.
        actor->GetPhysicsObject()->SetLinearVelocity(Vec3(4.0f, 5.0f, 6.0f));
        server.SpawnLamp(kServerLamp);
    }

    // What a client makes of the datagram as its server sent it.
    std::unique_ptr<NetPacket> ReadOnClient(const std::vector<unsigned char>& datagram,
                                            NetworkPacketCreatorBase::DatagramResult* result = nullptr)
    {
        // The source is the server seen from the client world, so ids owned by host 0 are
        // accepted.
        const ReplicationSource source = ReplicationSource::FromServer(&client);
        return creator.CreatePacketFromDatagram(datagram.data(), static_cast<unsigned int>(datagram.size()), result,
                                                &source);
    }

    // Members are built in declaration order: engine and the lists come before the worlds that
    // take pointers to them.
    TestSupport::ReplicationEngine engine;
    IdsCreator creator;
    ServerEntityList serverList;
    ClientEntityList clientList;
    TestSupport::SpawnRecorder clientController;
    PeerWorld server{&serverList};
    PeerWorld client{&clientList, &clientController, &engine.Physics()};
    ReplicaActor* actor = nullptr;
};

TEST_F(SmartObjectIdTest, CheckObjectsSendsOnlyWhatTheHostCanPlaceAndCarriesWhatItLacks)
{
    // Spawned nowhere, so it resolves to no entity.
    constexpr unsigned int kUnknown = 0x00000099u;
    constexpr unsigned int kKnown = 0x0000000Au;
    // kKnown is spawned and listed for host 1 as acknowledged, so the host already holds it.
    server.Spawn(kKnown, engine.At(0.0f, 0.0f, 0.0f));
    serverList.AddEntity(1, static_cast<Entity*>(server.FindObject(kKnown)), FrustumEntry::kAcknowledged);

    struct Case {
        const char* name;
        std::vector<unsigned int> ids;
        bool sent;
        std::vector<bool> carried; // per id
    };
    // For example {kKnown, kServerActor, kUnknown}: kKnown resolves on host 1 so the packet goes;
    // host 1 lacks actor 7 so it is carried; kUnknown is neither. Only zero or unknown ids, or a
    // carried entity alone, hold the packet back.
    const Case cases[] = {
        {"no ids", {}, true, {}},
        {"nullable zeros only", {0, 0}, false, {false, false}},
        {"unknown ids only", {kUnknown}, false, {false}},
        {"an entity the host lacks, alone", {kServerActor}, false, {true}},
        {"one the host holds", {kKnown}, true, {false}},
        {"one held, one lacking, one gone", {kKnown, kServerActor, kUnknown}, true, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sent case that carries actor 7 adds it to host 1's list; removing it first keeps the
        // cases independent.
        serverList.RemoveEntity(1, actor); // (logs when absent: each case starts without it)
        IdsPacket packet;
        packet.SetReplicationWorld(&server);
        packet.ids.AddIdList(c.ids);
        // CheckObjects both answers whether the packet goes and sets each entry's ShouldReplicate.
        EXPECT_EQ(packet.CheckObjects(1), c.sent);
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(packet.ids[static_cast<unsigned int>(i)]->ShouldReplicate(), c.carried[i]) << i;
        // A carried entity joins the host's list, acknowledged, only when the packet goes.
        const FrustumEntry* entry = serverList.GetClient(1);
        const auto listed = entry->entities.find(actor);
        const bool carriesActor = std::find(c.ids.begin(), c.ids.end(), kServerActor) != c.ids.end();
        // The actor is listed only when it is carried and the packet actually goes; in the alone
        // case it is carried but the list stays unchanged.
        EXPECT_EQ(listed != entry->entities.end(), c.sent && carriesActor);
        if (listed != entry->entities.end()) {
            EXPECT_EQ(listed->second, FrustumEntry::kAcknowledged);
        }
        EXPECT_FALSE(serverList.IsEntityExistOnClient(2, actor)); // other hosts are not touched
    }
}

TEST_F(SmartObjectIdTest, ACarriedActorArrivesWithItsFrameVelocityAndReplicationData)
{
    IdsPacket sent;
    sent.SetReplicationWorld(&server);
    sent.ids.AddId(kServerActor);
    // Without the mark the actor goes as a bare 5-byte id with no block.
    sent.ids[0]->MarkForReplication(true);
    std::unique_ptr<NetPacket> received = ReadOnClient(DatagramOf(sent));
    ASSERT_NE(received, nullptr);
    auto& packet = static_cast<IdsPacket&>(*received);
    EXPECT_EQ(packet.tail, 0xC0FFEEu); // read to the end of the entity block
    EXPECT_EQ(packet.GetRegisteredIds().size(), 1u);
    // Reading builds the copy but places nothing; FinishObjectProcessing places it.
    EXPECT_EQ(client.Size(), 0u); // nothing placed before the packet has been handled

    packet.FinishObjectProcessing();
    auto* copy = dynamic_cast<ReplicaActor*>(client.FindObject(kServerActor));
    ASSERT_NE(copy, nullptr);
    // True only on the call that placed the object; the second call below reports false.
    EXPECT_TRUE(packet.ids[0]->GetReplicationResult());
    EXPECT_STREQ(copy->GetObjectName(), TestSupport::kActorRecord);
    EXPECT_EQ(copy->GetCoords().GetOrigin(), actor->GetCoords().GetOrigin());
    EXPECT_TRUE(copy->applied);
    EXPECT_EQ(copy->level, 42u);
    EXPECT_EQ(copy->mood, 0.25f);
    EXPECT_EQ(copy->GetPhysicsType(), PHYSICS_TYPE_RIGID_BODY);
    const Vec3 velocity = copy->GetPhysicsObject()->GetLinearVelocity();
    EXPECT_EQ(velocity.x, 4.0f);
    EXPECT_EQ(velocity.y, 5.0f);
    EXPECT_EQ(velocity.z, 6.0f);
    // The owner (host 0) gets an entry on the client, the actor acknowledged in it.
    ASSERT_NE(clientList.GetClient(0), nullptr);
    // The copy's owner is host 0, so the client's list gains a host-0 entry holding it as
    // acknowledged.
    EXPECT_EQ(clientList.GetClient(0)->entities.at(copy), FrustumEntry::kAcknowledged);

    // Handling the packet twice makes nothing more.
    packet.FinishObjectProcessing();
    EXPECT_EQ(client.Size(), 1u);
    // made counts objects built, so a second handling builds no second copy.
    EXPECT_EQ(client.made, 1);
    EXPECT_FALSE(packet.ids[0]->GetReplicationResult());
}

TEST_F(SmartObjectIdTest, OnlyAMarkedActorCarriesItself)
{
    struct Case {
        const char* name;
        unsigned int id;
        bool marked;
        // Unmarked or unresolvable ids cost 4 id bytes plus 1 flag byte; a marked actor adds
        // record index 4, frame 50, velocity flag 1, velocity 12, visible 1, level 4, mood 4,
        // giving 81.
        std::size_t payload; // bytes of the id on the wire
    };
    const Case cases[] = {
        {"an unmarked actor", kServerActor, false, 5},
        {"a marked entity that is no actor", kServerLamp, true, 5},
        {"a marked id of nothing", 0x00000077u, true, 5},
        {"a marked null id", 0, true, 5},
        {"a marked actor", kServerActor, true, 5 + 4 + 50 + 1 + 12 + 1 + 4 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdsPacket packet;
        packet.SetReplicationWorld(&server);
        packet.ids.AddId(c.id);
        packet.ids[0]->MarkForReplication(c.marked);
        const std::vector<unsigned char> datagram = DatagramOf(packet);
        // A 20-byte header, a 4-byte list count, the id payload and the 4-byte tail: 33 bytes, or
        // 109 for the marked actor.
        EXPECT_EQ(datagram.size(), 20u + 4u + c.payload + 4u);
        // The first id starts after the header and the count.
        EXPECT_EQ(LoadLittleEndian32(&datagram[24]), c.id);
        // The flag byte right after the id is 1 only when a block follows.
        EXPECT_EQ(datagram[28], c.payload > 5 ? 1 : 0);
    }
}

TEST_F(SmartObjectIdTest, TheBaseCreatorMakesTheSpawnAndActionPacketsInTheirWireForm)
{
    SpawnActorPacket spawn;
    spawn.SetReplicationWorld(&server);
    spawn.actorId = kServerLamp; // no actor: the id goes without a block, though always marked
    EXPECT_EQ(ToHex(DatagramOf(spawn)),
              ToHex(Hex("19 00 1F 00 00000000 00000000 00000000 00000000  08000000 00")));
    EXPECT_TRUE(spawn.actorId.ShouldReplicate());
    EXPECT_TRUE(spawn.CheckObjects(2)); // goes to every host, whatever it holds
    EXPECT_NE(spawn.GetPacketDescription(false).find("Actor Object Id: 8\r\n"), std::string::npos);

    CharacterActionPacket still;
    // 0x15 is 21: header plus the position flag byte, 0 when no position follows.
    EXPECT_EQ(ToHex(DatagramOf(still)), ToHex(Hex("15 00 3E 00 00000000 00000000 00000000 00000000  00")));

    CharacterActionPacket moving(static_cast<PACKET_TYPE>(65));
    moving.hasPosition = true;
    moving.position = WorldVec3(engine.Arena(), Vec3(1.0f, 2.0f, -0.5f));
    moving.positionValues = {1, 2, 3};
    const std::vector<unsigned char> datagram = DatagramOf(moving);
    // 0x2F is 47: header 20, flag 1, three little-endian floats (1, 2, -0.5) 12, two zero bytes,
    // then three u32 values 12.
    EXPECT_EQ(ToHex(datagram), ToHex(Hex("2F 00 41 00 00000000 00000000 00000000 00000000  01"
                                   "0000803F 00000040 000000BF 0000  01000000 02000000 03000000")));

    // The base creator reads the base type back (the game's action types are the game's).
    NetworkPacketCreatorBase base;
    // Type 65 is unknown to the base creator, so it gives nullptr.
    EXPECT_EQ(base.CreatePacketFromDatagram(datagram.data(), 47), nullptr);
    std::vector<unsigned char> asBase = datagram;
    // Rewriting the type byte to 62 (the type the default-built `still` packet carries) lets the
    // base creator decode the same body.
    asBase[2] = 62;
    std::unique_ptr<NetPacket> again = base.CreatePacketFromDatagram(asBase.data(), 47);
    ASSERT_NE(again, nullptr);
    const auto& action = dynamic_cast<const CharacterActionPacket&>(*again);
    EXPECT_TRUE(action.hasPosition);
    EXPECT_EQ(action.position, moving.position);
    EXPECT_EQ(action.positionValues, moving.positionValues);
}

TEST_F(SmartObjectIdTest, AnIdThatExistsAlreadyKeepsItsObjectAndTheCarriedOneIsDropped)
{
    // The client already holds id 7, at 9,9,9, before the carried copy arrives.
    ReplicaActor* existing = client.Spawn(kServerActor, engine.At(9.0f, 9.0f, 9.0f));
    IdsPacket sent;
    sent.SetReplicationWorld(&server);
    sent.ids.AddId(kServerActor);
    sent.ids[0]->MarkForReplication(true);
    std::unique_ptr<NetPacket> received = ReadOnClient(DatagramOf(sent));
    ASSERT_NE(received, nullptr);
    // Clearing first makes the four expected lines the first ones logged.
    engine.ClearMessages();
    received->FinishObjectProcessing();

    EXPECT_EQ(client.FindObject(kServerActor), existing);
    EXPECT_EQ(existing->GetCoords().GetOrigin().GetRegionPosition().x, 9.0f);
    // The carried copy is built and then discarded, and the existing object keeps its place and
    // position.
    EXPECT_EQ(client.discarded, 1);
    EXPECT_FALSE(static_cast<IdsPacket&>(*received).ids[0]->GetReplicationResult());
    std::vector<std::string> lines;
    for (const auto& message : engine.Messages())
        lines.push_back(message.text);
    const std::vector<std::string> expected = {
        "SmartObjectId Spawn failed, actor with this ID already exists",
        "Id: 7 (0x7).",
        std::string("    Entity attempting to be spawned: ") + TestSupport::kActorRecord,
        std::string("    Existing actor: ") + TestSupport::kActorRecord,
    };
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
}

TEST_F(SmartObjectIdTest, AnEntityTheWorldRefusesIsDestroyedNotLeaked)
{
    // The client world declines to add the entity, so the built copy must be destroyed and no
    // owner entry made.
    client.refuseWorld = true;
    IdsPacket sent;
    sent.SetReplicationWorld(&server);
    sent.ids.AddId(kServerActor);
    sent.ids[0]->MarkForReplication(true);
    std::unique_ptr<NetPacket> received = ReadOnClient(DatagramOf(sent));
    ASSERT_NE(received, nullptr);
    received->FinishObjectProcessing();
    EXPECT_EQ(client.destroyed, 1);
    EXPECT_EQ(client.Size(), 0u);
    EXPECT_EQ(clientList.GetClient(0), nullptr);
    EXPECT_FALSE(static_cast<IdsPacket&>(*received).ids[0]->GetReplicationResult());
    EXPECT_TRUE(engine.Logged("SmartObjectId: Unable to add spawned object"));
}

// A carried actor's datagram, written by hand, as a peer that owns `id` would send it.
std::vector<unsigned char> CarryingDatagram(unsigned int id, const char* record, std::uint32_t count = 1)
{
    // Same layout as IdsPacket's wire form with one marked actor, without velocity: count, id,
    // flag, record index, frame, velocity flag, visible, level, mood, tail.
    std::vector<unsigned char> payload;
    // Little-endian u32, matching what the tests read back with LoadLittleEndian32.
    auto u32 = [&payload](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            payload.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    u32(count);
    u32(id);
    payload.push_back(1);
    u32(DatabaseStringToNetworkIndex(record));
    payload.insert(payload.end(), 50, 0); // a frame in no region
    // The frame's last 50 bytes start at size-50, so these are frame bytes 12 and 13.
    payload[payload.size() - 38] = 0xFF;   // region index 0xFFFF: nowhere
    payload[payload.size() - 37] = 0xFF;
    payload.push_back(0);                  // no velocity
    payload.push_back(1);                  // visible
    u32(3);                                // level
    u32(0);                                // mood
    u32(0xC0FFEEu);                        // the packet's tail
    // For count 1 the payload is 81 bytes, so the datagram is 101 (0x65): size in bytes 0-1, type
    // in byte 2, the rest of the header zero.
    std::vector<unsigned char> datagram(20 + payload.size(), 0);
    datagram[0] = static_cast<unsigned char>((20 + payload.size()) & 0xFF);
    datagram[1] = static_cast<unsigned char>((20 + payload.size()) >> 8);
    datagram[2] = static_cast<unsigned char>(kIdsPacketType);
    std::copy(payload.begin(), payload.end(), datagram.begin() + 20);
    return datagram;
}

TEST_F(SmartObjectIdTest, HostileCarriedEntitiesDropThePacketAndLeaveNothingBehind)
{
    // Any entity built and kept during a refused read would grow this count.
    const std::size_t before = server.Size();
    struct Case {
        const char* name;
        std::vector<unsigned char> datagram;
        ReplicationSource source;
    };
    const Case cases[] = {
        {"a client carrying another client's id", CarryingDatagram(kClient3Actor, TestSupport::kActorRecord),
         ReplicationSource::FromClient(2, &server)},
        {"a client carrying an id of host 0", CarryingDatagram(kServerActor + 0x100, TestSupport::kActorRecord),
         ReplicationSource::FromClient(2, &server)},
        {"host 0 carrying its own id", CarryingDatagram(kServerActor + 0x100, TestSupport::kActorRecord),
         ReplicationSource::FromClient(0, &server)},
        {"a packet of no known sender", CarryingDatagram(kClient2Actor, TestSupport::kActorRecord), ReplicationSource()},
        {"an id 0 carrying an entity", CarryingDatagram(0, TestSupport::kActorRecord),
         ReplicationSource::FromServer(&server)},
        {"an unknown record", CarryingDatagram(kClient2Actor, TestSupport::kUnknownRecord),
         ReplicationSource::FromClient(2, &server)},
        {"a record that is no actor", CarryingDatagram(kClient2Actor, TestSupport::kLampRecord),
         ReplicationSource::FromClient(2, &server)},
        {"a list count of 2^32 - 1", CarryingDatagram(kClient2Actor, TestSupport::kActorRecord, 0xFFFFFFFFu),
         ReplicationSource::FromClient(2, &server)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is read with its own source, so one datagram layout is judged by who sent it.
        std::unique_ptr<NetPacket> packet = creator.CreatePacketFromDatagram(
            c.datagram.data(), static_cast<unsigned int>(c.datagram.size()), nullptr, &c.source);
        EXPECT_EQ(packet, nullptr);
        // Entities built while reading a refused packet must all be discarded.
        EXPECT_EQ(server.made, server.discarded);
        EXPECT_EQ(server.Size(), before);
    }
    // The refused ids, kServerActor+0x100 included, never reach actor 7.
    EXPECT_EQ(actor->level, 42u); // live objects unchanged

    // The same datagram from its owner is taken; cut short anywhere, it is dropped whole.
    const std::vector<unsigned char> good = CarryingDatagram(kClient2Actor, TestSupport::kActorRecord);
    const ReplicationSource owner = ReplicationSource::FromClient(2, &server);
    ASSERT_NE(creator.CreatePacketFromDatagram(good.data(), static_cast<unsigned int>(good.size()), nullptr, &owner),
              nullptr);
    // Every length from header-only up to one byte short is tried.
    for (std::size_t length = 20; length < good.size(); ++length) {
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        // Only the low size byte is rewritten; lengths stay below 101, so byte 1 is already 0.
        cut[0] = static_cast<unsigned char>(length);
        EXPECT_EQ(creator.CreatePacketFromDatagram(cut.data(), static_cast<unsigned int>(cut.size()), nullptr, &owner),
                  nullptr)
            << length;
    }
    // Across all truncated reads, every entity built was discarded again.
    EXPECT_EQ(server.made, server.discarded);
    EXPECT_EQ(server.Size(), before);
}

} // namespace
} // namespace GAME
