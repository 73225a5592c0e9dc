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
#include <ostream>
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

// A datagram whose bytes tell its number and each byte's place, so that one cut short, joined
// with another or overwritten shows.
std::vector<unsigned char> Numbered(std::size_t size, unsigned int number)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t at = 0; at < size; ++at)
        bytes[at] = static_cast<unsigned char>(at * 7 + number * 31);
    return bytes;
}

// What a socket hands out: each datagram's size and whether its bytes are those Numbered gave
// the number it should have.
struct Arrival {
    std::size_t size;
    bool whole;
    bool operator==(const Arrival&) const = default;
};

void PrintTo(const Arrival& arrival, std::ostream* out)
{
    *out << arrival.size << (arrival.whole ? " whole" : " damaged");
}

// Reads up to `limit` datagrams, which should be numbered from `first` on.
std::vector<Arrival> ReadNumbered(UdpSocket& socket, unsigned int first, std::size_t limit = ~std::size_t{0})
{
    std::vector<Arrival> arrivals;
    sockaddr_in from{};
    std::size_t length = 0;
    while (arrivals.size() < limit && socket.ReceiveDatagram(from, length) == UdpSocket::ReadResult::Datagram) {
        const unsigned int number = first + static_cast<unsigned int>(arrivals.size());
        const std::vector<unsigned char> expected = Numbered(length, number);
        const bool whole = length == 0 || std::memcmp(socket.GetReceivedData(), expected.data(), length) == 0;
        arrivals.push_back({length, whole});
    }
    return arrivals;
}

std::vector<Arrival> WholeArrivals(const std::vector<std::size_t>& sizes)
{
    std::vector<Arrival> arrivals;
    for (const std::size_t size : sizes)
        arrivals.push_back({size, true});
    return arrivals;
}

// A receive buffer that holds every datagram a test sends before it reads, as far as the system
// allows.
constexpr int kTestReceiveBufferBytes = 4 * 1024 * 1024;

// What the system charges a receive buffer for a datagram on loopback, about: twice its size and
// a little.
std::size_t ChargeOf(std::size_t size)
{
    return 2 * size + 2048;
}

// Small datagrams of varied sizes one after the other, as a busy peer (or anyone) sends them, and
// then large ones arriving together: every datagram is read whole and in order, whatever the
// small ones did to the reads before, and none counts as lost.
TEST_F(UdpSocketTest, LargeDatagramsArrivingTogetherAreReadWholeAfterAnyRunOfSmallOnes)
{
    const int granted = receiver.SetReceiveBufferBytes(kTestReceiveBufferBytes);
    const std::size_t counts[] = {1, 2, 3, 5, 8};
    const std::size_t sizes[] = {2049, 30000, 65507};
    unsigned int number = 0;
    int cases = 0;
    for (const std::size_t count : counts) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << count << " of " << size << " bytes");
            if (count * ChargeOf(size) > static_cast<std::size_t>(granted))
                continue; // the system would drop some before any read: nothing to tell here
            ++cases;
            // A long row of small ones, in waves that the socket's buffer holds.
            for (int wave = 0; wave < 5; ++wave) {
                std::vector<std::size_t> small;
                for (int i = 0; i < 50; ++i) {
                    small.push_back(60 + static_cast<std::size_t>((i * 37 + wave * 11) % 300));
                    SendBytes(Numbered(small.back(), number + static_cast<unsigned int>(i)));
                }
                ASSERT_EQ(ReadNumbered(receiver, number), WholeArrivals(small));
                number += static_cast<unsigned int>(small.size());
            }
            for (std::size_t i = 0; i < count; ++i)
                SendBytes(Numbered(size, number + static_cast<unsigned int>(i)));
            EXPECT_EQ(ReadNumbered(receiver, number), WholeArrivals(std::vector<std::size_t>(count, size)));
            number += static_cast<unsigned int>(count);
            EXPECT_EQ(receiver.GetLostDatagramCount(), 0u);
        }
    }
    EXPECT_GE(cases, 9) << "the system's receive buffer of " << granted << " bytes holds too little";
    EXPECT_FALSE(engine.Logged("UDP receive"));
}

