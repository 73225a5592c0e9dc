// Large packets on real sockets and the real clock: packets of up to the largest a link carries
// arrive on a quiet link without being asked for again, large ones among a stream of small ones
// cost nothing in the read path, a lost fragment is recovered once the fragments stop, a packet
// the peer can never take ends the link with a log line instead of stalling it, the MTU may change
// while a packet goes out, and the largest packets cross a delayed, lossy, rate-limited path.
#include "LinkTestSupport.h"

#include "core/system/TimeSystem.h"
#include "net/packets/control/FragmentPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"

#include "support/EmulatedPath.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::Chat;
using TestSupport::kClientId;
using TestSupport::LinkPair;
using Clock = std::chrono::steady_clock;

// A packet of exactly `bytes` on the wire whose payload tells where each byte belongs.
std::unique_ptr<LinkMTUTestPacket> PacketOfSize(std::size_t bytes, unsigned int seed)
{
    auto packet = std::make_unique<LinkMTUTestPacket>();
    packet->SetHostID(kClientId);
    const std::size_t overhead = packet->PrepareOutBuffer();
    packet->payload.resize(bytes - overhead);
    for (std::size_t i = 0; i < packet->payload.size(); ++i)
        packet->payload[i] = static_cast<unsigned char>(i * 13 + i / 251 + seed);
    return packet;
}

// A chat packet of about `bytes` on the wire (its text fills it), carrying `value`.
std::unique_ptr<ChatPacket> ChatOfSize(std::uint32_t value, std::size_t bytes)
{
    const std::size_t overhead = Chat(value)->PrepareOutBuffer();
    return Chat(value, (bytes - overhead) / 2);
}

// Takes the place of the link's socket path: notes each datagram the link sends and when, and
// sends it on through the socket unless the test chose to lose it.
class WatchedPath {
public:
    explicit WatchedPath(NetworkConnection& link) : link_(link)
    {
        link.SetDatagramPath([this](const unsigned char* data, int length) {
            const TestSupport::Datagram datagram(data, data + length);
            sent_.push_back(Sent{datagram, Clock::now()});
            if (drop_ && drop_(datagram))
                return length;
            return link_.SendToSocket(data, length);
        });
    }

    // Datagrams for which `drop` says so are lost on the way.
    void SetDrop(std::function<bool(const TestSupport::Datagram&)> drop) { drop_ = std::move(drop); }

    struct Sent {
        TestSupport::Datagram bytes;
        Clock::time_point at;
    };
    const std::vector<Sent>& GetSent() const { return sent_; }
    std::size_t Count(unsigned int type) const
    {
        return std::count_if(sent_.begin(), sent_.end(),
                             [type](const Sent& sent) { return TestSupport::TypeOf(sent.bytes) == type; });
    }

private:
    NetworkConnection& link_;
    std::function<bool(const TestSupport::Datagram&)> drop_;
    std::vector<Sent> sent_;
};

// Runs both links a frame at a time, about a millisecond apart, until `done` says so or `limit`
// of real time has passed; whether `done` did.
template <class Done>
bool RunFrames(LinkPair& link, Clock::duration limit, Done done)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        link.a.Update();
        link.b.Update();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// What the system lets a process ask for as a socket's receive buffer.
long ReceiveBufferLimit()
{
    std::ifstream file("/proc/sys/net/core/rmem_max");
    long bytes = 0;
    file >> bytes;
    return bytes;
}

// Makes b's socket ask the system for the receive buffer every socket had before a link asked for
// one that holds its largest packet: the system grants twice the request (256 KB), or twice its
// limit when that is less.
void GiveTheOldReceiveBuffer(NetworkConnection& link)
{
    const long granted = link.GetSocket().SetReceiveBufferBytes(UdpSocket::kBufferBytes);
    ASSERT_EQ(granted, std::min(2L * UdpSocket::kBufferBytes, 2 * ReceiveBufferLimit()));
}

class LinkLargePacketTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    // A game's traffic from a to b on a quiet link, a frame about a millisecond apart:
    // `sendFrame(a, frame, next)` sends the frame's chats, numbered from `next` on; then both links
    // run until every chat arrived or `settle` passed. Every chat arrives once and in order, no
    // datagram is lost in either link's read path, b asks for nothing again (sends, counts or
    // logs no request), a sends nothing twice and neither link is dropped.
    void RunQuietTraffic(int frames, Clock::duration settle,
                         const std::function<void(NetworkConnection&, int, std::uint32_t&)>& sendFrame)
    {
        LinkPair link(false, true);
        link.a.SetStatisticsGathering(true);
        link.b.SetStatisticsGathering(true);
        const WatchedPath fromB(link.b);
        std::uint32_t sent = 0;
        std::vector<std::uint32_t> received;
        const auto drain = [&] {
            for (const std::uint32_t value : LinkPair::DrainChats(link.b))
                received.push_back(value);
            return received.size() >= sent;
        };
        for (int frame = 0; frame < frames; ++frame) {
            sendFrame(link.a, frame, sent);
            link.a.Update();
            link.b.Update();
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(RunFrames(link, settle, drain)) << received.size() << " of " << sent;
        ASSERT_EQ(received.size(), sent);
        for (std::uint32_t i = 0; i < sent; ++i)
            ASSERT_EQ(received[i], i);
        EXPECT_EQ(link.a.GetSocket().GetLostDatagramCount(), 0u);
        EXPECT_EQ(link.b.GetSocket().GetLostDatagramCount(), 0u);
        EXPECT_EQ(fromB.Count(PACKET_REQUEST_RESEND), 0u);
        EXPECT_EQ(link.b.GetLinkStats().GetRetransmitRequests(), 0u);
        EXPECT_FALSE(engine.Logged("Re-requesting"));
        EXPECT_EQ(link.a.GetLinkStats().GetRetransmittedPackets(), 0u);
        EXPECT_FALSE(link.a.IsDropped());
        EXPECT_FALSE(link.b.IsDropped());
    }

    TestSupport::TestEngine engine;
};

// A link asks for a receive buffer that holds its largest packet (the system counts about twice
// a full datagram's payload), as far as the system allows.
TEST_F(LinkLargePacketTest, ALinkAsksForAReceiveBufferThatHoldsItsLargestPacket)
{
    for (const unsigned int largest : {256u * 1024u, 1024u * 1024u}) {
        NetworkSettings settings;
        settings.maxAssembledPacketBytes = largest;
        NetworkConnection link(settings);
        const long limit = ReceiveBufferLimit();
        ASSERT_GT(limit, 0);
        // The system grants twice what is asked, up to twice its limit.
        EXPECT_GE(link.GetSocket().GetReceiveBufferGranted(), std::min(4L * largest, 2 * limit)) << largest;
    }
}

// On an idle link, one packet at a time: each arrives whole and nothing goes twice, up to the
// largest packet the settings allow, also when the peer's socket has only the small receive
// buffer that a socket had before (the link must not send it more than that holds at once), and
// at the smallest MTUs, where the system's bookkeeping of each of the many small fragments fills
// the peer's buffer long before their bytes do. A small packet sent behind each one follows it.
TEST_F(LinkLargePacketTest, PacketsUpToTheLargestArriveOnAQuietLink)
{
    struct Case {
        std::size_t bytes;
        bool smallPeerBuffer;
        unsigned int mtu = NetworkSettings().mtu;
    };
    const std::size_t largest = NetworkSettings().maxAssembledPacketBytes;
    const Case cases[] = {
        {200 * 1024, false}, {260 * 1024, false}, {300 * 1024, false}, {largest, false},
        {260 * 1024, true},  {300 * 1024, true},  {largest, true},
        {largest, false, NetworkConnection::kMinimumMtu}, {largest, false, 100},
    };
    unsigned int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes" << (c.smallPeerBuffer ? ", small peer buffer" : "")
                                        << ", MTU " << c.mtu);
        NetworkSettings settings;
        settings.mtu = c.mtu;
        LinkPair link(false, true, settings);
        link.a.SetStatisticsGathering(true);
        link.b.SetStatisticsGathering(true);
        if (c.smallPeerBuffer) {
            ASSERT_NO_FATAL_FAILURE(GiveTheOldReceiveBuffer(link.b));
        }
        const std::unique_ptr<LinkMTUTestPacket> packet = PacketOfSize(c.bytes, ++seed);
        link.a.Send(*packet);
        link.a.Send(*Chat(seed));
        std::vector<std::unique_ptr<NetPacket>> arrived;
        const bool done = RunFrames(link, std::chrono::seconds(10), [&] {
            while (std::unique_ptr<NetPacket> next = link.b.PopIncomingPacket())
                arrived.push_back(std::move(next));
            return arrived.size() >= 2;
        });
        ASSERT_TRUE(done) << arrived.size() << " of 2 arrived; resent "
                          << link.a.GetLinkStats().GetRetransmittedPackets();
        ASSERT_EQ(arrived[0]->GetPacketType(), PACKET_LINK_MTU_TEST);
        EXPECT_TRUE(static_cast<LinkMTUTestPacket&>(*arrived[0]).payload == packet->payload);
        EXPECT_EQ(arrived[1]->GetPacketType(), PACKET_CHAT);
        EXPECT_EQ(link.a.GetLinkStats().GetRetransmittedPackets(), 0u);
        EXPECT_EQ(link.b.GetLinkStats().GetRetransmitRequests(), 0u);
        EXPECT_EQ(link.b.GetSocket().GetLostDatagramCount(), 0u);
        EXPECT_FALSE(link.a.IsDropped());
        EXPECT_FALSE(link.b.IsDropped());
    }
}

