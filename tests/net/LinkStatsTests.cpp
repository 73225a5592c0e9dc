/*
 * Tests of NetworkRateCounter and NetworkLinkStats. The counter is fed packet times directly. Each
 * link test gets a fresh fixture whose FakeOs clock is moved between calls, and reads results from
 * the per-type records or from the CSV text that DumpStatsToString appends to a string.
 */
#include "core/system/TimeSystem.h"
#include "net/link/NetworkLinkStats.h"
#include "net/link/NetworkRateCounter.h"
#include "net/packets/ChatPacket.h"
#include "net/packets/control/HeartbeatPacket.h"

#include "support/FakeOs.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

TEST(NetworkRateCounterTest, ReportsTheBestBurst)
{
    // A five-packet window: GetRate stays 0 until five times have been seen. The fifth packet, 40
    // ms after the first, gives 5 x 1000 / 40 = 125 per second.
    NetworkRateCounter counter(5);
    for (unsigned long time : {0ul, 10ul, 20ul, 30ul})
        counter.ProcessPacket(time);
    EXPECT_EQ(counter.GetRate(), 0u);
    counter.ProcessPacket(40);
    EXPECT_EQ(counter.GetRate(), 125u); // 5 x 1000 / 40
    // These windows each span a second or more, giving a rate near 1, so the best burst of 125 is
    // kept.
    for (unsigned long time : {1000ul, 2000ul, 3000ul, 4000ul, 5000ul})
        counter.ProcessPacket(time);
    EXPECT_EQ(counter.GetRate(), 125u); // a slower burst never lowers it
}

class NetworkLinkStatsTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    // Declared before stats, so it is constructed first and destroyed last.
    TestSupport::FakeOs os;
    NetworkLinkStats stats;
};

TEST_F(NetworkLinkStatsTest, PerTypeSizesAndAverages)
{
    stats.ProcessReceive(PACKET_CHAT, 100);
    os.AdvanceMilliseconds(500);
    stats.ProcessReceive(PACKET_CHAT, 300);
    const NetworkLinkStats::TypeRecord& record = stats.GetReceivedTypes().at(PACKET_CHAT);
    EXPECT_EQ(record.name, "ChatPacket");
    EXPECT_EQ(record.count, 2u);
    EXPECT_EQ(record.minimumSize, 100u);
    // (100 + 300) / 2 = 200, with 100 and 300 kept as the extremes.
    EXPECT_EQ(record.averageSize, 200u);
    EXPECT_EQ(record.maximumSize, 300u);
    std::string csv;
    stats.DumpStatsToString("L", csv, false);
    EXPECT_NE(csv.find("Avg. pkt rate,4,\n"), std::string::npos); // 2 packets in 500 ms
}

TEST_F(NetworkLinkStatsTest, AnEmptyLinkReportsZeros)
{
    std::string csv;
    // With nothing recorded every figure is 0 and each Packet Type table has only its header row.
    // The transmit half has no Duplicate packets row.
    stats.DumpStatsToString("Empty", csv, true);
    EXPECT_EQ(csv, "ReceiveStats,Empty,\n\nPing,0,\nPacket Count,0,\nByte Count,0,\nAvg. pkt size,0,\nAvg. pkt rate,0,\n"
                   "Max rate (5 pkt burst),0,\nMax rate (10 pkt burst),0,\nMax rate (50 pkt burst),0,\n"
                   "Max rate (100 pkt burst),0,\nRetransmit requests,0,\nDuplicate packets,0,\n\n"
                   "Packet Type,Count,Size(min),Size(avg),Size(max)\n\n"
                   "Transmit Stats,Empty,\n\nPing,0,\nPacket Count,0,\nByte Count,0,\nAvg. pkt size,0,\nAvg. pkt rate,0,\n"
                   "Max rate (5 pkt burst),0,\nMax rate (10 pkt burst),0,\nMax rate (50 pkt burst),0,\n"
                   "Max rate (100 pkt burst),0,\nRetransmit requests,0,\n\n"
                   "Packet Type,Count,Size(min),Size(avg),Size(max)\n\n");
}

TEST_F(NetworkLinkStatsTest, ReportRowsCarryBothSides)
{
    HeartbeatPacket heartbeat;
    heartbeat.PrepareOutBuffer();
    stats.ProcessTransmit(heartbeat);
    ChatPacket chat;
    chat.message.assign(10, u'x');
    chat.PrepareOutBuffer();
    stats.ProcessReceive(chat);
    stats.LogPing(42);
    // Requests and duplicates appear in the receive half; LogRetransmit's 5 appears as the
    // transmit half's Retransmit requests row.
    stats.LogRetransmitRequest(3);
    stats.LogDuplicatePacketReceived(2);
    stats.LogRetransmit(5);
    std::string csv;
    stats.DumpStatsToString("Server Connection", csv, false);
    EXPECT_NE(csv.find("ReceiveStats,Server Connection,\n\nPing,42,\nPacket Count,1,\nByte Count,53,\n"), std::string::npos);
    EXPECT_NE(csv.find("Retransmit requests,3,\nDuplicate packets,2,\n\nPacket Type,Count,Size(min),Size(avg),Size(max)\n"
                       "ChatPacket,1,53,53,53,\n\n"),
              std::string::npos);
    // The heartbeat is the only transmitted type, 24 bytes long, so its minimum, average and
    // maximum agree.
    EXPECT_NE(csv.find("Retransmit requests,5,\n\nPacket Type,Count,Size(min),Size(avg),Size(max)\nHeartbeatPacket,1,24,24,24,\n\n"),
              std::string::npos);
}

TEST_F(NetworkLinkStatsTest, AverageSizeStaysRightOverManyPackets)
{
    // average x count passes 2^32 after some 72,000 packets of this size.
    for (int i = 0; i < 100000; ++i)
        stats.ProcessReceive(PACKET_CHAT, 60000);
    // 100000 x 60000 = 6,000,000,000 exceeds 2^32, yet the average must still come out exact.
    EXPECT_EQ(stats.GetReceivedTypes().at(PACKET_CHAT).averageSize, 60000u);
}

} // namespace
} // namespace GAME
