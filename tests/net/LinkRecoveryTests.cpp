// Loss recovery at the pace of the round trip, the window that bounds what is in flight, and a
// soak on the real clock through a lossy send shim.
#include "LinkTestSupport.h"

#include "core/system/TimeSystem.h"
#include "net/link/FragmentAssembler.h"
#include "net/link/FragmentPacer.h"
#include "net/link/SendWindow.h"
#include "net/packets/control/FragmentPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/RequestResendPacket.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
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

// The types of the packets the link has delivered, in order, taken from it.
std::vector<unsigned int> DeliveredTypes(NetworkConnection& link)
{
    std::vector<unsigned int> types;
    while (std::unique_ptr<NetPacket> packet = link.PopIncomingPacket())
        types.push_back(packet->GetPacketType());
    return types;
}

// What a sends for chat 1, a packet of `fragments` fragments behind it, the heartbeat that
// follows those fragments and chat 4, split up by kind, through a link with an MTU of 200.
struct FragmentedStream {
    // What the stream delivers, in order: a chat, the large packet, a chat.
    inline static const std::vector<unsigned int> kTypes{PACKET_CHAT, PACKET_LINK_MTU_TEST, PACKET_CHAT};

    FragmentedStream(LinkPair& link, unsigned int fragments)
    {
        link.a.SetMTU(200);
        const std::size_t room = 200 - FragmentPacket::GetOverhead();
        LinkMTUTestPacket large;
        large.SetHostID(TestSupport::kClientId);
        large.payload.assign(fragments * room - 2 * room / 3, 0x42);
        link.a.Send(*Chat(1));
        link.a.Send(large);
        link.a.Send(*Chat(4));
        for (const Datagram& d : link.fromA) {
            if (TypeOf(d) == PACKET_FRAGMENT)
                largeFragments.push_back(d);
            else if (TypeOf(d) == PACKET_HEARTBEAT)
                heartbeat = d;
            else if (TypeOf(d) == PACKET_CHAT)
                (SequenceOf(d) == 1 ? first : last) = d;
        }
        link.fromA.clear();
        EXPECT_EQ(largeFragments.size(), fragments);
        EXPECT_EQ(SequenceOf(heartbeat), 3u);
        EXPECT_EQ(SequenceOf(last), 4u);
    }

    // b takes chat 1, the large packet's first fragment, the heartbeat and chat 4: the rest of the
    // large packet is still to come.
    void FeedAllButTheLargePacketsLaterFragments(NetworkConnection& b) const
    {
        Feed(b, first);
        Feed(b, largeFragments[0]);
        Feed(b, heartbeat);
        Feed(b, last);
    }

    Datagram first;
    std::vector<Datagram> largeFragments; // packet 2
    Datagram heartbeat;                   // 3
    Datagram last;                        // 4
};

// The resend requests a link sent: the range each asks for, (first, last).
std::vector<std::pair<unsigned int, unsigned int>> Requests(const std::vector<Datagram>& sent)
{
    std::vector<std::pair<unsigned int, unsigned int>> ranges;
    for (const Datagram& d : sent) {
        if (TypeOf(d) == PACKET_REQUEST_RESEND)
            ranges.emplace_back(LoadLittleEndian32(&d[20]), LoadLittleEndian32(&d[24]));
    }
    return ranges;
}