// A game's traffic on a quiet link: 20 small packets of varied size each frame, two of 30 KB
// every 40 frames. Every packet arrives once and in order, no datagram is lost in either link's
// read path, and nothing is asked for again or sent twice.
TEST_F(LinkLargePacketTest, LargePacketsAmongSmallOnesLoseNothingOnTheWay)
{
    RunQuietTraffic(400, std::chrono::seconds(10), [](NetworkConnection& a, int frame, std::uint32_t& next) {
        for (int i = 0; i < 20; ++i)
            a.Send(*Chat(next++, static_cast<std::size_t>((frame * 7 + i * 29) % 180)));
        for (int i = 0; frame % 40 == 39 && i < 2; ++i)
            a.Send(*Chat(next++, 15 * 1024)); // 30 KB of text
    });
}

// A game's traffic with large packets on a quiet link: five small packets each frame, one of
// 300 KB and one of the largest size the settings allow (1 MB) among them. The fragments of a
// large packet go a group at a time behind a heartbeat numbered above the packet, so the peer
// sees a gap while the packet is still arriving: it must not take that for a loss. Nothing is
// asked for again, logged as asked for, or sent twice, and everything arrives in order.
TEST_F(LinkLargePacketTest, LargePacketsAmongSmallOnesAreNotAskedForAgainOnAQuietLink)
{
    const std::size_t largest = NetworkSettings().maxAssembledPacketBytes;
    RunQuietTraffic(60, std::chrono::seconds(20), [largest](NetworkConnection& a, int frame, std::uint32_t& next) {
        for (int i = 0; i < 5; ++i)
            a.Send(*Chat(next++, static_cast<std::size_t>((frame * 11 + i * 37) % 150)));
        if (frame == 10)
            a.Send(*ChatOfSize(next++, 300 * 1024));
        if (frame == 30)
            a.Send(*ChatOfSize(next++, largest));
    });
}

// A fragment of a large packet is lost on its first way. The peer does not ask while the
// packet's fragments keep coming; once they stop it asks, the packet goes again, and it and the
// small packet behind it arrive in order.
TEST_F(LinkLargePacketTest, ALostFragmentIsAskedForOnceTheFragmentsStopAndArrivesAgain)
{
    struct Case {
        std::size_t bytes;
        bool dropLast; // the last fragment, else the second
    };
    const std::size_t largest = NetworkSettings().maxAssembledPacketBytes;
    for (const Case& c : {Case{300 * 1024, false}, Case{largest, true}}) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << (c.dropLast ? "last" : "second") << " fragment lost");
        LinkPair link(false, true);
        link.a.SetStatisticsGathering(true);
        WatchedPath fromA(link.a);
        const WatchedPath fromB(link.b);
        // The chosen fragment of the first pass is lost (only the large packet goes as fragments).
        unsigned int fragmentsSeen = 0;
        Clock::time_point firstPassEnd = Clock::time_point::max();
        fromA.SetDrop([&](const TestSupport::Datagram& d) {
            if (TestSupport::TypeOf(d) != PACKET_FRAGMENT)
                return false;
            const unsigned int count = LoadLittleEndian32(&d[20]);
            const unsigned int index = LoadLittleEndian32(&d[24]);
            if (++fragmentsSeen == count)
                firstPassEnd = Clock::now();
            return fragmentsSeen <= count && index == (c.dropLast ? count - 1 : 1);
        });
        link.a.Send(*Chat(1));
        link.a.Send(*ChatOfSize(2, c.bytes));
        link.a.Send(*Chat(3));
        std::vector<std::uint32_t> received;
        const bool done = RunFrames(link, std::chrono::seconds(20), [&] {
            for (const std::uint32_t value : LinkPair::DrainChats(link.b))
                received.push_back(value);
            return received.size() >= 3;
        });
        ASSERT_TRUE(done) << received.size() << " of 3 arrived";
        EXPECT_EQ(received, (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_GE(link.a.GetLinkStats().GetRetransmittedPackets(), 1u);
        const auto& requests = fromB.GetSent();
        const auto firstRequest = std::find_if(requests.begin(), requests.end(), [](const WatchedPath::Sent& sent) {
            return TestSupport::TypeOf(sent.bytes) == PACKET_REQUEST_RESEND;
        });
        ASSERT_NE(firstRequest, requests.end());
        EXPECT_GE(firstRequest->at, firstPassEnd) << "asked while the first pass's fragments were still coming";
        EXPECT_FALSE(link.a.IsDropped());
        EXPECT_FALSE(link.b.IsDropped());
    }
}

