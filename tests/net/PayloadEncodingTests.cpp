// The payload encodings that need the engine: database strings and file names as indexes of the
// database archive's string table, and region-relative points and frames as region indexes of
// the world; with their descriptions.
#include "NetTestBytes.h"

#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/IntVec3.h"
#include "core/math/Plane.h"
#include "data/database/DatabaseArchive.h"
#include "graphics/GraphicsEngineSettings.h"
#include "net/encoding/NetworkStringIndex.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Region.h"
#include "world/regions/RegionId.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace GAME {
namespace {

using TestSupport::Hex;
using TestSupport::ToHex;

// A game packet carrying every encoding of this file.
class PlacePacket : public NetPacket {
public:
    // Each test builds this packet directly, so type 100 needs no packet creator.
    PlacePacket() : NetPacket(static_cast<PACKET_TYPE>(100)) {}

    // Fields follow the 20-byte header in this order: record index (4 bytes), mesh index (4),
    // velocity (12), point (12 of position plus a 2-byte region index) and frame (50), 84 bytes in
    // all. The tests read fields at these fixed offsets, so reordering the Add calls breaks them.
    unsigned int PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(this);
        out.Add(record);
        out.AddFileName(mesh);
        out.Add(velocity);
        out.Add(point);
        out.Add(frame);
        return out.Done();
    }

    // Fields are removed in the order they were added. The Remove calls are not checked one by
    // one; the result is IsValid after all five, which turns false for a region index the world
    // lacks.
    bool CopyInbound(const unsigned char* data, unsigned int size) override
    {
        NetPacketInBuffer in(&GetHeader(), data, size);
        in.Remove(record);
        in.Remove(mesh);
        in.Remove(velocity);
        in.Remove(point);
        in.Remove(frame);
        return in.IsValid();
    }

    // Record and mesh are not described, so the description, and its offset mode, start at the
    // velocity.
    std::string GetPacketDescription(bool offsetMode) override
    {
        NetPacketDescriber describer(this, offsetMode);
        describer.Describe("Velocity: ", velocity, 0);
        describer.Describe("Point: ", point, 0);
        describer.Describe("Frame: ", frame, 0);
        return describer.GetDescription();
    }

    std::string record;
    std::string mesh;
    Vec3 velocity;
    WorldVec3 point;
    WorldCoords frame;
};

// Skips the 20-byte packet header, so byte 0 of the result is the first byte of the record index.
std::vector<unsigned char> Payload(NetPacket& packet)
{
    const unsigned int size = packet.PrepareOutBuffer();
    return std::vector<unsigned char>(packet.GetOutBuffer() + 20, packet.GetOutBuffer() + size);
}

// An engine whose world has two regions.
class WorldEngine : public TestSupport::TestEngine {
protected:
    // Regions take indexes in the order they are added, so "first" is 0 and "second" travels as
    // index 1.
    std::unique_ptr<World> CreateWorld() override
    {
        auto world = std::make_unique<World>();
        world->AddRegion("first", IntVec3(), ABBox(), RegionId());
        world->AddRegion("second", IntVec3(100, 0, 0), ABBox(), RegionId());
        return world;
    }
};

class PayloadEncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GraphicsEngineSettings settings;
        settings.width = 64;
        settings.height = 64;
        engine->Initialize(nullptr, settings, true, false, nullptr);
        DatabaseArchive* archive = engine->GetDatabaseArchive();
        ASSERT_NE(archive, nullptr);
        // AddString returns the index the string travels as. The wire values below are compared
        // with these two, so both must be added before any packet is built.
        swordIndex = archive->AddString("records\\items\\sword.dbr");
        nameIndex = archive->AddString("Sword Of Doom");
        World* world = engine->GetWorld();
        ASSERT_NE(world, nullptr);
        // Indexes 0 and 1 follow the order in which WorldEngine added the regions.
        first = world->GetRegion(0);
        second = world->GetRegion(1);
    }

    // Held by pointer so that one test can destroy the engine midway and check what happens
    // without it.
    std::unique_ptr<WorldEngine> engine = std::make_unique<WorldEngine>();
    Region* first = nullptr;
    Region* second = nullptr;
    std::uint32_t swordIndex = 0;
    std::uint32_t nameIndex = 0;
};