// b sees a gap when it gets a packet numbered past one it misses. A packet whose fragments are
// coming in is on its way: a gap of it alone is not asked for. A gap is asked for at once when it
// also holds a packet of which nothing came, when the last of the packet's fragments came (a pass
// goes out in order, so it brought what it will), or when the fragments stopped longer ago than
// the time-out (800 ms before any round trip was measured).
TEST_F(LinkRecoveryTest, AGapOfAPacketWhoseFragmentsAreComingIsNotAskedFor)
{
    enum Step { First, ThreeFragments, LastFragment, Heartbeat, Last, Wait900 };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<unsigned int, unsigned int>> requests;
    };
    const Case cases[] = {
        {"its fragments are coming", {First, ThreeFragments, Heartbeat}, {}},
        {"nothing of it came", {First, Heartbeat}, {{1, 3}}},
        {"nothing came of the heartbeat behind it either", {First, ThreeFragments, Last}, {{1, 4}}},
        {"its fragments stopped", {First, ThreeFragments, Wait900, Heartbeat}, {{1, 3}}},
        {"its fragments came before the time-out", {First, ThreeFragments, Wait900, ThreeFragments, Heartbeat}, {}},
        {"the last of its fragments came", {First, ThreeFragments, LastFragment, Heartbeat}, {{1, 3}}},
        {"more came after the last of them", {First, LastFragment, ThreeFragments, Heartbeat}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkPair link(true, true);
        const FragmentedStream stream(link, 8);
        std::size_t fragmentsFed = 0;
        for (const Step step : c.steps) {
            switch (step) {
            case First:
                Feed(link.b, stream.first);
                break;
            case ThreeFragments:
                for (int i = 0; i < 3; ++i)
                    Feed(link.b, stream.largeFragments.at(fragmentsFed++));
                break;
            case LastFragment:
                Feed(link.b, stream.largeFragments.back());
                break;
            case Heartbeat:
                Feed(link.b, stream.heartbeat);
                break;
            case Last:
                Feed(link.b, stream.last);
                break;
            case Wait900:
                os.AdvanceMilliseconds(900);
                break;
            }
        }
        EXPECT_EQ(Requests(link.fromB), c.requests);
    }
}

// The fragments of a long packet keep coming, one every 200 ms, for 1.8 s: b asks for nothing
// while they do, although that is longer than its time-out of 800 ms. The last one is lost: the
// gap is asked for once no fragment had come for longer than the time-out by b's last read (b
// asks before it reads; updates 10 ms apart), and the packet, once whole, is delivered in its
// place.
TEST_F(LinkRecoveryTest, APacketWhoseFragmentsKeepComingIsAskedForOnlyWhenTheyStop)
{
    LinkPair link(true, true);
    const FragmentedStream stream(link, 11);
    stream.FeedAllButTheLargePacketsLaterFragments(link.b);
    std::vector<int> requestTimes;
    std::size_t fed = 1;
    for (int now = 10; now <= 3000; now += 10) {
        os.AdvanceMilliseconds(10);
        if (now % 200 == 0 && fed < 10)
            Feed(link.b, stream.largeFragments[fed++]);
        link.b.Update();
        for (const auto& range : Requests(link.fromB)) {
            EXPECT_EQ(range, std::make_pair(1u, 3u));
            requestTimes.push_back(now);
        }
        link.fromB.clear();
    }
    EXPECT_EQ(requestTimes, std::vector<int>{1800 + 820});

    Feed(link.b, stream.largeFragments[10]);
    link.b.Update();
    EXPECT_EQ(DeliveredTypes(link.b), FragmentedStream::kTypes);
}

// A packet's fragments come in passes seconds apart, each answering a request: b keeps what every
// pass brought, although the packet takes longer than the set's time-out, and joins the packet
// when the last pass made it whole. A pass that came starts the back-off of the requests over:
// each is asked for again the time-out (800 ms) after its fragments stopped, and only a request
// that brought nothing waits twice as long for the next.
TEST_F(LinkRecoveryTest, APacketIsJoinedFromPassesThatEachAnswerARequest)
{
    LinkPair link(true, true);
    const FragmentedStream stream(link, 11);
    stream.FeedAllButTheLargePacketsLaterFragments(link.b);
    // The fragments each pass brings, by the time it comes.
    const std::map<int, std::vector<std::size_t>> passes = {
        {1000, {1, 2, 3}}, {2000, {4, 5, 6}}, {6000, {7, 8, 9, 10}}};
    std::set<unsigned int> seen; // a request goes twice when its acknowledgement does not come
    std::vector<int> requestTimes;
    for (int now = 10; now <= 12000; now += 10) {
        os.AdvanceMilliseconds(10);
        if (const auto pass = passes.find(now); pass != passes.end()) {
            for (const std::size_t index : pass->second)
                Feed(link.b, stream.largeFragments[index]);
        }
        link.b.Update();
        for (const Datagram& d : link.fromB) {
            if (TypeOf(d) == PACKET_REQUEST_RESEND && seen.insert(SequenceOf(d)).second)
                requestTimes.push_back(now);
        }
        for (const auto& range : Requests(link.fromB))
            EXPECT_EQ(range, std::make_pair(1u, 3u));
        link.fromB.clear();
    }
    EXPECT_EQ(requestTimes, (std::vector<int>{820, 1820, 2820, 4430}));
    EXPECT_EQ(DeliveredTypes(link.b), FragmentedStream::kTypes);
}

