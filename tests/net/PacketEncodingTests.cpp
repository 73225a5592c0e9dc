/*
 * Checks the binary wire form of link and game packets. This covers the 20-byte little-endian
 * header, each packet type's exact datagram, reading datagrams back through the packet creator,
 * and refusing short or malformed input. PacketRows pairs a factory with the expected bytes for
 * each type, and the same rows drive the writing, round-trip and truncation tests. Variable-length
 * fields go on the wire as a 32-bit little-endian count followed by the elements. Wide text is
 * stored as 16-bit code units and narrow text as single bytes. NetPacketInBuffer reads fields in
 * order and stays invalid once a read runs past the end.
 */
#include "NetTestBytes.h"

#include "net/packets/ChatPacket.h"
#include "net/packets/NetPacketHeader.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/packets/RemoveEntityPacket.h"
#include "net/packets/control/ClientDisconnectPacket.h"
#include "net/packets/control/ClientReadyPacket.h"
#include "net/packets/control/ClientServerQueryPacket.h"
#include "net/packets/control/ConnectionVerifyPacket.h"
#include "net/packets/control/DisconnectClientPacket.h"
#include "net/packets/control/FragmentPacket.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/packets/control/HeartbeatResponsePacket.h"
#include "net/packets/control/LinkControlAckPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/RemoveClientPacket.h"
#include "net/packets/control/RequestResendPacket.h"
#include "net/packets/control/ServerAnnouncePacket.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace GAME {
namespace {

using TestSupport::Hex;
using TestSupport::Ipv4;
using TestSupport::ToHex;

std::vector<unsigned char> Prepared(NetPacket& packet)
{
    // PrepareOutBuffer returns the full datagram length, header included, and the copy takes
    // exactly that many bytes.
    const unsigned int size = packet.PrepareOutBuffer();
    return std::vector<unsigned char>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

TEST(NetPacketHeaderTest, SerializesEveryFieldLittleEndian)
{
    NetPacketHeader header;
    header.SetPacketSize(24);
    header.SetPacketType(PACKET_HEARTBEAT);
    header.SetHostID(15);
    header.SetOutOfBand(true);
    header.SetSequenceNumber(0x01020304);
    header.SetAuth(0xA1A2A3A4, 0xB1B2B3B4);
    header.SetSendTime(0xC1C2C3C4);
    const unsigned char* wire = header.Serialize();
    // The layout is a 16-bit size (24 = 0x18) and the type byte. Next comes a byte holding the
    // host id in its low four bits with 0x10 as the out-of-band flag, so host 15 plus out-of-band
    // gives 0x1F. Four 32-bit fields follow: sequence number, both auth words and send time.
    EXPECT_EQ(ToHex(std::vector<unsigned char>(wire, wire + 20)),
              "18 00 08 1F 04 03 02 01 A4 A3 A2 A1 B4 B3 B2 B1 C4 C3 C2 C1");
}

TEST(NetPacketHeaderTest, HostBitsReadBackMasked)
{
    struct Case {
        unsigned char hostBits;
        int hostId;
        bool outOfBand;
    };
    // The upper three bits are ignored on reading. 0x3F reads the same as 0x1F, and 0xE0 gives
    // host 0 and no flag.
    const Case cases[] = {{0x1F, 15, true}, {0x3F, 15, true}, {0x10, 0, true}, {0x0E, 14, false}, {0xE0, 0, false}};
    for (const Case& c : cases) {
        // A bare ClientReady datagram (type 6, size 20) whose host byte each case replaces.
        std::vector<unsigned char> wire = Hex("14 00 06 00 00000000 00000000 00000000 00000000");
        wire[3] = c.hostBits;
        NetPacketHeader header;
        header.Deserialize(wire.data());
        EXPECT_EQ(header.GetHostID(), c.hostId) << int(c.hostBits);
        EXPECT_EQ(header.IsOutOfBand(), c.outOfBand) << int(c.hostBits);
    }
}

TEST(NetPacketHeaderTest, NegativeHostIdKeepsItsLowBitsAndLargeSizesSaturate)
{
    NetPacketHeader header;
    header.SetHostID(-1);
    header.SetPacketSize(70000);
    const unsigned char* wire = header.Serialize();
    // -1 is stored as its low four bits, 0x0F, without setting the out-of-band bit.
    EXPECT_EQ(wire[3], 0x0F);
    // A size above 65535 is written as 0xFFFF rather than wrapping. 70000 would otherwise wrap to
    // 0x1170.
    EXPECT_EQ(wire[0], 0xFF);
    EXPECT_EQ(wire[1], 0xFF);
}

// One row per packet type the engine implements: the packet with chosen values and its exact
// datagram.
struct PacketRow {
    // The label printed with each failing check.
    const char* name;
    // Each call builds a new packet, so tests that write, parse or cut do not share state.
    std::function<std::unique_ptr<NetPacket>()> make;
    // Expected bytes in hex. Spaces and bars only separate fields for reading; the sizes show they
    // add no bytes. For example, ClientReady's 20 bytes match its size byte 0x14.
    const char* wire;
};

std::vector<PacketRow> PacketRows()
{
    // Every wire starts with the total length. Heartbeat's 0x18 is 24: the 20-byte header plus a
    // 4-byte timestamp.
    return {
        {"ClientServerQuery",
         [] {
             auto p = std::make_unique<ClientServerQueryPacket>();
             p->clientAddress = Ipv4(192, 168, 1, 20);
             p->timestamp = 0x1234;
             p->pvp = true;
             return p;
         },
         "1D 00 00 00 00000000 00000000 00000000 00000000 | C0 A8 01 14 | 34 12 00 00 | 01"},
        {"ServerAnnounce",
         [] {
             auto p = std::make_unique<ServerAnnouncePacket>();
             p->gameName = u"Go";
             p->levelName = "L1";
             p->numPlayers = 1;
             p->maxPlayers = 6;
             p->serverAddress = Ipv4(10, 0, 0, 1);
             p->elapsedGameTime = 1000;
             p->difficulty = 2;
             p->playerLevel = 30;
             p->levelRange = 5;
             p->playerNames = {u"A"};
             p->timestamp = 0x0A0B0C0D;
             return p;
         },
         "51 00 01 00 00000000 00000000 00000000 00000000 | 02000000 4700 6F00 | 00000000 | 02000000 4C 31 |"
         " 01000000 | 06000000 | 0A 00 00 01 | E8030000 | 02000000 | 1E000000 | 05000000 | 00 |"
         " 01000000 01000000 4100 | 0D 0C 0B 0A"},
        {"ServerConnectRequest",
         [] {
             auto p = std::make_unique<ServerConnectRequestPacket>();
             p->clientPort = 49152;
             p->clientControlPort = 42800;
             p->clientAddress = Ipv4(127, 0, 0, 1);
             p->clientTag = -2;
             p->addressResolverType = 1;
             p->password = u"pw";
             p->version = u"1";
             p->databaseChecksum = 0xDEADBEEF;
             p->keyParameters = {1, 2};
             p->key = {3};
             p->mapName = u"m";
             p->playerLevel = 7;
             return p;
         },
         "53 00 02 00 00000000 00000000 00000000 00000000 | 00C00000 | 30A70000 | 7F 00 00 01 | FEFFFFFF | 01000000 |"
         " 02000000 7000 7700 | 01000000 3100 | EFBEADDE | 02000000 01 02 | 01000000 03 | 00000000 |"
         " 01000000 6D00 | 07000000"},
        {"ServerConnectAck",
         [] {
             auto p = std::make_unique<ServerConnectAckPacket>();
             p->clientHostId = 3;
             p->serverPort = 49153;
             p->serverAddress = Ipv4(10, 1, 2, 3);
             p->clientTag = 0x11223344;
             p->key = {0xAA, 0xBB};
             return p;
         },
         "2A 00 03 00 00000000 00000000 00000000 00000000 | 03000000 | 01C00000 | 0A 01 02 03 | 44332211 |"
         " 02000000 AA BB"},
        {"ServerConnectReject",
         [] {
             auto p = std::make_unique<ServerConnectRejectPacket>();
             p->clientTag = 5;
             p->reason = "Version";
             return p;
         },
         "23 00 04 00 00000000 00000000 00000000 00000000 | 05000000 | 07000000 56 65 72 73 69 6F 6E"},
        {"ConnectionVerify",
         [] {
             auto p = std::make_unique<ConnectionVerifyPacket>();
             p->clientTag = 9;
             p->clientAddress = Ipv4(127, 0, 0, 1);
             return p;
         },
         "1C 00 05 00 00000000 00000000 00000000 00000000 | 09000000 | 7F 00 00 01"},
        {"ClientReady", [] { return std::make_unique<ClientReadyPacket>(); },
         "14 00 06 00 00000000 00000000 00000000 00000000"},
        {"DisconnectClient",
         [] {
             auto p = std::make_unique<DisconnectClientPacket>();
             p->reason = "ban";
             return p;
         },
         "1B 00 07 00 00000000 00000000 00000000 00000000 | 03000000 62 61 6E"},
        {"Heartbeat",
         [] {
             auto p = std::make_unique<HeartbeatPacket>();
             p->timestamp = 5000;
             return p;
         },
         "18 00 08 00 00000000 00000000 00000000 00000000 | 88130000"},
        {"HeartbeatResponse",
         [] {
             auto p = std::make_unique<HeartbeatResponsePacket>();
             p->remoteTimestamp = 100;
             p->localTimestamp = 150;
             p->ackSequenceNumber = 7;
             return p;
         },
         "20 00 09 00 00000000 00000000 00000000 00000000 | 64000000 | 96000000 | 07000000"},
        {"ClientDisconnect", [] { return std::make_unique<ClientDisconnectPacket>(); },
         "14 00 0A 00 00000000 00000000 00000000 00000000"},
        {"RemoveClient",
         [] {
             auto p = std::make_unique<RemoveClientPacket>();
             p->clientHostId = 4;
             return p;
         },
         "18 00 0B 00 00000000 00000000 00000000 00000000 | 04000000"},
        {"RequestResend",
         [] {
             auto p = std::make_unique<RequestResendPacket>();
             p->firstSequenceNumber = 5;
             p->lastSequenceNumber = 9;
             return p;
         },
         "1C 00 0C 10 00000000 00000000 00000000 00000000 | 05000000 | 09000000"},
        {"LinkControlAck",
         [] {
             auto p = std::make_unique<LinkControlAckPacket>();
             p->ackSequenceNumber = 3;
             return p;
         },
         "18 00 0D 10 00000000 00000000 00000000 00000000 | 03000000"},
        {"LinkMTUTest",
         [] {
             auto p = std::make_unique<LinkMTUTestPacket>();
             p->payload = {0xC8, 0x00, 0x7F};
             return p;
         },
         "1B 00 0E 00 00000000 00000000 00000000 00000000 | 03000000 C8 00 7F"},
        {"Fragment",
         [] {
             auto p = std::make_unique<FragmentPacket>();
             p->fragmentCount = 3;
             p->fragmentNumber = 1;
             p->payload = {1, 2};
             return p;
         },
         "22 00 0F 00 00000000 00000000 00000000 00000000 | 03000000 | 01000000 | 02000000 01 02"},
        {"Chat",
         [] {
             auto p = std::make_unique<ChatPacket>();
             p->playerName = u"P";
             p->message = u"hi";
             p->flag = 1;
             p->values = {7};
             return p;
         },
         "2B 00 12 00 00000000 00000000 00000000 00000000 | 01000000 5000 | 02000000 6800 6900 | 01 |"
         " 01000000 07000000"},
        {"RemoveEntity",
         [] {
             auto p = std::make_unique<RemoveEntityPacket>();
             p->entityIds = {0x10000001, 2};
             return p;
         },
         "20 00 13 00 00000000 00000000 00000000 00000000 | 02000000 01000010 02000000"},
    };
}

TEST(LinkPacketTest, EveryTypeWritesItsExactDatagram)
{
    for (const PacketRow& row : PacketRows()) {
        std::unique_ptr<NetPacket> packet = row.make();
        EXPECT_EQ(ToHex(Prepared(*packet)), ToHex(Hex(row.wire))) << row.name;
        // The packet's own record of its out buffer size must equal the datagram length.
        EXPECT_EQ(packet->GetOutBufferSize(), Hex(row.wire).size()) << row.name;
    }
}

TEST(LinkPacketTest, EveryTypeReadsBackThroughTheCreator)
{
    NetworkPacketCreatorBase creator;
    for (const PacketRow& row : PacketRows()) {
        const std::vector<unsigned char> wire = Hex(row.wire);
        NetworkPacketCreatorBase::DatagramResult result{};
        std::unique_ptr<NetPacket> parsed =
            creator.CreatePacketFromDatagram(wire.data(), static_cast<unsigned int>(wire.size()), &result);
        // ASSERT stops at the first unparsed row, so the dereferences below never see null.
        ASSERT_NE(parsed, nullptr) << row.name;
        EXPECT_EQ(result, NetworkPacketCreatorBase::DatagramResult::Ok);
        EXPECT_EQ(parsed->GetPacketType(), wire[2]) << row.name;
        // The receive buffer holds the whole datagram as received.
        EXPECT_EQ(parsed->GetReceiveBufferSize(), wire.size()) << row.name;
        // Writing the parsed fields again gives the same datagram: every field was read.
        EXPECT_EQ(ToHex(Prepared(*parsed)), ToHex(wire)) << row.name;
    }
}

TEST(LinkPacketTest, ClassesAndOutOfBandFlagsFollowTheType)
{
    NetworkPacketCreatorBase creator;
    for (int type = 0; type < PACKET_TYPE_LIMIT; ++type) {
        std::unique_ptr<NetPacket> packet = creator.CreatePacket(static_cast<PACKET_TYPE>(type));
        if (packet == nullptr)
            continue;
        // Only these four types are game packets, and every other type the creator makes is link
        // control.
        const bool game = type == PACKET_CHAT || type == PACKET_REMOVE_ENTITY || type == PACKET_SPAWN_ACTOR ||
                          type == PACKET_CHARACTER_ACTION;
        EXPECT_EQ(packet->GetPacketClass(), game ? PACKET_CLASS_GAME : PACKET_CLASS_LINK_CONTROL) << type;
        EXPECT_EQ(packet->GetHeader().IsOutOfBand(), type == PACKET_REQUEST_RESEND || type == PACKET_LINK_CONTROL_ACK)
            << type;
        // A new packet has no send time until it is sent.
        EXPECT_EQ(packet->GetHeader().GetSendTime(), 0u) << type;
    }
    EXPECT_EQ(creator.CreatePacket(static_cast<PACKET_TYPE>(16)), nullptr);
    // The fragment overhead is the 20-byte header plus 4 each for count, number and payload count:
    // 20 + 12 = 32.
    EXPECT_EQ(FragmentPacket::GetOverhead(), 32u);
}

TEST(LinkPacketTest, EveryTruncationFailsCleanly)
{
    for (const PacketRow& row : PacketRows()) {
        const std::vector<unsigned char> wire = Hex(row.wire);
        // Every length from 0 up to one byte short of the full datagram must be refused.
        for (std::size_t length = 0; length < wire.size(); ++length) {
            std::unique_ptr<NetPacket> packet = row.make();
            // A copy of exactly `length` bytes, so that the sanitizer sees any read past it.
            const std::vector<unsigned char> cut(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(packet->CopyInbound(cut.data(), static_cast<unsigned int>(cut.size())))
                << row.name << " at " << length;
        }
    }
}

TEST(LinkPacketTest, HugeCountsAreRefusedBeforeAllocating)
{
    struct Case {
        const char* name;
        std::unique_ptr<NetPacket> packet;
        const char* wire;
    };
    // Each count is far larger than the bytes that follow it, and CopyInbound must fail.
    // 0x40000000 32-bit values, 0xFFFFFFFF bytes, 0x7FFFFFFF wide characters and 0xFFFFFFFF player
    // names are each followed by only a few bytes or none.
    Case cases[] = {
        {"u32 vector", std::make_unique<RemoveEntityPacket>(), "20 00 13 00 00000000 00000000 00000000 00000000 | 00000040 01000000 02000000"},
        {"byte vector", std::make_unique<LinkMTUTestPacket>(), "1B 00 0E 00 00000000 00000000 00000000 00000000 | FFFFFFFF C8 00 7F"},
        {"wide string", std::make_unique<DisconnectClientPacket>(), "1B 00 07 00 00000000 00000000 00000000 00000000 | FFFFFF7F 62 61 6E"},
        {"player names", std::make_unique<ServerAnnouncePacket>(),
         "45 00 01 00 00000000 00000000 00000000 00000000 | 00000000 | 00000000 | 00000000 |"
         " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 | 00 | FFFFFFFF | 00000000"},
    };
    for (Case& c : cases) {
        const std::vector<unsigned char> wire = Hex(c.wire);
        EXPECT_FALSE(c.packet->CopyInbound(wire.data(), static_cast<unsigned int>(wire.size()))) << c.name;
    }
}

TEST(LinkPacketTest, VectorReadersAppendWhileStringReadersReplace)
{
    // The header is zero, since NetPacketInBuffer is given the bytes directly rather than through
    // the creator. The fields after it are a 32-bit vector of one value, narrow text of one byte,
    // and a byte vector of one byte.
    const std::vector<unsigned char> wire = Hex("00 00 00 00 00000000 00000000 00000000 00000000 | 01000000 07000000 | 01000000 41 | 01000000 09");
    NetPacketHeader header;
    NetPacketInBuffer in(&header, wire.data(), wire.size());
    std::vector<std::uint32_t> values = {1};
    std::string text = "old";
    std::vector<unsigned char> bytes = {5};
    EXPECT_TRUE(in.RemoveU32Vector(values));
    EXPECT_TRUE(in.RemoveRaw(text));
    EXPECT_TRUE(in.RemoveBytes(bytes));
    // The vector readers append to what the target already held, while the text reader replaces
    // "old".
    EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 7}));
    EXPECT_EQ(text, "A");
    EXPECT_EQ(bytes, (std::vector<unsigned char>{5, 9}));
    std::uint32_t past = 0;
    // Reading past the end fails and leaves the buffer marked invalid.
    EXPECT_FALSE(in.RemoveU32(past));
    EXPECT_FALSE(in.IsValid());
}

