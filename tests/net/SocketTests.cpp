#include "NetTestBytes.h"

#include "core/system/TimeSystem.h"
#include "net/link/NetworkQueue.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/sockets/TcpSocket.h"
#include "net/sockets/UdpSocket.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// Reads are sized by what arrives, 192 KB a socket whatever comes (a slot of the largest datagram
// for each read of a batch would take 2 MB): large slots that take any datagram as a socket
// starts, small slots and one overflow while a busy peer sends small datagrams one by one. Each
// step sends datagrams of the given sizes at once, so that one call takes them all, and says
// which arrive whole.
TEST_F(UdpSocketTest, ReadBuffersFollowTheSizesThatArrive)
{
    struct Step {
        const char* name;
        std::vector<std::size_t> sizes;
        std::vector<bool> arrives; // empty: all
        int readSlotsAfter;
    };
    const int small = DatagramReadBuffers::kSmallSlots;
    const int large = DatagramReadBuffers::kLargeSlots;
    const auto busy = [](std::size_t count) { return std::vector<std::size_t>(count, 100); };
    const Step steps[] = {
        {"large ones as the socket starts", {5000, 65507, 100, 9000, 100}, {}, large},
        // A long row of full reads of small ones brings the small slots (once the queue is empty).
        {"a busy peer's small ones", busy(3 * DatagramReadBuffers::kReadsBeforeSplitting), {}, large},
        {"the next small ones", busy(UdpSocket::kBatchDatagrams), {}, small},
        // One larger one runs on into the overflow and sends the reads back to large slots.
        {"one large among small ones", {100, 60000, 100, 100}, {}, large},
        {"busy again", busy(3 * DatagramReadBuffers::kReadsBeforeSplitting), {}, large},
        {"small again", busy(10), {}, small},
        // Each large one runs on into the one overflow: only the last of a call keeps its tail.
        {"two large ones at once", {5000, 100, 9000, 100}, {false, true, true, true}, large},
        {"two large ones again", {5000, 100, 9000, 100}, {}, large},
    };
    EXPECT_EQ(receiver.GetReadSlotCount(), large);
    unsigned long lost = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (std::size_t i = 0; i < step.sizes.size(); ++i) {
            std::vector<unsigned char> bytes(step.sizes[i]);
            for (std::size_t at = 0; at < bytes.size(); ++at)
                bytes[at] = static_cast<unsigned char>(at * 7 + i);
            SendBytes(bytes);
        }
        std::vector<std::size_t> received;
        sockaddr_in from{};
        std::size_t length = 0;
        while (receiver.ReceiveDatagram(from, length) == UdpSocket::ReadResult::Datagram) {
            const unsigned char* data = receiver.GetReceivedData();
            // Which datagram it is: the first not yet received of its size.
            std::size_t index = received.empty() ? 0 : received.back() + 1;
            while (index < step.sizes.size() && step.sizes[index] != length)
                ++index;
            ASSERT_LT(index, step.sizes.size()) << length;
            for (std::size_t at = 0; at < length; ++at)
                ASSERT_EQ(data[at], static_cast<unsigned char>(at * 7 + index)) << length << " at " << at;
            received.push_back(index);
        }
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < step.sizes.size(); ++i) {
            if (step.arrives.empty() || step.arrives[i])
                expected.push_back(i);
        }
        EXPECT_EQ(received, expected);
        lost += step.sizes.size() - expected.size();
        EXPECT_EQ(receiver.GetLostDatagramCount(), lost);
        EXPECT_EQ(receiver.GetReadSlotCount(), step.readSlotsAfter);
        EXPECT_LT(receiver.GetReceiveBufferBytes(), 256u * 1024u);
    }
    EXPECT_TRUE(engine.Logged("large datagrams that arrived together were lost"));
}