// A large packet lost its last fragment, and the MTU went down before it went again: the pass
// that answers b's request is cut anew to the smaller MTU, and b, which holds fragments of the
// first cut, starts the packet again from the new one and joins it.
TEST_F(LinkRecoveryTest, APacketCutAnewAtASmallerMtuIsJoinedFromTheNewCut)
{
    LinkPair link(true, true);
    const FragmentedStream stream(link, 8);
    Feed(link.b, stream.first);
    for (std::size_t i = 0; i + 1 < stream.largeFragments.size(); ++i)
        Feed(link.b, stream.largeFragments[i]);
    Feed(link.b, stream.heartbeat);
    Feed(link.b, stream.last);
    for (int update = 0; update < 2; ++update) { // b asks before it reads
        os.AdvanceMilliseconds(900);
        link.b.Update();
    }
    ASSERT_EQ(Requests(link.fromB).size(), 1u);

    link.a.SetMTU(120);
    LinkPair::Deliver(link.fromB, link.a); // the heartbeat's answer and the request
    std::size_t fragments = 0;
    for (const Datagram& d : link.fromA) {
        if (TypeOf(d) != PACKET_FRAGMENT)
            continue;
        ++fragments;
        EXPECT_LE(d.size(), 120u);
    }
    EXPECT_GT(fragments, stream.largeFragments.size());
    LinkPair::Deliver(link.fromA, link.b);
    link.b.DeliverStoredPackets();
    EXPECT_EQ(DeliveredTypes(link.b), FragmentedStream::kTypes);
}

// The heartbeat behind a group of a large packet's fragments arrives before the packet is whole,
// and its answer cannot acknowledge the packet. Once it is whole, b answers that heartbeat again
// with everything delivered, so that a learns it at once rather than at its next heartbeat, and
// sends on what waits behind the packet.
TEST_F(LinkRecoveryTest, ALargePacketIsAcknowledgedAsSoonAsItIsWhole)
{
    LinkPair link(true, true);
    const FragmentedStream stream(link, 8);
    const auto acknowledgements = [&link] {
        std::vector<unsigned int> numbers;
        for (const Datagram& d : link.fromB) {
            if (TypeOf(d) == PACKET_HEARTBEAT_RESPONSE)
                numbers.push_back(LoadLittleEndian32(&d[NetPacketHeader::kSize + 8]));
        }
        return numbers;
    };
    Feed(link.b, stream.first);
    for (std::size_t i = 0; i + 1 < stream.largeFragments.size(); ++i)
        Feed(link.b, stream.largeFragments[i]);
    Feed(link.b, stream.heartbeat);
    link.b.DeliverStoredPackets();
    EXPECT_EQ(acknowledgements(), std::vector<unsigned int>{1});
    Feed(link.b, stream.largeFragments.back());
    link.b.DeliverStoredPackets();
    EXPECT_EQ(acknowledgements(), (std::vector<unsigned int>{1, 3}));
    EXPECT_TRUE(Requests(link.fromB).empty());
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

    // A loss among the packets in flight while the round trip stays flat (every answer here
    // takes no time) is loss on the way, not a full path: the window stays as it is.
    const auto sendTenAndLoseTwo = [&link](unsigned int firstChat, unsigned int requestBase) {
        link.fromA.clear();
        for (std::uint32_t i = firstChat; i < firstChat + 10; ++i)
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
            Feed(link.a, TestSupport::Signed(request, requestBase + lost, &TestSupport::kSessionKey));
        }
    };
    sendTenAndLoseTwo(51, 100);
    EXPECT_EQ(link.a.GetSendWindow().GetPackets(), grown);

    // Answers that come later and later show a queue filling on the path: a loss then halves
    // the window, once for all the packets in flight.
    for (int round = 1; round <= 4; ++round) {
        link.a.Send(*Chat(100 + round));
        link.a.Update();
        LinkPair::Deliver(link.fromA, link.b);
        link.b.Update();
        os.AdvanceMilliseconds(50 * round);
        LinkPair::Deliver(link.fromB, link.a);
    }
    ASSERT_TRUE(link.a.GetSendWindow().ShowsQueueing());
    const unsigned int beforeLoss = link.a.GetSendWindow().GetPackets();
    sendTenAndLoseTwo(200, 1000);
    EXPECT_EQ(link.a.GetSendWindow().GetPackets(), std::max(settings.minWindowPackets, beforeLoss / 2));
}

