// Loss recovery at the pace of the round trip, the window that bounds what is in flight, and a
// soak on the real clock through a lossy send shim.
#include "LinkTestSupport.h"

#include "core/system/TimeSystem.h"
#include "net/packets/control/RequestResendPacket.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>

namespace GAME {
namespace {

using TestSupport::Chat;
using TestSupport::Datagram;
using TestSupport::Feed;
using TestSupport::LinkPair;
using TestSupport::SequenceOf;
using TestSupport::TypeOf;

class LinkRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
};

// b misses packet 2 of three. The first request goes when the gap is seen; the gap is asked for
// again after the time-out, then after twice, four times... it, never more than 4 s apart.
// With a measured round trip of 20 ms the time-out is 60 ms (20 plus four times the deviation of
// 10); before any measurement it is the initial 800 ms. Time moves in steps of 10 ms.
TEST_F(LinkRecoveryTest, GapsAreAskedForAgainAtThePaceOfTheRoundTrip)
{
    struct Case {
        bool measured;
        std::vector<int> requestTimes;
    };
    const Case cases[] = {
        {true, {70, 200, 450, 940, 1910, 3840, 7690, 11700}}, // the first request, at 0, was answered
        {false, {0, 810, 2420, 5630, 9640}},
    };
    for (const Case& c : cases) {
        LinkPair link(true, true);
        for (std::uint32_t i = 1; i <= 3; ++i)
            link.a.Send(*Chat(i));
        Feed(link.b, link.fromA[0]);
        Feed(link.b, link.fromA[2]);
        link.fromA.clear();
        ASSERT_EQ(link.fromB.size(), 1u);
        if (c.measured) {
            // a answers the request 20 ms later; the answer reaches b, the packet it resends does not.
            os.AdvanceMilliseconds(20);
            LinkPair::Deliver(link.fromB, link.a);
            ASSERT_EQ(TypeOf(link.fromA.at(0)), static_cast<unsigned int>(PACKET_LINK_CONTROL_ACK));
            Feed(link.b, link.fromA[0]);
            link.fromA.clear();
            EXPECT_EQ(link.b.GetRoundTrip().GetTimeoutUs(), 60000) << c.measured;
        }
        std::set<unsigned int> seen;
        std::vector<int> times;
        const int start = c.measured ? 20 : 0;
        for (int now = start; now <= 12000; now += 10) {
            if (now > start) {
                os.AdvanceMilliseconds(10);
                link.b.Update();
            }
            for (const Datagram& d : link.fromB) {
                if (TypeOf(d) == PACKET_REQUEST_RESEND && seen.insert(SequenceOf(d)).second) {
                    times.push_back(now);
                    EXPECT_EQ(LoadLittleEndian32(&d[20]), 1u);
                    EXPECT_EQ(LoadLittleEndian32(&d[24]), 3u);
                }
            }
        }
        EXPECT_EQ(times, c.requestTimes) << c.measured;
    }
}

// a's last packets are lost and nothing tells it so. After the time-out without an
// acknowledgement it asks b with a heartbeat, then after twice the time-out, and so on, but sends
// no packet again on a guess: the acknowledgements may only be late. The heartbeat that gets
// through shows b the gap, and b asks for exactly what it misses.
TEST_F(LinkRecoveryTest, UnacknowledgedPacketsAreAskedAboutAtThePaceOfTheRoundTrip)
{
    LinkPair link(true, true);
    link.a.Send(*Chat(1));
    link.a.Update(); // asks for an acknowledgement
    os.AdvanceMilliseconds(20);
    LinkPair::Deliver(link.fromA, link.b);
    LinkPair::Deliver(link.fromB, link.a);
    ASSERT_EQ(link.a.GetAcknowledgedSequence(), 2u);
    ASSERT_EQ(link.a.GetRoundTrip().GetTimeoutUs(), 60000);
    ASSERT_EQ(LinkPair::DrainChats(link.b), std::vector<std::uint32_t>{1});

    for (std::uint32_t i = 2; i <= 4; ++i)
        link.a.Send(*Chat(i));
    link.fromA.clear(); // lost
    std::vector<int> heartbeats;
    bool sentAgain = false;
    Datagram lastHeartbeat;
    for (int now = 0; now <= 600; now += 10) {
        if (now > 0)
            os.AdvanceMilliseconds(10);
        link.a.Update();
        for (const Datagram& d : link.fromA) {
            sentAgain = sentAgain || TypeOf(d) == PACKET_CHAT;
            if (TypeOf(d) == PACKET_HEARTBEAT) {
                heartbeats.push_back(now);
                lastHeartbeat = d;
            }
        }
        link.fromA.clear(); // everything a sends is lost
    }
    EXPECT_FALSE(sentAgain);
    EXPECT_EQ(heartbeats, (std::vector<int>{0, 70, 200, 450}));

    // The last heartbeat gets through: b asks for everything between what it has and it, and a
    // sends just that.
    Feed(link.b, lastHeartbeat);
    auto request = std::find_if(link.fromB.begin(), link.fromB.end(),
                                [](const Datagram& d) { return TypeOf(d) == PACKET_REQUEST_RESEND; });
    ASSERT_NE(request, link.fromB.end());
    EXPECT_EQ(LoadLittleEndian32(&(*request)[20]), 2u);
    EXPECT_EQ(LoadLittleEndian32(&(*request)[24]), SequenceOf(lastHeartbeat));
    LinkPair::Deliver(link.fromB, link.a);
    LinkPair::Deliver(link.fromA, link.b);
    link.b.DeliverStoredPackets();
    EXPECT_EQ(LinkPair::DrainChats(link.b), (std::vector<std::uint32_t>{2, 3, 4}));
}

// No loss on a real socket, but the peer's frames are uneven: every 200 ms it stalls for 40 ms
// and its acknowledgements come late. Late is not lost: nothing goes twice, and nothing is logged
// at error priority.
TEST_F(LinkRecoveryTest, LateAcknowledgementsMakeNothingGoTwice)
{
    LinkPair link(false, true);
    std::map<unsigned int, int> sends; // of each chat, by its number
    link.a.SetDatagramPath([&link, &sends](const unsigned char* data, int length) {
        const Datagram d(data, data + length);
        if (TypeOf(d) == PACKET_CHAT)
            ++sends[SequenceOf(d)];
        return link.a.SendToSocket(data, length);
    });
    std::vector<std::uint32_t> received;
    for (std::uint32_t ms = 0; ms < 3000; ++ms) {
        os.AdvanceMilliseconds(1);
        link.a.Send(*Chat(ms));
        link.a.Update();
        if (ms % 200 >= 40)
            link.b.Update();
        for (const std::uint32_t value : LinkPair::DrainChats(link.b))
            received.push_back(value);
    }
    for (int ms = 0; ms < 100; ++ms) {
        os.AdvanceMilliseconds(1);
        link.a.Update();
        link.b.Update();
        for (const std::uint32_t value : LinkPair::DrainChats(link.b))
            received.push_back(value);
    }
    ASSERT_EQ(received.size(), 3000u);
    ASSERT_EQ(sends.size(), 3000u);
    for (const auto& [sequence, count] : sends)
        ASSERT_EQ(count, 1) << "packet " << sequence;
    for (const TestSupport::TestEngine::Message& message : engine.Messages())
        EXPECT_NE(message.priority, LOG_ERROR) << message.text;
}

TEST_F(LinkRecoveryTest, TheWindowBoundsWhatIsInFlightAndQueuesTheRest)
{
    NetworkSettings settings;
    settings.initialWindowPackets = 8;
    settings.minWindowPackets = 4;
    LinkPair link(true, true, settings);
    for (std::uint32_t i = 1; i <= 50; ++i)
        link.a.Send(*Chat(i));
    std::size_t chats = 0;
    for (const Datagram& d : link.fromA)
        chats += TypeOf(d) == PACKET_CHAT ? 1 : 0;
    EXPECT_EQ(chats, 8u);
    EXPECT_EQ(link.a.GetPacketsInFlight(), 8u);
    EXPECT_EQ(link.a.GetSendQueueSize(), 42u);

    // Acknowledgements open the window; it grows as they come.
    std::vector<std::uint32_t> received;
    for (int round = 0; round < 20 && received.size() < 50; ++round) {
        LinkPair::Deliver(link.fromA, link.b);
        link.b.Update();
        LinkPair::Deliver(link.fromB, link.a);
        link.a.Update();
        for (std::uint32_t value : LinkPair::DrainChats(link.b))
            received.push_back(value);
        EXPECT_LE(link.a.GetPacketsInFlight(), link.a.GetSendWindow().GetPackets());
    }
    EXPECT_EQ(received.size(), 50u);
    EXPECT_EQ(link.a.GetSendQueueSize(), 0u);
    const unsigned int grown = link.a.GetSendWindow().GetPackets();
    EXPECT_GT(grown, 8u);

    // A loss among the packets in flight halves it, once for all of them.
    link.fromA.clear();
    for (std::uint32_t i = 51; i <= 60; ++i)
        link.a.Send(*Chat(i));
    std::vector<unsigned int> sequences;
    for (const Datagram& d : link.fromA) {
        if (TypeOf(d) == PACKET_CHAT)
            sequences.push_back(SequenceOf(d));
    }
    ASSERT_EQ(sequences.size(), 10u);
    for (unsigned int lost : {sequences[1], sequences[4]}) {
        RequestResendPacket request;
        request.SetHostID(0);
        request.firstSequenceNumber = lost - 1;
        request.lastSequenceNumber = lost + 1;
        Feed(link.a, TestSupport::Signed(request, 100 + lost, &TestSupport::kSessionKey));
    }
    EXPECT_EQ(link.a.GetSendWindow().GetPackets(), std::max(settings.minWindowPackets, grown / 2));
}

// A send shim between the links that loses 10% of the datagrams, sends 5% twice and holds 10%
// back until the next frame, so that they arrive out of order.
class LossyShim {
public:
    LossyShim(NetworkConnection& link, unsigned int seed) : link_(link), random_(seed)
    {
        link.SetDatagramPath([this](const unsigned char* data, int length) {
            const unsigned int draw = random_() % 100;
            if (draw < 10)
                return length; // lost
            if (draw < 20)
                held_.emplace_back(data, data + length);
            else
                link_.SendToSocket(data, length);
            if (draw >= 95)
                link_.SendToSocket(data, length); // duplicated
            return length;
        });
    }