// A third address sends a stream of junk to the socket, 80 datagrams a frame, while the peer
// sends two large datagrams together now and then: every one of the peer's comes out whole and in
// order among the junk.
TEST_F(UdpSocketTest, JunkFromAThirdAddressCostsThePeerNoDatagram)
{
    constexpr int kJunkPerFrame = 80;
    constexpr std::size_t kSmallestJunk = 20;
    constexpr std::size_t kLargestJunk = 299;
    constexpr std::size_t kPeerSizes[] = {30000, 65507};
    // A frame sends all this before the socket reads: were the system to drop some of it, the
    // test would blame the read path.
    const int granted = receiver.SetReceiveBufferBytes(kTestReceiveBufferBytes);
    ASSERT_GE(static_cast<std::size_t>(granted),
              kJunkPerFrame * ChargeOf(kLargestJunk) + ChargeOf(kPeerSizes[0]) + ChargeOf(kPeerSizes[1]))
        << "the system's receive buffer of " << granted << " bytes holds too little";
    UdpSocket third;
    sockaddr_in address{};
    ASSERT_TRUE(Socket::BuildAddress(address, "127.0.0.1", receiver.GetLocalPort()));
    third.SetRemoteAddress(address);
    ASSERT_TRUE(third.Bind(0, htonl(INADDR_LOOPBACK)));
    const auto thirdPort = htons(static_cast<std::uint16_t>(third.GetLocalPort()));
    unsigned int peerNumber = 0;
    std::vector<std::size_t> peerSizes;
    std::size_t junk = 0;
    std::size_t peerArrived = 0;
    for (int frame = 0; frame < 100; ++frame) {
        for (int i = 0; i < kJunkPerFrame; ++i) {
            const std::vector<unsigned char> bytes(
                kSmallestJunk + static_cast<std::size_t>(frame * 41 + i * 13) % (kLargestJunk - kSmallestJunk + 1), 0xEE);
            ASSERT_EQ(third.Send(bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
            ++junk;
        }
        // Now and then two of the peer's arrive together.
        for (int i = 0; frame % 10 == 9 && i < 2; ++i) {
            peerSizes.push_back(kPeerSizes[i]);
            SendBytes(Numbered(peerSizes.back(), peerNumber++));
        }
        sockaddr_in from{};
        std::size_t length = 0;
        while (receiver.ReceiveDatagram(from, length) == UdpSocket::ReadResult::Datagram) {
            if (from.sin_port == thirdPort) {
                --junk;
                continue;
            }
            ASSERT_LT(peerArrived, peerSizes.size());
            const auto expected = Numbered(peerSizes[peerArrived], static_cast<unsigned int>(peerArrived));
            ASSERT_EQ(length, expected.size()) << "datagram " << peerArrived;
            ASSERT_EQ(std::memcmp(receiver.GetReceivedData(), expected.data(), length), 0)
                << "datagram " << peerArrived;
            ++peerArrived;
        }
    }
    EXPECT_EQ(peerArrived, peerSizes.size());
    EXPECT_EQ(junk, 0u);
    EXPECT_EQ(receiver.GetLostDatagramCount(), 0u);
}

// The sockets of a thread read into one arena in turn. One that has not handed out its whole
// batch when another reads keeps the rest: each socket's datagrams come out whole and in order
// however the reads of the two interleave, and a socket holds little memory of its own.
TEST_F(UdpSocketTest, SocketsOfAThreadReadInTurnWithoutLosingWhatEachHasNotHandedOut)
{
    UdpSocket second;
    ASSERT_TRUE(second.Bind(0, htonl(INADDR_LOOPBACK)));
    receiver.SetReceiveBufferBytes(kTestReceiveBufferBytes);
    second.SetReceiveBufferBytes(kTestReceiveBufferBytes);
    UdpSocket toSecond;
    sockaddr_in address{};
    ASSERT_TRUE(Socket::BuildAddress(address, "127.0.0.1", second.GetLocalPort()));
    toSecond.SetRemoteAddress(address);
    std::vector<std::size_t> sizes;
    for (unsigned int i = 0; i < 40; ++i) {
        sizes.push_back(i % 5 == 0 ? 65507 : i % 3 == 0 ? 9000 : i % 7 == 6 ? 0 : 40 + i);
        SendBytes(Numbered(sizes.back(), i));
        const std::vector<unsigned char> bytes = Numbered(sizes.back(), 1000 + i);
        ASSERT_EQ(toSecond.Send(bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
    }
    const auto part = [&](std::size_t first, std::size_t count) {
        return WholeArrivals(std::vector<std::size_t>(sizes.begin() + static_cast<std::ptrdiff_t>(first),
                                                      sizes.begin() + static_cast<std::ptrdiff_t>(first + count)));
    };
    EXPECT_EQ(ReadNumbered(receiver, 0, 5), part(0, 5));
    EXPECT_EQ(ReadNumbered(second, 1000, 7), part(0, 7));
    EXPECT_EQ(ReadNumbered(receiver, 5, 1), part(5, 1));
    EXPECT_EQ(ReadNumbered(second, 1007, 20), part(7, 20));
    EXPECT_EQ(ReadNumbered(receiver, 6), part(6, 34));
    EXPECT_EQ(ReadNumbered(second, 1027), part(27, 13));

    // What is left unread may be empty datagrams alone: they are kept all the same.
    for (unsigned int i = 40; i < 43; ++i)
        SendBytes(Numbered(0, i));
    EXPECT_EQ(ReadNumbered(receiver, 40, 1), WholeArrivals({0}));
    EXPECT_EQ(ReadNumbered(second, 0), WholeArrivals({}));
    EXPECT_EQ(ReadNumbered(receiver, 41), WholeArrivals({0, 0}));
    EXPECT_EQ(receiver.GetLostDatagramCount() + second.GetLostDatagramCount(), 0u);
    EXPECT_LT(receiver.GetReceiveBufferBytes(), 24u * 1024u);
    EXPECT_LT(second.GetReceiveBufferBytes(), 24u * 1024u);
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