// The rule that tells a full path from loss on the way. Round trips in ms: the samples
// measured one second apart, the smoothed round trip after the last; the queueing floor is 10 ms.
TEST(SendWindowTest, ALossShrinksTheWindowOnlyWhenTheRoundTripShowsAQueue)
{
    struct Case {
        const char* what;
        std::vector<std::int64_t> samplesMs;
        std::int64_t smoothedMs;
        bool shrinks;
    };
    const Case cases[] = {
        {"nothing measured yet", {}, 0, false},
        {"flat round trip", {20, 21, 20, 22}, 21, false},
        {"a rise below the floor", {20, 25, 28, 29}, 29, false},
        {"a rise beyond the floor and half the minimum", {20, 30, 40, 45}, 45, true},
        {"a long path: a rise below half its minimum", {100, 120, 130, 140}, 140, false},
        {"a long path: a rise beyond half its minimum", {100, 130, 150, 160}, 160, true},
        {"one short sample is the reference", {60, 5, 60, 60}, 60, true},
    };
    for (const Case& c : cases) {
        SendWindow window(SendWindow::Limits{});
        std::int64_t nowUs = 0;
        for (const std::int64_t sample : c.samplesMs) {
            nowUs += 1000000;
            window.OnRoundTrip(sample * 1000, c.smoothedMs * 1000, nowUs);
        }
        EXPECT_EQ(window.ShowsQueueing(), c.shrinks) << c.what;
        EXPECT_EQ(window.OnLoss(10, 40), c.shrinks) << c.what;
        EXPECT_EQ(window.GetPackets(), c.shrinks ? 16u : 32u) << c.what;
    }
}

// A path whose round trip grew for good (a longer route) is not a queue for ever: the minimum it
// is measured against is the smallest of the last ten to twenty seconds.
TEST(SendWindowTest, TheReferenceMinimumAgesOut)
{
    SendWindow window(SendWindow::Limits{});
    window.OnRoundTrip(20000, 20000, 0);
    std::int64_t nowUs = 0;
    for (int second = 1; second <= 25; ++second) {
        nowUs += 1000000;
        window.OnRoundTrip(80000, 80000, nowUs);
        if (second < 10) {
            EXPECT_TRUE(window.ShowsQueueing()) << second;
        }
    }
    EXPECT_EQ(window.GetMinimumRoundTripUs(), 80000);
    EXPECT_FALSE(window.ShowsQueueing());
}

// Fragment bytes go as the peer reads them: a window of a burst (100 KB here) at first, which
// grows by what the peer reads while the window is full, up to the largest packet (1 MB), and
// however large it is, one frame sends no more than a burst.
TEST(FragmentAssemblerTest, TheOpenSetLimitDropsTheQuietestSetAndStillJoinsAPacketAtZero)
{
    // Three packets of two fragments each, their first fragments 10 ms apart, then each one's
    // second, the latest packet's first: the limit decides which sets are still open to be
    // completed, those that took a fragment last.
    const std::vector<unsigned char> slice(64, 0x5a);
    struct Case {
        unsigned int maxOpenSets;
        std::vector<unsigned int> joined; // the packets completed, in the order asked
    };
    const Case cases[] = {{0, {3}}, {1, {3}}, {2, {3, 2}}, {3, {3, 2, 1}}};
    for (const Case& c : cases) {
        FragmentAssembler::Limits limits;
        limits.maxOpenSets = c.maxOpenSets;
        FragmentAssembler assembler(limits);
        std::vector<unsigned char> bytes;
        for (unsigned int packet = 1; packet <= 3; ++packet)
            EXPECT_EQ(assembler.Add(packet, 2, 0, slice.data(), slice.size(), int(packet) * 10, bytes),
                      FragmentAssembler::Result::Incomplete)
                << c.maxOpenSets;
        EXPECT_EQ(assembler.GetSetCount(), std::max(1u, c.maxOpenSets)) << c.maxOpenSets;
        std::vector<unsigned int> joined;
        for (unsigned int packet = 3; packet >= 1; --packet) {
            if (assembler.Add(packet, 2, 1, slice.data(), slice.size(), 40, bytes) ==
                FragmentAssembler::Result::Complete) {
                EXPECT_EQ(bytes.size(), 2 * slice.size());
                joined.push_back(packet);
            }
        }
        EXPECT_EQ(joined, c.joined) << c.maxOpenSets;
    }
}