// The peer takes packets of 200 KB at most and refuses the fragments of a larger one. The packet
// can never arrive: after it went many times over many time-outs the sender logs it and drops the
// link, which its owner sees, instead of holding every later packet behind it without a word; the
// peer logs the fragments it refused.
TEST_F(LinkLargePacketTest, APacketThePeerCannotTakeEndsTheLinkWithALogLine)
{
    NetworkSettings quick;
    quick.initialRetransmitTimeoutMs = 20;
    quick.maxRetransmitTimeoutMs = 40;
    NetworkSettings smaller = quick;
    smaller.maxAssembledPacketBytes = 200 * 1024;
    NetworkConnection sender(quick);
    NetworkConnection peer(smaller);
    ASSERT_TRUE(TestSupport::JoinOnLoopback(sender, peer, kClientId, 0, &TestSupport::kSessionKey));

    sender.Send(*Chat(1));
    sender.Send(*PacketOfSize(300 * 1024, 1));
    sender.Send(*Chat(2));
    std::vector<std::uint32_t> chats;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!sender.IsDropped() && Clock::now() < deadline) {
        sender.Update();
        peer.Update();
        for (const std::uint32_t value : LinkPair::DrainChats(peer))
            chats.push_back(value);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sender.IsDropped());
    EXPECT_EQ(chats, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(engine.Logged("the peer still misses it; link dropped"));
    EXPECT_TRUE(engine.Logged("refused"));
}

// The MTU changes, up or down, while a large packet goes out in paced groups: after the first
// group or further on, before all its fragments went. A send under way keeps the size it cut its
// fragments to, so nothing throws out of an update, the packet and the small one behind it arrive
// whole and in order, and the link holds.
TEST_F(LinkLargePacketTest, TheMtuMayChangeWhileAPacketGoesOut)
{
    struct Case {
        unsigned int from;
        unsigned int to;
        int framesBefore; // frames of both links between the send and the change
    };
    const Case cases[] = {
        {1400, 1500, 0}, {1400, 1500, 2}, {1400, 9000, 1}, {1400, 65507, 2},
        {1200, 1400, 1}, {1200, 1400, 2}, {1400, 1200, 2}, {1400, 576, 1},
    };
    constexpr std::size_t kBytes = 300 * 1024;
    unsigned int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MTU " << c.from << " to " << c.to << " after " << c.framesBefore
                                        << " frames");
        LinkPair link(false, true);
        link.a.SetMTU(c.from);
        const WatchedPath fromA(link.a);
        const std::unique_ptr<LinkMTUTestPacket> packet = PacketOfSize(kBytes, ++seed);
        link.a.Send(*packet);
        link.a.Send(*Chat(seed));
        std::vector<std::unique_ptr<NetPacket>> arrived;
        const auto drain = [&] {
            while (std::unique_ptr<NetPacket> next = link.b.PopIncomingPacket())
                arrived.push_back(std::move(next));
            return arrived.size() >= 2;
        };
        for (int frame = 0; frame < c.framesBefore; ++frame) {
            ASSERT_NO_THROW(link.a.Update());
            link.b.Update();
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The send is under way: not all its fragments went yet.
        const std::size_t room = c.from - FragmentPacket::GetOverhead();
        ASSERT_LT(fromA.Count(PACKET_FRAGMENT), (kBytes + room - 1) / room);
        link.a.SetMTU(c.to);
        bool done = false;
        ASSERT_NO_THROW(done = RunFrames(link, std::chrono::seconds(15), drain));
        ASSERT_TRUE(done) << arrived.size() << " of 2 arrived";
        ASSERT_EQ(arrived[0]->GetPacketType(), PACKET_LINK_MTU_TEST);
        EXPECT_TRUE(static_cast<LinkMTUTestPacket&>(*arrived[0]).payload == packet->payload);
        EXPECT_EQ(arrived[1]->GetPacketType(), PACKET_CHAT);
        EXPECT_FALSE(link.a.IsDropped());
        EXPECT_FALSE(link.b.IsDropped());
    }
}