TEST(NetworkPacketCreatorTest, RejectsDatagramsThatCannotBePackets)
{
    struct Case {
        const char* name;
        const char* wire;
        NetworkPacketCreatorBase::DatagramResult expected;
    };
    // Fewer than 20 bytes is too short. A size field above the datagram (21) or below the header
    // (19) is a bad size. Types with no packet, such as 16 and 200, are unknown. A Heartbeat with
    // no timestamp bytes is malformed.
    const Case cases[] = {
        {"19 bytes", "14 00 06 00 00000000 00000000 00000000 000000", NetworkPacketCreatorBase::DatagramResult::TooShort},
        {"size field above the datagram", "15 00 06 00 00000000 00000000 00000000 00000000", NetworkPacketCreatorBase::DatagramResult::BadSizeField},
        {"size field below the header", "13 00 06 00 00000000 00000000 00000000 00000000", NetworkPacketCreatorBase::DatagramResult::BadSizeField},
        {"type without a class", "14 00 10 00 00000000 00000000 00000000 00000000", NetworkPacketCreatorBase::DatagramResult::UnknownType},
        {"type 200", "14 00 C8 00 00000000 00000000 00000000 00000000", NetworkPacketCreatorBase::DatagramResult::UnknownType},
        {"payload short of its field", "14 00 08 00 00000000 00000000 00000000 00000000", NetworkPacketCreatorBase::DatagramResult::Malformed},
    };
    NetworkPacketCreatorBase creator;
    for (const Case& c : cases) {
        const std::vector<unsigned char> wire = Hex(c.wire);
        // The result starts as Ok, so a pass shows the creator overwrote it.
        NetworkPacketCreatorBase::DatagramResult result = NetworkPacketCreatorBase::DatagramResult::Ok;
        EXPECT_EQ(creator.CreatePacketFromDatagram(wire.data(), static_cast<unsigned int>(wire.size()), &result), nullptr)
            << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(NetworkPacketCreatorTest, TakesADatagramLongerThanItsSizeFieldWhole)
{
    // The size field says 24, but the datagram carries two extra bytes.
    const std::vector<unsigned char> wire = Hex("18 00 08 00 00000000 00000000 00000000 00000000 | 88130000 | EE EE");
    NetworkPacketCreatorBase creator;
    std::unique_ptr<NetPacket> packet = creator.CreatePacketFromDatagram(wire.data(), static_cast<unsigned int>(wire.size()));
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<HeartbeatPacket&>(*packet).timestamp, 5000u);
    // The fields parse from the first 24 bytes, while the receive buffer keeps all 26.
    EXPECT_EQ(packet->GetReceiveBufferSize(), wire.size());
}

TEST(PacketTypeNameTest, NamesAndGaps)
{
    struct Case {
        int type;
        const char* name;
    };
    // Gaps inside the range (16, 109, 127), 200 and -1 all give the fallback name. Type 29 keeps
    // its "PktType_" prefix as written.
    const Case cases[] = {
        {0, "ClientServerQueryPacket"}, {9, "HeartbeatResponsePacket"}, {14, "LinkMTUTestPacket"},
        {15, "FragmentPacket"},        {16, "Unknown Packet Type"},    {29, "PktType_PartyRequestResponsePacket"},
        {108, "InvitePartyConfigCmdPacket"}, {109, "Unknown Packet Type"}, {110, "AllowPartyConfigCmdPacket"},
        {126, "SetTeamConfigCmdPacket"}, {127, "Unknown Packet Type"}, {200, "Unknown Packet Type"},
        {-1, "Unknown Packet Type"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetPacketTypeAsText(static_cast<PACKET_TYPE>(c.type)), c.name) << c.type;
    int named = 0;
    for (int type = 0; type < PACKET_TYPE_LIMIT; ++type)
        named += std::string(GetPacketTypeAsText(static_cast<PACKET_TYPE>(type))) != "Unknown Packet Type";
    // 125 of the types below PACKET_TYPE_LIMIT have names of their own.
    EXPECT_EQ(named, 125);
}

} // namespace
} // namespace GAME