TEST(FragmentPacerTest, TheWindowGrowsWhileThePeerReadsItFull)
{
    constexpr std::uint64_t kB = 1000;
    FragmentPacer pacer(100 * kB, 1000 * kB);
    EXPECT_TRUE(pacer.MayGo(100 * kB));
    pacer.OnSent(100 * kB);
    EXPECT_FALSE(pacer.MayGo(1));
    pacer.EndFrame();
    pacer.OnRead({100 * kB, 1});
    EXPECT_EQ(pacer.GetWindow(), 200 * kB);

    pacer.OnSent(100 * kB);
    EXPECT_FALSE(pacer.MayGo(1)) << "a burst a frame";
    pacer.EndFrame();
    EXPECT_TRUE(pacer.MayGo(100 * kB));
    pacer.OnSent(100 * kB);
    pacer.EndFrame();
    EXPECT_FALSE(pacer.MayGo(1)) << "the window is full";
    pacer.OnRead({300 * kB, 3});
    EXPECT_EQ(pacer.GetWindow(), 400 * kB);

    // Little sent: what the peer reads tells nothing of the path.
    pacer.OnSent(50 * kB);
    pacer.OnRead({350 * kB, 4});
    EXPECT_EQ(pacer.GetWindow(), 400 * kB);

    while (pacer.GetWindow() < 1000 * kB) {
        const std::uint64_t before = pacer.GetWindow();
        for (std::uint64_t sent = 0; sent < before; sent += 100 * kB) {
            ASSERT_TRUE(pacer.MayGo(100 * kB));
            pacer.OnSent(100 * kB);
            pacer.EndFrame();
        }
        pacer.OnRead(pacer.GetSentMark());
        ASSERT_GT(pacer.GetWindow(), before);
    }
    EXPECT_EQ(pacer.GetWindow(), 1000 * kB);

    // When the peer has read everything, one fragment may go, however large.
    pacer.OnSent(100 * kB);
    pacer.OnRead(pacer.GetSentMark());
    EXPECT_TRUE(pacer.MayGo(5000 * kB));
}

// The peer asks its system for a buffer of twice the largest packet, and the system counts each
// datagram at its bytes and its bookkeeping (832 bytes for one of 100 bytes) against twice that.
// However large the window, small fragments stop going while those unread would fill the buffer
// as the system counts them, and go on as the peer reads them.
TEST(FragmentPacerTest, SmallFragmentsWaitingUnreadFitThePeersBufferAsTheSystemCountsThem)
{
    constexpr std::uint64_t kLargest = 1024 * 1024;
    constexpr std::uint64_t kDatagram = 100;
    FragmentPacer pacer(128 * 1024, kLargest);
    while (pacer.GetWindow() < kLargest) {
        for (std::uint64_t sent = 0; sent < pacer.GetWindow(); sent += 64 * 1024) {
            pacer.OnSent(64 * 1024);
            pacer.EndFrame();
        }
        pacer.OnRead(pacer.GetSentMark());
    }
    std::uint64_t unread = 0;
    for (int frame = 0; frame < 100; ++frame, pacer.EndFrame()) {
        for (; pacer.MayGo(kDatagram); ++unread)
            pacer.OnSent(kDatagram);
    }
    EXPECT_LT(unread * kDatagram, kLargest / 2) << "the window would let a megabyte go";
    EXPECT_LE(unread * 832, 4 * kLargest);
    EXPECT_GT(unread * 832, 2 * kLargest) << "the buffer is used";
    pacer.OnRead(pacer.GetSentMark());
    EXPECT_TRUE(pacer.MayGo(kDatagram));
    pacer.OnSent(kDatagram);
    EXPECT_TRUE(pacer.MayGo(kDatagram));
}

