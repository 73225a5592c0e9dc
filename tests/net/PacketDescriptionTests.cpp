/*
 * Checks how packets describe themselves as text and how socket errors get names and messages. A
 * description opens with the header block. In offset mode it is preceded by a count and then that
 * many comma-separated numbers. These come five per line, newest line first: the line's length,
 * the end and start byte it covers, a fourth value and the column where its value begins. A line
 * that covers no bytes has -1 in the last four. NetPacketDescriber builds lines through typed
 * Describe overloads, indenting four spaces per depth. It can merge another packet's description,
 * shifting that packet's offsets past its own. The error tests map errno values onto Windows
 * socket numbers and those numbers onto names.
 */
#include "net/NetworkErrors.h"
#include "net/packets/NetPacketDescriber.h"
#include "net/packets/control/ClientReadyPacket.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/packets/control/HeartbeatResponsePacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/ServerAnnouncePacket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <vector>

namespace GAME {
namespace {

// Lines end in CRLF and the header fields sit at depth 1. Auth0 shows -1 because an unsigned value
// with the top bit set prints as signed.
const char* const kHeaderBlock = "PacketHeader:\r\n"
                                 "    PacketSize: 20\r\n"
                                 "    PacketType: ClientReadyPacket\r\n"
                                 "    HostID: 3\r\n"
                                 "    Sequence Number: 7\r\n"
                                 "    IsOutOfBand: false\r\n"
                                 "Auth0: -1\r\n"
                                 "Auth1: 0\r\n"
                                 "\r\n";

// The numbers in front of the lines of an offset-mode description.
std::vector<long long> OffsetNumbers(const std::string& description)
{
    // Reads the leading count, then exactly that many numbers. The text of the lines after them is
    // left unread.
    std::vector<long long> numbers;
    std::istringstream in(description);
    std::string field;
    std::getline(in, field, ',');
    const long long count = std::stoll(field);
    for (long long i = 0; i < count; ++i) {
        std::getline(in, field, ',');
        numbers.push_back(std::stoll(field));
    }
    return numbers;
}

TEST(NetPacketDescriberTest, HeaderOnlyPacketDescribesAsTheHeaderBlock)
{
    ClientReadyPacket packet;
    packet.SetHostID(3);
    packet.GetHeader().SetSequenceNumber(7);
    packet.GetHeader().SetAuth(0xFFFFFFFF, 0);
    packet.PrepareOutBuffer();
    // Without offsets the count is 0, so the prefix is just "0,".
    EXPECT_EQ(packet.GetPacketDescription(false), std::string("0,") + kHeaderBlock);
}

TEST(NetPacketDescriberTest, OffsetModeCountsTheHeaderBlockAsTwentyFiveBytes)
{
    HeartbeatPacket packet;
    packet.timestamp = 5000;
    packet.PrepareOutBuffer();
    // The heartbeat's description has ten lines of five numbers each, giving 50. The timestamp's
    // value starts at column 11 because "TimeStamp: " is 11 characters. Its line is 17 characters
    // long: 11, plus 4 digits, plus CRLF.
    const std::string description = packet.GetPacketDescription(true);
    const std::vector<long long> numbers = OffsetNumbers(description);
    ASSERT_EQ(numbers.size(), 50u); // 9 header entries and the timestamp
    // Newest first: "TimeStamp: 5000\r\n" from byte 25 to 29, value at column 11.
    EXPECT_EQ((std::vector<long long>(numbers.begin(), numbers.begin() + 5)), (std::vector<long long>{17, 29, 25, 17, 11}));
    // Then the empty line that closes the header block.
    EXPECT_EQ((std::vector<long long>(numbers.begin() + 5, numbers.begin() + 10)), (std::vector<long long>{2, -1, -1, -1, -1}));
    // The oldest group is the heading, the next the packet size at depth 1 (bytes 0 to 4).
    EXPECT_EQ((std::vector<long long>(numbers.end() - 5, numbers.end())), (std::vector<long long>{15, -1, -1, -1, -1}));
    // "    PacketSize: 20" plus CRLF is 20 characters, and its value starts at column 16. It
    // covers the first two bytes of the header.
    EXPECT_EQ((std::vector<long long>(numbers.end() - 10, numbers.end() - 5)), (std::vector<long long>{20, 4, 0, 20, 16}));
    EXPECT_NE(description.find("\r\n\r\nTimeStamp: 5000\r\n"), std::string::npos);
}

TEST(NetPacketDescriberTest, EntriesFormatTheirValues)
{
    struct Case {
        const char* name;
        std::function<void(NetPacketDescriber&)> add;
        const char* line;
    };
    // Each case adds one entry and gives the exact line expected. Integers print in decimal, and
    // an unsigned value with the top bit set reads as signed 32-bit. A char prints as its number.
    // A float prints with six significant digits and no trailing zeros. An in_addr prints dotted,
    // and a packet type prints as its name. Wide text is narrowed to a single-byte code page, with
    // unmappable characters as '?'. Control characters in narrow text also become '?'.
    const Case cases[] = {
        {"depth 2", [](NetPacketDescriber& d) { d.Describe("X: ", 5, 2); }, "        X: 5\r\n"},
        {"unsigned above 2^31", [](NetPacketDescriber& d) { d.Describe("U: ", 0x80000000u, 0); }, "U: -2147483648\r\n"},
        {"char", [](NetPacketDescriber& d) { d.Describe("C: ", 'A', 0); }, "C: 65\r\n"},
        {"float", [](NetPacketDescriber& d) { d.Describe("F: ", 1.0f / 3.0f, 0); }, "F: 0.333333\r\n"},
        {"whole float", [](NetPacketDescriber& d) { d.Describe("F: ", 2.0f, 0); }, "F: 2\r\n"},
        {"address", [](NetPacketDescriber& d) { d.Describe("A: ", in_addr{htonl(0x0A000102)}, 0); }, "A: 10.0.1.2\r\n"},
        {"type", [](NetPacketDescriber& d) { d.Describe("T: ", PACKET_FRAGMENT, 0); }, "T: FragmentPacket\r\n"},
        {"wide text in the code page", [](NetPacketDescriber& d) { d.Describe("W: ", std::u16string(u"\u20ACa\u4E00"), 0); },
         "W: \x80" "a?\r\n"},
        {"control characters of peer text", [](NetPacketDescriber& d) { d.Describe("S: ", std::string("a\r\nb"), 0); },
         "S: a??b\r\n"},
    };
    for (const Case& c : cases) {
        ClientReadyPacket packet;
        NetPacketDescriber describer(&packet, false);
        c.add(describer);
        const std::string text = describer.GetDescription();
        // Only the tail is compared, because every description begins with the packet's header
        // block.
        EXPECT_EQ(text.substr(text.size() - std::string(c.line).size()), c.line) << c.name;
    }
}

TEST(NetPacketDescriberTest, LinkPacketsDescribeTheirFields)
{
    HeartbeatResponsePacket response;
    response.remoteTimestamp = 100;
    response.localTimestamp = 150;
    response.ackSequenceNumber = 7;
    const std::string text = response.GetPacketDescription(true);
    // The ping line is worked out from the two timestamps, 150 - 100 = 50, and is not read from
    // the packet.
    EXPECT_NE(text.find("Remote Timestamp: 100\r\nLocal Timestamp: 150\r\nPing (calculated, not part of packet): 50\r\n"
                        "Ack Sequence Number: 7\r\n"),
              std::string::npos);
    // The ping occupies no bytes: the acknowledgement follows the local timestamp directly.
    const std::vector<long long> numbers = OffsetNumbers(text);
    // Groups are newest first, so indices 1 and 2 belong to the acknowledgement line. Indices 6
    // and 7 belong to the ping line before it. The remote timestamp spans 25 to 29 and the local
    // one 29 to 33, so the acknowledgement spans 33 to 37.
    EXPECT_EQ(numbers[1], 37); // ack: end
    EXPECT_EQ(numbers[2], 33); // ack: start
    EXPECT_EQ(numbers[6], 33); // ping: end
    EXPECT_EQ(numbers[7], 33); // ping: start

    LinkMTUTestPacket test;
    test.payload = {0xC8};
    // A byte vector prints a heading, then one line per byte with an empty label. Each byte is
    // signed, so 0xC8 prints as -56.
    EXPECT_NE(test.GetPacketDescription(false).find("Payload: \r\n: -56\r\n"), std::string::npos);

    ServerAnnouncePacket announce;
    announce.gameName = u"G";
    announce.numPlayers = 2;
    EXPECT_NE(announce.GetPacketDescription(false).find("Game Info: \r\n    Game Name: G\r\n    Level Name: "),
              std::string::npos);
    // The announce packet's game values print as a nested block at depth 1 under "Game Info".
    EXPECT_NE(announce.GetPacketDescription(false).find("    Number of Players: 2\r\n"), std::string::npos);
}

TEST(NetPacketDescriberTest, MergedDescriptionShiftsTheInnerOffsets)
{
    HeartbeatPacket outer;
    outer.timestamp = 1;
    HeartbeatPacket inner;
    inner.timestamp = 2;
    // Offset mode is on for the outer describer and is requested again for the merged inner
    // packet.
    NetPacketDescriber describer(&outer, true);
    describer.Describe("TimeStamp: ", outer.timestamp, 0);
    describer.Describe(&inner, true);
    const std::string text = describer.GetDescription();
    const std::vector<long long> numbers = OffsetNumbers(text);
    // Twenty lines in all, ten from each packet.
    ASSERT_EQ(numbers.size(), 100u);
    // The inner groups come first; its timestamp now lies after the outer 29 bytes.
    EXPECT_EQ((std::vector<long long>(numbers.begin(), numbers.begin() + 3)), (std::vector<long long>{14, 58, 54}));
    // Group 8 is the inner packet's size line, since its heading is the last group. Its end moves
    // from 4 to 33.
    EXPECT_EQ(numbers[8 * 5 + 1], 33); // the inner packet size ends at 29 + 4
    // Lines: the outer ones first, then the inner ones.
    EXPECT_LT(text.find("TimeStamp: 1"), text.find("TimeStamp: 2"));
}

TEST(NetworkErrorsTest, WinsockNamesAndMessages)
{
    EXPECT_STREQ(GetErrorAsText(10035), "WSAEWOULDBLOCK");
    EXPECT_STREQ(GetErrorAsText(11004), "WSANO_DATA");
    // Error 0 and numbers between named ones, such as 10059, share the fallback name.
    EXPECT_STREQ(GetErrorAsText(0), "UNKNOWN ERROR");
    EXPECT_STREQ(GetErrorAsText(10059), "UNKNOWN ERROR");
    const std::string reset = FormatNetworkErrorMessage(10054);
    EXPECT_EQ(reset.rfind("WSAECONNRESET: ", 0), 0u);
    EXPECT_GT(reset.size(), std::string("WSAECONNRESET: ").size());
    // The message is the name, ": ", then the system text. For an unnamed number the text is
    // empty, leaving only the fallback and the separator.
    EXPECT_EQ(FormatNetworkErrorMessage(12345), "UNKNOWN ERROR: ");
}

TEST(NetworkErrorsTest, SystemErrorsMapOntoWinsockNumbers)
{
    // Each errno value is paired with the Windows socket number it must become. ENOENT lands on
    // 10107, outside the run of connection errors.
    const std::pair<int, int> cases[] = {
        {EAGAIN, 10035}, {EINPROGRESS, 10036}, {ENOBUFS, 10055}, {ECONNREFUSED, 10061}, {ENETUNREACH, 10051},
        {EBADF, 10038},  {EMSGSIZE, 10040},    {ENOENT, 10107},
    };
    for (const auto& [systemError, code] : cases)
        EXPECT_EQ(NetworkErrorFromErrno(systemError), code) << systemError;
}

} // namespace
} // namespace GAME