TEST_F(PayloadEncodingTest, DatabaseStringsAndFileNamesTravelAsIndexes)
{
    struct Case {
        const char* text;
        bool asFileName;
        std::uint32_t expected;
    };
    // Built in the body, after SetUp has filled nameIndex and swordIndex. A database string must
    // match exactly, while a file name is matched regardless of case and slash direction, so
    // "Records/Items/Sword.dbr" finds swordIndex only as a file name. A string absent from the
    // table travels as kNoNetworkIndex.
    const Case cases[] = {
        {"Sword Of Doom", false, nameIndex},
        {"sword of doom", false, kNoNetworkIndex}, // a database string is taken as it stands
        {"records\\items\\sword.dbr", false, swordIndex},
        {"Records/Items/Sword.dbr", false, kNoNetworkIndex},
        {"Records/Items/Sword.dbr", true, swordIndex},
        {"records/items/shield.dbr", true, kNoNetworkIndex},
    };
    for (const Case& c : cases) {
        PlacePacket packet;
        (c.asFileName ? packet.mesh : packet.record) = c.text;
        const std::vector<unsigned char> payload = Payload(packet);
        // The record index fills payload bytes 0 to 3 and the mesh index bytes 4 to 7.
        const std::size_t at = c.asFileName ? 4 : 0;
        EXPECT_EQ(LoadLittleEndian32(&payload[at]), c.expected) << c.text;
        if (c.asFileName) {
            // The free function must give the same index that AddFileName wrote.
            EXPECT_EQ(StringToNetworkIndex(c.text), c.expected) << c.text;
        }
    }
    EXPECT_EQ(NetworkIndexToString(swordIndex), "records\\items\\sword.dbr");
    // An index past the table maps back to an empty string, as the no-index value does.
    EXPECT_EQ(NetworkIndexToString(0x7FFFFFFF), "");
    EXPECT_EQ(NetworkIndexToString(kNoNetworkIndex), "");
}

