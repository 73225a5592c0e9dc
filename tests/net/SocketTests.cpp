#include "NetTestBytes.h"

#include "core/system/TimeSystem.h"
#include "net/link/NetworkQueue.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/sockets/UdpSocket.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace GAME {
namespace {

using TestSupport::Hex;

class UdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeTimeSystem();
        ASSERT_TRUE(receiver.Bind(0, htonl(INADDR_LOOPBACK)));
        sockaddr_in address{};
        ASSERT_TRUE(Socket::BuildAddress(address, "127.0.0.1", receiver.GetLocalPort()));
        sender.SetRemoteAddress(address);
        engine.ClearMessages();
    }

    void SendBytes(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ(sender.Send(bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : engine.Messages())
            texts.push_back(message.text);
        return texts;
    }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
    UdpSocket receiver;
    UdpSocket sender;
};

TEST_F(UdpSocketTest, NothingWaitingGivesNoPacketAndNoLog)
{
    EXPECT_EQ(receiver.GetPacket(), nullptr);
    EXPECT_TRUE(engine.Messages().empty());
    EXPECT_EQ(receiver.GetErrorCount(), 0);
}

TEST_F(UdpSocketTest, DatagramsThatAreNoPacketsAreLoggedAndDropped)
{
    SendBytes(Hex("14 00 06 00 00000000 00000000 00000000 000000")); // 19 bytes
    EXPECT_EQ(receiver.GetPacket(), nullptr);
    os.AdvanceMilliseconds(1000);
    SendBytes(Hex("14 00 10 00 00000000 00000000 00000000 00000000")); // type 16
    EXPECT_EQ(receiver.GetPacket(), nullptr);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Invalid Packet Received.", "Invalid Packet Received"}));
}

TEST_F(UdpSocketTest, InvalidDatagramLinesAreRateLimited)
{
    for (int i = 0; i < 50; ++i)
        SendBytes(Hex("01 02 03"));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(receiver.GetPacket(), nullptr);
    EXPECT_EQ(engine.Messages().size(), 1u);
}

TEST_F(UdpSocketTest, DatagramsThatAreNoPacketsDoNotEndTheReading)
{
    const unsigned char nothing = 0;
    ASSERT_EQ(sender.Send(&nothing, 0, 0), 0);
    SendBytes(Hex("01 02 03"));
    HeartbeatPacket heartbeat;
    heartbeat.timestamp = 77;
    const unsigned int size = heartbeat.PrepareOutBuffer();
    SendBytes(std::vector<unsigned char>(heartbeat.GetOutBuffer(), heartbeat.GetOutBuffer() + size));
    std::unique_ptr<NetPacket> packet = receiver.GetPacket();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetPacketType(), PACKET_HEARTBEAT);
    EXPECT_EQ(receiver.GetSkippedDatagramCount(), 2u);
    EXPECT_EQ(receiver.GetPacket(), nullptr);
}

TEST_F(UdpSocketTest, PacketKeepsTheWholeDatagramAndItsSender)
{
    sender.Bind(0, htonl(INADDR_LOOPBACK));
    SendBytes(Hex("18 00 08 02 05000000 00000000 00000000 00000000 | 88130000 | AB CD"));
    std::unique_ptr<NetPacket> packet = receiver.GetPacket();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetPacketType(), PACKET_HEARTBEAT);
    EXPECT_EQ(static_cast<HeartbeatPacket&>(*packet).timestamp, 5000u);
    EXPECT_EQ(packet->GetHeader().GetHostID(), 2);
    EXPECT_EQ(packet->GetReceiveBufferSize(), 26u);
    EXPECT_EQ(packet->GetHeader().GetSenderAddress(), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(packet->GetHeader().GetSenderPort()), sender.GetLocalPort());
}

TEST_F(UdpSocketTest, SendFailuresAreRecordedAsWinsockNumbers)
{
    UdpSocket closed;
    closed.Disconnect();
    const unsigned char byte = 0;
    EXPECT_EQ(closed.Send(&byte, 1, 0), -1);
    std::vector<int> errors;
    closed.GetErrors(errors);
    EXPECT_EQ(errors, std::vector<int>{10038});
    EXPECT_EQ(closed.GetErrorCount(), 1);
    closed.ClearErrors();
    EXPECT_EQ(closed.GetErrorCount(), 0);
    sockaddr_in from{};
    std::size_t length = 1;
    EXPECT_EQ(closed.ReceiveDatagram(from, length), UdpSocket::ReadResult::NothingWaiting);
    EXPECT_EQ(length, 0u);
}

TEST(SocketTest, BuildAddressTakesDottedTextWithoutLookUp)
{
    sockaddr_in address{};
    ASSERT_TRUE(Socket::BuildAddress(address, "10.1.2.3", 42800));
    EXPECT_EQ(address.sin_addr.s_addr, htonl(0x0A010203));
    EXPECT_EQ(ntohs(address.sin_port), 42800);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_FALSE(Socket::BuildAddress(address, "no such host.invalid", 1));
}

TEST(SocketTest, AdoptsOnlyUdpHandles)
{
    TestSupport::TestEngine engine;
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    UdpSocket refused(tcp);
    EXPECT_EQ(refused.SafeGetSocketHandle(), Socket::kInvalidHandle);
    EXPECT_TRUE(engine.Logged("Attempt to create UdpSocket with an invalid socket handle."));
    close(tcp);
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    UdpSocket adopted(udp);
    EXPECT_EQ(adopted.SafeGetSocketHandle(), udp);
    EXPECT_TRUE(adopted.IsOpen());
}

TEST(NetworkQueueTest, RecordWrapsAroundTheEnd)
{
    NetworkQueue queue(1000);
    std::vector<unsigned char> filler(997, 1);
    ASSERT_TRUE(queue.Insert(filler.data(), 997));
    ASSERT_TRUE(queue.Remove(filler.data(), 997)); // write position now 3 bytes before the end
    const unsigned char record[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(queue.Insert(record, 10));
    EXPECT_EQ(queue.GetDataSize(), 10);
    EXPECT_EQ(queue.PeekHead(), 0);
    unsigned char head[3] = {};
    unsigned char rest[7] = {};
    ASSERT_TRUE(queue.Peek(head, 3));
    ASSERT_TRUE(queue.Remove(head, 3));
    ASSERT_TRUE(queue.Remove(rest, 7));
    EXPECT_EQ((std::vector<unsigned char>(head, head + 3)), (std::vector<unsigned char>{0, 1, 2}));
    EXPECT_EQ((std::vector<unsigned char>(rest, rest + 7)), (std::vector<unsigned char>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(queue.GetSpaceFree(), 1000);
}

TEST(NetworkQueueTest, OverrunAndUnderrunChangeNothing)
{
    TestSupport::TestEngine engine;
    NetworkQueue queue(16);
    const unsigned char bytes[20] = {};
    ASSERT_TRUE(queue.Insert(bytes, 10));
    EXPECT_FALSE(queue.Insert(bytes, 7));
    EXPECT_TRUE(engine.Logged("NetworkQueue: Buffer overrun."));
    EXPECT_EQ(queue.GetDataSize(), 10);
    unsigned char out[20] = {};
    EXPECT_FALSE(queue.Remove(out, 11));
    EXPECT_FALSE(queue.Peek(out, 11));
    EXPECT_EQ(queue.GetDataSize(), 10);
}

} // namespace
} // namespace GAME