struct PathCase {
    const char* name;
    std::size_t bytes;
    int oneWayDelayMs;
    int lossPercent;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class LinkOverAPathTest : public LinkLargePacketTest, public testing::WithParamInterface<PathCase> {};

// A game's traffic over an Internet path (EmulatedPath::Internet) on the real clock: frames of
// 16 ms, five small packets each way every frame for about a second, and one large packet from a
// to b early on, with links of an MTU of 1,400. Every packet arrives once and in order, neither
// link is dropped, and all arrive within a deadline far above what they take (the large packet's
// time is recorded).
TEST_P(LinkOverAPathTest, TheLargestPacketsCrossADelayedLossyRateLimitedPath)
{
    const PathCase& c = GetParam();
    NetworkSettings settings;
    settings.mtu = 1400;
    NetworkConnection a(settings);
    NetworkConnection b(settings);
    a.SetLogResends(false);
    b.SetLogResends(false);
    a.SetStatisticsGathering(true);
    const std::unique_ptr<TestSupport::EmulatedPath> path = TestSupport::JoinThroughPath(
        a, b, kClientId, 0, &TestSupport::kSessionKey,
        TestSupport::EmulatedPath::Internet(std::chrono::milliseconds(c.oneWayDelayMs), c.lossPercent,
                                            static_cast<unsigned int>(c.oneWayDelayMs * 100 + c.lossPercent)));
    ASSERT_NE(path, nullptr);

    constexpr auto kFrame = std::chrono::milliseconds(16);
    constexpr int kSendingFrames = 60;
    constexpr int kLargeFrame = 5;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::seconds(25);
    std::uint32_t sentByA = 0;
    std::uint32_t sentByB = 0;
    std::vector<std::uint32_t> atB;
    std::vector<std::uint32_t> atA;
    std::optional<std::uint32_t> largeValue;
    Clock::time_point largeSentAt;
    std::optional<Clock::duration> largeTook;
    const auto done = [&] { return atB.size() == sentByA && atA.size() == sentByB; };
    for (int frame = 0; (frame < kSendingFrames || !done()) && Clock::now() < deadline; ++frame) {
        if (frame < kSendingFrames) {
            for (int i = 0; i < 5; ++i) {
                a.Send(*Chat(sentByA++, static_cast<std::size_t>((frame * 11 + i * 37) % 150)));
                const std::unique_ptr<ChatPacket> back =
                    Chat(sentByB++, static_cast<std::size_t>((frame * 13 + i * 29) % 150));
                back->SetHostID(0);
                b.Send(*back);
            }
            if (frame == kLargeFrame) {
                largeValue = sentByA;
                largeSentAt = Clock::now();
                a.Send(*ChatOfSize(sentByA++, c.bytes));
            }
        }
        a.Update();
        b.Update();
        for (const std::uint32_t value : LinkPair::DrainChats(b)) {
            if (value == largeValue)
                largeTook = Clock::now() - largeSentAt;
            atB.push_back(value);
        }
        for (const std::uint32_t value : LinkPair::DrainChats(a))
            atA.push_back(value);
        std::this_thread::sleep_until(start + (frame + 1) * kFrame);
    }
    ASSERT_TRUE(largeTook.has_value()) << "the large packet did not arrive; " << atB.size() << " of " << sentByA
                                       << " packets did, resent " << a.GetLinkStats().GetRetransmittedPackets()
                                       << (a.IsDropped() ? ", link dropped" : "");
    RecordProperty("LargePacketMs",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*largeTook).count()));
    ASSERT_TRUE(done()) << atB.size() << " of " << sentByA << " at b, " << atA.size() << " of " << sentByB << " at a";
    for (std::uint32_t i = 0; i < sentByA; ++i)
        ASSERT_EQ(atB[i], i);
    for (std::uint32_t i = 0; i < sentByB; ++i)
        ASSERT_EQ(atA[i], i);
    EXPECT_FALSE(a.IsDropped());
    EXPECT_FALSE(b.IsDropped());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LinkOverAPathTest,
    testing::Values(PathCase{"OneMegabyte100msEachWay1PercentLoss", 1024 * 1024, 100, 1},
                    PathCase{"OneMegabyte100msEachWay5PercentLoss", 1024 * 1024, 100, 5},
                    PathCase{"OneMegabyte300msEachWayNoLoss", 1024 * 1024, 300, 0},
                    PathCase{"ThreeHundredKilobytes100msEachWay5PercentLoss", 300 * 1024, 100, 5}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace GAME