TEST_F(PayloadEncodingTest, PointsAndFramesTravelWithTheirRegionIndex)
{
    // A separate World, so the stranger's region has no index in the engine's world.
    World elsewhere;
    Region* stranger = elsewhere.GetRegion(elsewhere.AddRegion("not in the world", IntVec3(), ABBox(), RegionId()));
    struct Case {
        const char* name;
        WorldVec3 point;
        const char* wire; // position and region index
    };
    // Floats travel little-endian, so 1.0f reads 0000803F. A point with no region travels as zero
    // position with index FFFF, losing its position. A point in a foreign region keeps its
    // position but still gets FFFF.
    const Case cases[] = {
        {"in the second region", WorldVec3(second, Vec3(1.0f, 2.0f, -0.5f)),
         "0000803F 00000040 000000BF 0100"},
        {"without a region", WorldVec3(nullptr, Vec3(1.0f, 2.0f, 3.0f)), "00000000 00000000 00000000 FFFF"},
        {"in a region the world lacks", WorldVec3(stranger, Vec3(1.0f, 0.0f, 0.0f)),
         "0000803F 00000000 00000000 FFFF"},
    };
    for (const Case& c : cases) {
        PlacePacket packet;
        packet.point = c.point;
        const std::vector<unsigned char> payload = Payload(packet);
        // Two 4-byte indexes, the 12-byte velocity, the 14-byte point and the 50-byte frame; the
        // point starts at payload byte 20.
        ASSERT_EQ(payload.size(), 4 + 4 + 12 + 14 + 50u) << c.name;
        EXPECT_EQ(ToHex(std::vector<unsigned char>(payload.begin() + 20, payload.begin() + 34)), ToHex(Hex(c.wire)))
            << c.name;
    }

    PlacePacket sent;
    sent.record = "Sword Of Doom";
    sent.mesh = "records/items/SWORD.dbr";
    sent.velocity = Vec3(0.25f, -1.0f, 8.0f);
    sent.point = WorldVec3(first, Vec3(5.0f, 6.0f, 7.0f));
    // The axes differ from the identity and the frame's region differs from the point's, so the
    // round trip must carry each region index and each vector on its own.
    sent.frame = WorldCoords(second, Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(9, 8, 7)));
    const unsigned int size = sent.PrepareOutBuffer();
    PlacePacket received;
    // CopyInbound is given the whole datagram, header included.
    ASSERT_TRUE(received.CopyInbound(sent.GetOutBuffer(), size));
    EXPECT_EQ(received.record, "Sword Of Doom");
    // The mesh comes back in the table's stored spelling, not as it was sent.
    EXPECT_EQ(received.mesh, "records\\items\\sword.dbr");
    EXPECT_EQ(received.velocity, sent.velocity);
    EXPECT_EQ(received.point.GetRegion(), first);
    EXPECT_EQ(received.point.GetRegionPosition(), Vec3(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(received.frame.GetRegion(), second);
    EXPECT_EQ(received.frame.GetRegionCoords().origin, Vec3(9, 8, 7));
    EXPECT_EQ(received.frame.GetRegionCoords().xAxis, Vec3(0, 1, 0));
    EXPECT_EQ(received.frame.GetRegionCoords().yAxis, Vec3(-1, 0, 0));
}

TEST_F(PayloadEncodingTest, ReceivedRegionIndexesAreCheckedAgainstTheWorld)
{
    PlacePacket sent;
    sent.point = WorldVec3(second, Vec3(1.0f, 1.0f, 1.0f));
    const unsigned int size = sent.PrepareOutBuffer();
    std::vector<unsigned char> datagram(sent.GetOutBuffer(), sent.GetOutBuffer() + size);
    // The point's region index follows the 20-byte header, two 4-byte string indexes, the 12-byte
    // velocity and the point's 12-byte position. It is written low byte first below.
    const std::size_t indexAt = 20 + 4 + 4 + 12 + 12;
    struct Case {
        std::uint16_t index;
        bool parses;
        Region* region; // the point's region afterwards; the point starts in the first region
    };
    // Only 0xFFFF means no region. Any other value must name one of the world's two regions, or
    // the whole packet fails to parse.
    const Case cases[] = {
        {1, true, second},
        {0xFFFF, true, first}, // no region: left as it was
        {2, false, nullptr},           // beyond the world's regions
        {0x8000, false, nullptr},      // negative as a signed 16-bit number
    };
    for (const Case& c : cases) {
        datagram[indexAt] = static_cast<unsigned char>(c.index & 0xFF);
        datagram[indexAt + 1] = static_cast<unsigned char>(c.index >> 8);
        PlacePacket received;
        received.point = WorldVec3(first, Vec3());
        // The region is checked only when parsing succeeds.
        EXPECT_EQ(received.CopyInbound(datagram.data(), size), c.parses) << c.index;
        if (c.parses) {
            EXPECT_EQ(received.point.GetRegion(), c.region) << c.index;
        }
    }
}

TEST_F(PayloadEncodingTest, WithoutAnEngineStringsAreUnknownAndPointsStayAsTheyWere)
{
    PlacePacket sent;
    sent.record = "Sword Of Doom";
    sent.point = WorldVec3(second, Vec3(1.0f, 1.0f, 1.0f));
    const unsigned int size = sent.PrepareOutBuffer();
    std::vector<unsigned char> datagram(sent.GetOutBuffer(), sent.GetOutBuffer() + size);
    // Destroying the engine here makes the datagram, built while the archive and world existed,
    // get parsed without them.
    engine.reset();

    PlacePacket received;
    received.record = "old";
    received.point = WorldVec3(nullptr, Vec3(4.0f, 4.0f, 4.0f));
    // Parsing still succeeds. An index that cannot be looked up gives an empty record, replacing
    // "old", and a region index that cannot be resolved leaves the point untouched.
    ASSERT_TRUE(received.CopyInbound(datagram.data(), size));
    EXPECT_EQ(received.record, "");
    EXPECT_EQ(received.point.GetRegionPosition(), Vec3(4.0f, 4.0f, 4.0f));
    PlacePacket unknown;
    unknown.record = "Sword Of Doom";
    // With no archive, even a string that was in the table encodes as kNoNetworkIndex.
    EXPECT_EQ(LoadLittleEndian32(Payload(unknown).data()), kNoNetworkIndex);
    // The two messages differ: the point's ends with a period and the frame's does not. Each is
    // matched exactly.
    EXPECT_NE(unknown.GetPacketDescription(false).find("Point: WorldVec3 class cannot be deserialized.\r\n"),
              std::string::npos);
    EXPECT_NE(unknown.GetPacketDescription(false).find("Frame: WorldCoords class cannot be deserialized\r\n"),
              std::string::npos);
}

TEST_F(PayloadEncodingTest, DescriptionsOfVectorsPointsAndFrames)
{
    PlacePacket packet;
    // The large component must print as 1.23457e+06, six significant digits in exponent form.
    packet.velocity = Vec3(0.25f, -1.0f, 1234567.0f);
    packet.point = WorldVec3(second, Vec3(1.0f, 2.0f, 3.0f));
    // A frame with no region prints "Invalid Region" after its origin, while the point in the
    // second region prints "Region 1".
    packet.frame = WorldCoords(nullptr, Coords());
    const std::string text = packet.GetPacketDescription(false);
    const std::size_t body = text.find("Velocity: ");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body), "Velocity: 0.25, -1, 1.23457e+06\r\n"
                                 "Point: 1, 2, 3 Region 1\r\n"
                                 "Frame: \r\n"
                                 "    Origin: 0, 0, 0 Invalid Region\r\n"
                                 "    xAxis: 1, 0, 0\r\n"
                                 "    yAxis: 0, 1, 0\r\n"
                                 "    zAxis: 0, 0, 1\r\n");

    // In offset mode a point counts 16 bytes and a vector 12, from offset 25 on.
    const std::string offsets = packet.GetPacketDescription(true);
    // Offsets are searched as ",end,start," pairs. A point spans 16 bytes here even though it
    // takes 14 on the wire.
    EXPECT_NE(offsets.find(",37,25,"), std::string::npos);  // Velocity: 25 to 37
    EXPECT_NE(offsets.find(",53,37,"), std::string::npos);  // Point: 37 to 53
    EXPECT_NE(offsets.find(",69,53,"), std::string::npos);  // Origin: 53 to 69
    // After the origin, the three axes take 12 bytes each: 69 to 81, 81 to 93 and 93 to 105.
    EXPECT_NE(offsets.find(",105,93,"), std::string::npos); // zAxis: 93 to 105

    NetPacketDescriber describer(&packet, false);
    // The last argument is the indent level, four spaces per level. Lines nested under Coords go
    // one level deeper, so under level 1 they get eight spaces. A bare Coords prints no region
    // text, and a plane prints in parentheses without spaces.
    describer.Describe("Plane: ", Plane(Vec3(0.0f, 1.0f, 0.0f), -2.5f), 0);
    describer.Describe("Coords: ", Coords(), 1);
    const std::string described = describer.GetDescription();
    EXPECT_NE(described.find("Plane: (0,1,0,-2.5)\r\n    Coords: \r\n        Origin: 0, 0, 0\r\n"
                             "        xAxis: 1, 0, 0\r\n"),
              std::string::npos);
}

} // namespace
} // namespace GAME