// A packet still missed after the peer read its fragments halves the window, once for everything
// sent before the halving, never below a burst.
TEST(FragmentPacerTest, ALossHalvesTheWindowOnceForWhatWentBeforeIt)
{
    constexpr std::uint64_t kB = 1000;
    FragmentPacer pacer(100 * kB, 1000 * kB);
    for (int round = 0; round < 3; ++round) {
        for (std::uint64_t sent = 0; sent < pacer.GetWindow(); sent += 100 * kB) {
            pacer.OnSent(100 * kB);
            pacer.EndFrame();
        }
        pacer.OnRead(pacer.GetSentMark());
    }
    ASSERT_EQ(pacer.GetWindow(), 800 * kB);
    const std::uint64_t firstPassEnd = pacer.GetSent();
    pacer.OnLoss(firstPassEnd);
    EXPECT_EQ(pacer.GetWindow(), 400 * kB);
    pacer.OnLoss(firstPassEnd);
    EXPECT_EQ(pacer.GetWindow(), 400 * kB);
    for (const std::uint64_t expected : {200 * kB, 100 * kB, 100 * kB}) {
        pacer.OnSent(100 * kB); // a pass after the halving
        pacer.OnLoss(pacer.GetSent());
        EXPECT_EQ(pacer.GetWindow(), expected);
    }
}

// A path simulated on the fake clock, millisecond by millisecond: each way takes `delayMs`; from
// a to b datagrams also pass a bottleneck that serves one every `serviceMs` from a queue of
// `capacity` (0: no bottleneck), and a datagram meeting a full queue is lost; besides, each way
// loses `randomLossPercent` at random. a always has more to send than the window lets go.
struct PathRun {
    unsigned int windowShrinks = 0;
    unsigned int finalWindow = 0;
    std::size_t chatsSent = 0;     // chat datagrams a sent, resends included
    std::size_t chatsOverflowed = 0; // of them, lost at the full queue
    std::size_t delivered = 0;
    bool inOrder = true;
};

struct PathShape {
    int delayMs;
    int serviceMs;
    std::size_t capacity;
    unsigned int randomLossPercent;
};

PathRun RunThroughPath(TestSupport::FakeOs& os, const PathShape& shape, int durationMs)
{
    struct InTransit {
        int arrivalMs;
        Datagram bytes;
    };
    LinkPair link(true, true);
    link.a.SetLogResends(false);
    link.b.SetLogResends(false);
    std::mt19937 random(5);
    std::deque<Datagram> queue;
    std::deque<InTransit> toB;
    std::deque<InTransit> toA;
    PathRun run;
    std::uint32_t next = 0;
    unsigned int previousWindow = link.a.GetSendWindow().GetPackets();
    for (int now = 0; now < durationMs; ++now) {
        os.AdvanceMilliseconds(1);
        while (link.a.GetSendQueueSize() < 64)
            link.a.Send(*Chat(next++));
        link.a.Update();
        link.b.Update();
        const auto lostAtRandom = [&] { return random() % 100 < shape.randomLossPercent; };
        for (Datagram& d : link.fromA) {
            const bool chat = TypeOf(d) == PACKET_CHAT;
            run.chatsSent += chat ? 1 : 0;
            if (lostAtRandom())
                continue;
            if (shape.capacity == 0) {
                toB.push_back({now + shape.delayMs, std::move(d)});
            } else if (queue.size() >= shape.capacity) {
                run.chatsOverflowed += chat ? 1 : 0;
            } else {
                queue.push_back(std::move(d));
            }
        }
        link.fromA.clear();
        if (!queue.empty() && now % shape.serviceMs == 0) {
            toB.push_back({now + shape.delayMs, std::move(queue.front())});
            queue.pop_front();
        }
        for (Datagram& d : link.fromB) {
            if (!lostAtRandom())
                toA.push_back({now + shape.delayMs, std::move(d)});
        }
        link.fromB.clear();
        for (auto* transit : {&toB, &toA}) {
            NetworkConnection& to = transit == &toB ? link.b : link.a;
            while (!transit->empty() && transit->front().arrivalMs <= now) {
                Feed(to, transit->front().bytes);
                transit->pop_front();
            }
        }
        for (const std::uint32_t value : LinkPair::DrainChats(link.b)) {
            run.inOrder = run.inOrder && value == run.delivered;
            ++run.delivered;
        }
        const unsigned int window = link.a.GetSendWindow().GetPackets();
        run.windowShrinks += window < previousWindow ? 1 : 0;
        previousWindow = window;
    }
    run.finalWindow = previousWindow;
    return run;
}