// Runs of equal datagrams, queued and sent together as a sender does: whether they arrive one
// by one or, once the reads have taken large slots, joined by the system, every datagram comes
// out whole, once and in order.
TEST_F(UdpSocketTest, RunsOfEqualDatagramsComeOutOneByOne)
{
    constexpr int kRuns = 6;
    constexpr int kPerRun = 40;
    std::vector<std::vector<unsigned char>> sent;
    for (int run = 0; run < kRuns; ++run) {
        const std::size_t first = sent.size();
        for (int i = 0; i < kPerRun; ++i) {
            std::vector<unsigned char> bytes(1000);
            for (std::size_t at = 0; at < bytes.size(); ++at)
                bytes[at] = static_cast<unsigned char>(at + sent.size() * 13);
            sent.push_back(std::move(bytes));
        }
        for (std::size_t i = first; i < sent.size(); ++i)
            sender.QueueDatagram(sent[i].data(), sent[i].size());
        sender.FlushQueuedDatagrams();
        std::size_t next = first;
        sockaddr_in from{};
        std::size_t length = 0;
        while (receiver.ReceiveDatagram(from, length) == UdpSocket::ReadResult::Datagram) {
            ASSERT_LT(next, sent.size()) << "run " << run;
            ASSERT_EQ(length, sent[next].size()) << "run " << run;
            ASSERT_EQ(std::memcmp(receiver.GetReceivedData(), sent[next].data(), length), 0) << "datagram " << next;
            ++next;
        }
        EXPECT_EQ(next, sent.size()) << "run " << run;
    }
    EXPECT_EQ(receiver.GetReadSlotCount(), DatagramReadBuffers::kLargeSlots) << "busy with runs";
    EXPECT_EQ(receiver.GetLostDatagramCount(), 0u);
    EXPECT_LT(receiver.GetReceiveBufferBytes(), 256u * 1024u);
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

// Calls `done` until it answers true, for at most ten seconds of real time.
template <class Done>
bool WaitFor(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(UdpSocketTest, AThreadedSocketTakesDatagramsInOrderThroughItsThreadUntilItCloses)
{
    EXPECT_TRUE(receiver.Accept(nullptr)) << "not threaded: nothing to start";
    EXPECT_FALSE(receiver.HasReceiveThread());
    receiver.SetThreaded(true);
    ASSERT_NE(receiver.GetReceiveQueue(), nullptr);
    ASSERT_TRUE(receiver.Accept(nullptr));
    EXPECT_TRUE(receiver.HasReceiveThread());
    EXPECT_FALSE(receiver.Accept(nullptr));
    EXPECT_TRUE(engine.Logged("Error creating receive thread"));

    // Sent in batches the socket's buffer holds, each taken whole before the next.
    constexpr unsigned int kDatagrams = 10000;
    constexpr unsigned int kBatch = 100;
    unsigned int next = 0;
    for (unsigned int sent = 0; sent < kDatagrams; sent += kBatch) {
        for (unsigned int i = sent; i < sent + kBatch; ++i) {
            HeartbeatPacket heartbeat;
            heartbeat.timestamp = i;
            const unsigned int size = heartbeat.PrepareOutBuffer();
            SendBytes(std::vector<unsigned char>(heartbeat.GetOutBuffer(), heartbeat.GetOutBuffer() + size));
            if (i == sent)
                SendBytes(Hex("01 02 03")); // no packet: skipped on the way
        }
        const bool all = WaitFor([&] {
            while (std::unique_ptr<NetPacket> packet = receiver.GetPacket()) {
                EXPECT_EQ(packet->GetPacketType(), PACKET_HEARTBEAT);
                EXPECT_EQ(static_cast<HeartbeatPacket&>(*packet).timestamp, next);
                ++next;
            }
            return next == sent + kBatch;
        });
        ASSERT_TRUE(all) << next << " of " << sent + kBatch;
    }
    EXPECT_EQ(receiver.GetSkippedDatagramCount(), kDatagrams / kBatch);

    receiver.Disconnect();
    EXPECT_FALSE(receiver.HasReceiveThread());
    EXPECT_FALSE(receiver.IsOpen());
    EXPECT_EQ(receiver.SafeGetSocketHandle(), Socket::kInvalidHandle);
    EXPECT_EQ(receiver.GetPacket(), nullptr);
}

// Appends the bytes of every whole record (u32 length, then the bytes) the queue holds.
void TakeStreamRecords(NetworkQueue& queue, std::string& out)
{
    while (queue.GetDataSize() >= 4) {
        unsigned char head[4];
        ASSERT_TRUE(queue.Remove(head, 4));
        std::uint32_t length = 0;
        std::memcpy(&length, head, 4);
        std::string bytes(length, '\0');
        ASSERT_TRUE(queue.Remove(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length)));
        out += bytes;
    }
}

TEST(TcpSocketTest, EchoesOnLoopbackThroughTheReceiveThreadsOfBothEnds)
{
    TestSupport::TestEngine engine;
    TcpSocket listener;
    ASSERT_TRUE(listener.Bind(0, htonl(INADDR_LOOPBACK)));
    ASSERT_EQ(listener.Listen(), 0);
    TcpSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.GetLocalPort()));
    TcpSocket served;
    ASSERT_TRUE(listener.Accept(&served));
    ASSERT_TRUE(client.HasReceiveThread());
    ASSERT_TRUE(served.HasReceiveThread());
    EXPECT_EQ(served.GetRemoteAddress()->sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    std::string message;
    for (int i = 0; message.size() < 200000; ++i)
        message += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(client.Send(reinterpret_cast<const unsigned char*>(message.data()), static_cast<int>(message.size()), 0),
              static_cast<int>(message.size()));

    std::string arrived;
    std::string echoed;
    const bool done = WaitFor([&] {
        const std::size_t before = arrived.size();
        TakeStreamRecords(*served.GetReceiveQueue(), arrived);
        if (arrived.size() > before) {
            const std::string fresh = arrived.substr(before);
            EXPECT_EQ(served.Send(reinterpret_cast<const unsigned char*>(fresh.data()), static_cast<int>(fresh.size()), 0),
                      static_cast<int>(fresh.size()));
        }
        TakeStreamRecords(*client.GetReceiveQueue(), echoed);
        return echoed.size() >= message.size();
    });
    ASSERT_TRUE(done) << echoed.size() << " of " << message.size();
    EXPECT_EQ(echoed, message);

    // The client's close reaches the served end's thread, which shuts its side down and ends.
    client.Disconnect();
    EXPECT_FALSE(client.HasReceiveThread());
    ASSERT_TRUE(WaitFor([&] { return served.SafeGetTerminateThread(); }));
    EXPECT_TRUE(served.IsShutDown());
    EXPECT_TRUE(engine.Logged("TCP Socket Receive Thread got graceful shutdown notification."));
    served.Disconnect();
    EXPECT_FALSE(served.HasReceiveThread());
    EXPECT_EQ(served.SafeGetSocketHandle(), Socket::kInvalidHandle);

    const int port = listener.GetLocalPort();
    listener.Disconnect();
    TcpSocket refused;
    EXPECT_FALSE(refused.Connect("127.0.0.1", port));
    EXPECT_FALSE(refused.HasReceiveThread());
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