    void ReleaseHeld()
    {
        std::vector<Datagram> held;
        held.swap(held_);
        for (const Datagram& d : held)
            link_.SendToSocket(d.data(), static_cast<int>(d.size()));
    }

private:
    NetworkConnection& link_;
    std::mt19937 random_;
    std::vector<Datagram> held_;
};

// On the real clock: 10,000 packets with at most 64 in flight arrive once and in order. The time
// any one of them takes is bounded by the time-out each link derives from its round trip: even a
// packet whose recovery fails four times in a row is there within 1 + 2 + 4 + 8 + 16 time-outs.
// The bound holds from the point where both links have measured their round trip. Time the test
// thread spends off the processor (a loop turn far longer than any real one) is taken out of each
// packet's delivery time, so that a loaded machine does not count as slow recovery.
TEST(LinkRealClockTest, TenThousandPacketsThroughALossyShimArriveOnceInOrderWithinTheRoundTripBound)
{
    InitializeTimeSystem();
    TestSupport::TestEngine engine;
    using Clock = std::chrono::steady_clock;
    LinkPair link(false, true);
    link.a.SetLogResends(false);
    link.b.SetLogResends(false);
    LossyShim aToB(link.a, 11);
    LossyShim bToA(link.b, 12);

    constexpr std::uint32_t kPackets = 10000;
    constexpr std::uint32_t kInFlight = 64;
    std::vector<Clock::time_point> sentAt(kPackets);
    std::vector<bool> measured(kPackets, false); // sent once both links knew their round trip
    std::vector<double> stalledBeforeMs(kPackets, 0.0);
    double stalledMs = 0; // summed length of the stretches between two checks that lasted beyond kStall
    constexpr std::chrono::milliseconds kStall(5);
    Clock::time_point turnStart = Clock::now();
    const auto noteStall = [&] {
        const Clock::time_point now = Clock::now();
        if (now - turnStart > kStall) {
            stalledMs += std::chrono::duration<double, std::milli>(now - turnStart).count();
        }
        turnStart = now;
    };
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    bool inOrder = true;
    double worstMs = 0;
    std::int64_t largestTimeoutUs = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (received < kPackets && Clock::now() < deadline) {
        noteStall();
        const bool known = link.a.GetRoundTrip().HasSample() && link.b.GetRoundTrip().HasSample();
        if (known) {
            largestTimeoutUs = std::max({largestTimeoutUs, link.a.GetRoundTrip().GetTimeoutUs(),
                                         link.b.GetRoundTrip().GetTimeoutUs()});
        }
        while (sent < kPackets && sent - received < kInFlight) {
            sentAt[sent] = Clock::now();
            measured[sent] = known;
            stalledBeforeMs[sent] = stalledMs;
            link.a.Send(*Chat(sent++));
        }
        link.a.Update();
        link.b.Update();
        aToB.ReleaseHeld();
        bToA.ReleaseHeld();
        noteStall();
        for (const std::uint32_t value : LinkPair::DrainChats(link.b)) {
            inOrder = inOrder && value == received;
            if (measured[value]) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sentAt[value]).count() -
                                  (stalledMs - stalledBeforeMs[value]);
                worstMs = std::max(worstMs, ms);
            }
            ++received;
        }
    }
    ASSERT_EQ(received, kPackets);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(link.b.GetIncomingCount(), 0u);
    EXPECT_EQ(link.b.GetDropCounts().badAuthentication, 0u);
    ASSERT_GT(largestTimeoutUs, 0);
    const double boundMs = 31.0 * static_cast<double>(largestTimeoutUs) / 1000.0;
    EXPECT_LT(worstMs, boundMs) << "largest time-out " << largestTimeoutUs << " us";
    RecordProperty("WorstDeliveryMs", static_cast<int>(worstMs));
    RecordProperty("LargestTimeoutUs", static_cast<int>(largestTimeoutUs));
}

} // namespace
} // namespace GAME