// A full path backs the link off: the bottleneck (one datagram a millisecond, 30 queued, 20 ms
// of round trip besides) holds about 50 packets, far below the window's ceiling of 128. The
// queue shows in the round trip before it overflows, so the window shrinks and few packets meet
// the full queue, while the link still fills the bottleneck.
TEST_F(LinkRecoveryTest, ASaturatedPathMakesTheWindowBackOff)
{
    const int durationMs = 20000;
    const PathRun run = RunThroughPath(os, PathShape{10, 1, 30, 0}, durationMs);
    EXPECT_TRUE(run.inOrder);
    EXPECT_GT(run.windowShrinks, 0u);
    EXPECT_LT(run.finalWindow, 128u);
    EXPECT_LT(static_cast<double>(run.chatsOverflowed), 0.03 * static_cast<double>(run.chatsSent))
        << run.chatsOverflowed << " of " << run.chatsSent;
    // The bottleneck serves 1000 datagrams a second, heartbeats among them.
    EXPECT_GT(run.delivered, static_cast<std::size_t>(durationMs) * 8 / 10);
}

// Loss on the way with a flat round trip leaves the window alone: it grows to its ceiling and
// stays there, however many packets are lost.
TEST_F(LinkRecoveryTest, RandomLossOnAFlatRoundTripLeavesTheWindowOpen)
{
    struct Case {
        unsigned int lossPercent;
    };
    for (const Case c : {Case{1}, Case{10}}) {
        const PathRun run = RunThroughPath(os, PathShape{10, 1, 0, c.lossPercent}, 5000);
        EXPECT_TRUE(run.inOrder) << c.lossPercent;
        EXPECT_GT(run.delivered, 1000u) << c.lossPercent;
        EXPECT_EQ(run.windowShrinks, 0u) << c.lossPercent;
        EXPECT_EQ(run.finalWindow, 128u) << c.lossPercent;
    }
}

// An answer to a heartbeat that was lost and sent again still acknowledges, but its round trip
// would count the time its recovery took: it is not taken, so that one lost answer cannot
// stretch the time-outs of a lossy link.
TEST_F(LinkRecoveryTest, AnAnswerSentAgainAcknowledgesButDoesNotTimeTheRoundTrip)
{
    LinkPair link(true, true);
    link.a.Send(*Chat(1));
    link.a.Update(); // the chat and a heartbeat asking for its acknowledgement
    LinkPair::Deliver(link.fromA, link.b);
    ASSERT_EQ(link.fromB.size(), 1u);
    ASSERT_EQ(TypeOf(link.fromB[0]), static_cast<unsigned int>(PACKET_HEARTBEAT_RESPONSE));
    link.fromB.clear(); // the answer is lost

    // 300 ms later a packet of b's shows a the gap; a asks for it and b sends the answer again.
    os.AdvanceMilliseconds(300);
    ChatPacket fromServer;
    fromServer.SetHostID(0);
    fromServer.values = {7};
    link.b.Send(fromServer);
    LinkPair::Deliver(link.fromB, link.a);
    LinkPair::Deliver(link.fromA, link.b);
    ASSERT_TRUE(std::any_of(link.fromB.begin(), link.fromB.end(), [](const Datagram& d) {
        return TypeOf(d) == PACKET_HEARTBEAT_RESPONSE;
    }));
    LinkPair::Deliver(link.fromB, link.a);

    EXPECT_EQ(link.a.GetAcknowledgedSequence(), 2u); // the chat and the heartbeat
    EXPECT_EQ(link.a.GetPacketsInFlight(), 0u);
    ASSERT_TRUE(link.a.GetRoundTrip().HasSample()); // the answer to the request, at once
    EXPECT_LT(link.a.GetRoundTrip().GetSmoothedUs(), 1000);
    EXPECT_LT(link.a.GetSendWindow().GetMinimumRoundTripUs(), 1000);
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
