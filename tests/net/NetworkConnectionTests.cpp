/*
 * Tests of NetworkConnection's numbering, gap requests, resends, fragmenting, out-of-band
 * handling, heartbeats and refusal of hostile datagrams. Most tests build a LinkPair whose links
 * capture datagrams instead of sending them. A test then hands chosen datagrams to the other side
 * with Feed, out of order or more than once, and checks sequence numbers, header bytes, store
 * sizes and drop counters. Time moves only through the FakeOs, so resend, heartbeat and expiry
 * deadlines are hit exactly by AdvanceMilliseconds followed by Update. Hostile input is built with
 * Signed and Fragment, which number and sign packets by hand. Two longer tests push whole streams
 * over loopback, one through LossyPath, and check that every packet arrives once and in order.
 */
#include "LinkTestSupport.h"
#include "NetTestBytes.h"

#include "core/system/TimeSystem.h"
#include "net/link/NetworkConnection.h"
#include "net/packets/ChatPacket.h"
#include "net/packets/control/FragmentPacket.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/packets/control/LinkControlAckPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/RequestResendPacket.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <tuple>

namespace GAME {
namespace {

using TestSupport::Chat;
using TestSupport::Datagram;
using TestSupport::IsOutOfBand;
using TestSupport::kClientId;
using TestSupport::kSessionKey;
using TestSupport::LinkPair;
using TestSupport::LossyPath;
using TestSupport::SequenceOf;
using TestSupport::Signed;
using TestSupport::TypeOf;

// Default settings, the same ones LinkPair builds its links with. Tests read the default key text
// and the fragment limits from here.
const NetworkSettings kSettings;

// Fragment `index` of `count` of packet 1, one byte of it, signed with the key.
Datagram Fragment(unsigned int count, unsigned int index, const std::vector<unsigned char>* key,
                  unsigned int sequence = 1, std::size_t bytes = 1)
{
    FragmentPacket fragment;
    fragment.SetHostID(kClientId);
    // Count and index are stored as given, so callers can build fragments that no real sender
    // produces.
    fragment.fragmentCount = count;
    fragment.fragmentNumber = index;
    // The payload is `bytes` bytes, each of value 1. Large payloads let a test push a fragment set
    // toward the assembled-size limit.
    fragment.payload.assign(bytes, 1);
    return Signed(fragment, sequence, key);
}

class NetworkConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    // Same as TestSupport::Feed; as a fixture member it can be called unqualified.
    static void Feed(NetworkConnection& link, const Datagram& d) { link.ProcessDatagram(d.data(), d.size()); }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
};

TEST_F(NetworkConnectionTest, FirstPacketIsNumberOneAndDeliveredAtOnce)
{
    // Capturing pair with a shared key: datagrams wait in fromA and fromB until the test feeds
    // them.
    LinkPair link(true, true);
    EXPECT_GT(link.a.Send(*Chat(10)), 0);
    ASSERT_EQ(link.fromA.size(), 1u);
    EXPECT_EQ(SequenceOf(link.fromA[0]), 1u);
    Feed(link.b, link.fromA[0]);
    // Number 1 is the next expected, so b delivers it straight away.
    EXPECT_EQ(link.b.GetLastDeliveredSequence(), 1u);
    std::unique_ptr<NetPacket> packet = link.b.PopIncomingPacket();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<ChatPacket&>(*packet).values, std::vector<std::uint32_t>{10});
    EXPECT_EQ(packet->GetHeader().GetHostID(), kClientId);
}

TEST_F(NetworkConnectionTest, SendingOnAnUnconnectedLinkIsRefused)
{
    // Never bound or connected, so Send returns 0, logs the attempt, and keeps nothing for
    // resending.
    NetworkConnection lone(kSettings);
    EXPECT_EQ(lone.Send(*Chat(1)), 0);
    EXPECT_TRUE(engine.Logged("Attempt to send packet on a connection that is unbound or unconnected"));
    EXPECT_EQ(lone.GetTransmitStoreSize(), 0u);
}

TEST_F(NetworkConnectionTest, AGapIsRequestedAtOnceAndFilledInOrder)
{
    LinkPair link(true, true);
    for (std::uint32_t i = 1; i <= 3; ++i)
        link.a.Send(*Chat(i));
    Feed(link.b, link.fromA[0]);
    // Packet 2 is skipped: b delivers 1, holds 3 and sends one resend request at once.
    Feed(link.b, link.fromA[2]);
    EXPECT_EQ(link.DrainChats(link.b), std::vector<std::uint32_t>{1});
    ASSERT_EQ(link.fromB.size(), 1u);
    const Datagram request = link.fromB[0];
    EXPECT_EQ(TypeOf(request), static_cast<unsigned int>(PACKET_REQUEST_RESEND));
    EXPECT_TRUE(IsOutOfBand(request));
    // Bytes 20 and 24 carry the range ends, 1 and 3; only 2 lies strictly between them.
    EXPECT_EQ(LoadLittleEndian32(&request[20]), 1u);
    EXPECT_EQ(LoadLittleEndian32(&request[24]), 3u);

    // The sender acknowledges the request and sends packet 2 again, byte for byte.
    link.fromA.clear();
    Feed(link.a, request);
    ASSERT_EQ(link.fromA.size(), 2u);
    EXPECT_EQ(TypeOf(link.fromA[0]), static_cast<unsigned int>(PACKET_LINK_CONTROL_ACK));
    EXPECT_EQ(SequenceOf(link.fromA[1]), 2u);
    // b keeps its out-of-band request until the acknowledgement is fed back to it.
    EXPECT_EQ(link.b.GetOutOfBandStoreSize(), 1u);
    Feed(link.b, link.fromA[0]);
    EXPECT_EQ(link.b.GetOutOfBandStoreSize(), 0u);

    Feed(link.b, link.fromA[1]);
    // Packets 2 and 3 come out together once DeliverStoredPackets runs, 3 having arrived early.
    link.b.DeliverStoredPackets();
    EXPECT_EQ(link.DrainChats(link.b), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(link.fromB.size(), 1u); // no further request
}

TEST_F(NetworkConnectionTest, DuplicatesAreDroppedAndCounted)
{
    LinkPair link(true, true);
    // Switched on so that the link stats count the duplicate.
    link.b.SetStatisticsGathering(true);
    link.a.Send(*Chat(1));
    Feed(link.b, link.fromA[0]);
    Feed(link.b, link.fromA[0]);
    EXPECT_EQ(link.DrainChats(link.b).size(), 1u);
    EXPECT_EQ(link.b.GetLinkStats().GetDuplicatePacketsReceived(), 1u);
    EXPECT_TRUE(engine.Logged("Duplicate packet received (seq num 1)"));
}

TEST_F(NetworkConnectionTest, ResendRangeSendsOnlyTheNumbersStrictlyBetween)
{
    LinkPair link(true, true);
    for (std::uint32_t i = 1; i <= 10; ++i)
        link.a.Send(*Chat(i));
    link.fromA.clear();
    // Both ends are exclusive: 5 and 9 are not resent.
    link.a.ResendTransmitRange(5, 9);
    std::vector<unsigned int> sequences;
    for (const Datagram& d : link.fromA)
        sequences.push_back(SequenceOf(d));
    EXPECT_EQ(sequences, (std::vector<unsigned int>{6, 7, 8}));
}

TEST_F(NetworkConnectionTest, DatagramsAboveTheMtuGoAsFragmentsAndAreJoinedOnce)
{
    LinkPair link(true, true);
    const unsigned int mtu = 200;
    // Only a's limit is lowered, so every datagram from a must fit in 200 bytes.
    link.a.SetMTU(mtu);
    LinkMTUTestPacket big;
    big.SetHostID(kClientId);
    // 313 payload bytes plus 24 make 337 = 168 + 168 + 1, where 168 = 200 - 32. With 32 more bytes
    // around each piece, the fragments are 200, 200 and 33 bytes.
    big.payload.resize(2 * (mtu - 32) + 1 - 24);
    for (std::size_t i = 0; i < big.payload.size(); ++i)
        big.payload[i] = static_cast<unsigned char>(i);
    link.a.Send(big);
    // The fragments, then a heartbeat whose answer will tell that b read them.
    ASSERT_EQ(link.fromA.size(), 4u);
    EXPECT_EQ(TypeOf(link.fromA[3]), static_cast<unsigned int>(PACKET_HEARTBEAT));
    // All three fragments share number 1, so the heartbeat takes number 2.
    EXPECT_EQ(SequenceOf(link.fromA[3]), 2u);
    const std::size_t sizes[] = {mtu, mtu, 33};
    for (unsigned int index = 0; index < 3; ++index) {
        const Datagram& d = link.fromA[index];
        EXPECT_EQ(d.size(), sizes[index]);
        EXPECT_EQ(TypeOf(d), static_cast<unsigned int>(PACKET_FRAGMENT));
        EXPECT_EQ(SequenceOf(d), 1u);
        // Byte 3 carries the host id, here with the out-of-band bit clear; bytes 20 and 24 hold
        // the fragment count and index.
        EXPECT_EQ(d[3], kClientId);
        EXPECT_EQ(LoadLittleEndian32(&d[20]), 3u);
        EXPECT_EQ(LoadLittleEndian32(&d[24]), index);
        // Each fragment is signed on its own, like any datagram of the link.
        Datagram copy = d;
        SessionKeyList keys(kSettings.defaultKeyText);
        keys.AddSessionKey(kSessionKey);
        // Check works on a copy, leaving the captured datagram unchanged for the feeding below.
        EXPECT_EQ(keys.Check(copy.data(), copy.size(), 8, 8), 1) << index;
    }
    Feed(link.b, link.fromA[0]);
    // A repeated fragment 0 followed by fragment 2 leaves the set open and waiting for fragment 1.
    Feed(link.b, link.fromA[0]);
    Feed(link.b, link.fromA[2]);
    EXPECT_EQ(link.b.PopIncomingPacket(), nullptr);
    EXPECT_EQ(link.b.GetFragmentSetCount(), 1u);
    Feed(link.b, link.fromA[1]);
    std::unique_ptr<NetPacket> joined = link.b.PopIncomingPacket();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(static_cast<LinkMTUTestPacket&>(*joined).payload, big.payload);
    EXPECT_EQ(link.b.GetFragmentSetCount(), 0u);
    Feed(link.b, link.fromA[1]); // a late copy of a delivered packet
    EXPECT_EQ(link.b.PopIncomingPacket(), nullptr);
    // The late piece opens no new set.
    EXPECT_EQ(link.b.GetFragmentSetCount(), 0u);
}

TEST_F(NetworkConnectionTest, APacketLargerThanALinkCarriesIsRefusedWithoutUsingANumber)
{
    NetworkSettings small;
    // This limit is exceeded by the 600-unit chat sent below.
    small.maxAssembledPacketBytes = 1000;
    NetworkConnection link(small);
    link.Bind(0, htonl(INADDR_LOOPBACK));
    link.Connect(htonl(INADDR_LOOPBACK), htons(9));
    std::vector<Datagram> sent;
    // Captures what leaves instead of sending it to the connected port.
    link.SetDatagramPath([&sent](const unsigned char* data, int length) {
        sent.emplace_back(data, data + length);
        return length;
    });
    EXPECT_EQ(link.Send(*Chat(1, 600)), 0);
    EXPECT_GT(link.Send(*Chat(2)), 0);
    ASSERT_EQ(sent.size(), 1u);
    // The refused chat used no number: the first datagram to leave is numbered 1.
    EXPECT_EQ(SequenceOf(sent[0]), 1u);
}

TEST_F(NetworkConnectionTest, OutOfBandPacketIsResentOnceThenGivenUp)
{
    LinkPair link(true, true);
    RequestResendPacket request;
    // Leaves at once and, with true, stays in the out-of-band store for a later resend.
    link.a.SendOutOfBand(request, true);
    ASSERT_EQ(link.fromA.size(), 1u);
    os.AdvanceMilliseconds(800);
    link.a.Update();
    // 800 ms is not yet past the resend deadline; 1 ms more is.
    EXPECT_EQ(link.fromA.size(), 1u);
    os.AdvanceMilliseconds(1);
    link.a.Update();
    ASSERT_EQ(link.fromA.size(), 2u);
    EXPECT_EQ(link.fromA[1], link.fromA[0]);
    // After the one resend no more copies go out, and the store is emptied.
    os.AdvanceMilliseconds(2000);
    link.a.Update();
    EXPECT_EQ(link.fromA.size(), 2u);
    EXPECT_EQ(link.a.GetOutOfBandStoreSize(), 0u);

    HeartbeatPacket inBand;
    // Only out-of-band types are accepted here; a heartbeat returns 0 and is dropped with a log
    // line.
    EXPECT_EQ(link.a.SendOutOfBand(inBand, true), 0);
    EXPECT_TRUE(engine.Logged("Attempt to send a non-out of band packet on a control link.  Packet dropped"));
}

TEST_F(NetworkConnectionTest, TestDropPercentageDecidesWhatLeaves)
{
    LinkPair link(true, true);
    // 100 drops every datagram before it leaves, so SendOutOfBand returns 0 each time.
    link.a.SetTestDropPercentage(100);
    for (int i = 0; i < 20; ++i) {
        RequestResendPacket request;
        EXPECT_EQ(link.a.SendOutOfBand(request, true), 0);
    }
    EXPECT_TRUE(link.fromA.empty());
    EXPECT_EQ(link.a.GetOutOfBandStoreSize(), 20u); // still resent later
    link.a.SetTestDropPercentage(0);
    for (int i = 0; i < 20; ++i) {
        RequestResendPacket request;
        // With drops off, all 20 requests leave.
        link.a.SendOutOfBand(request, false);
    }
    EXPECT_EQ(link.fromA.size(), 20u);
}

TEST_F(NetworkConnectionTest, HeartbeatsMeasureTheRoundTripAndFreeDeliveredCopies)
{
    // No capture: the links talk over real loopback sockets, which Update reads.
    LinkPair link(false, true);
    // A huge interval keeps b from sending heartbeats of its own during the test.
    link.b.SetHeartbeatInterval(1000000);
    EXPECT_EQ(link.a.GetPing(), 0u);
    for (std::uint32_t i = 1; i <= 3; ++i)
        link.a.Send(*Chat(i));
    link.b.Update();
    EXPECT_EQ(link.DrainChats(link.b).size(), 3u);
    // Delivered packets stay in a's store until a heartbeat reply reports them delivered.
    EXPECT_EQ(link.a.GetTransmitStoreSize(), 3u);

    // 5000 ms reaches a's heartbeat interval, as the 4999 + 1 steps of the next test show.
    os.AdvanceMilliseconds(5000);
    link.a.Update(); // heartbeat 4
    EXPECT_EQ(link.a.GetPingHistory().front(), NetworkConnection::kUnansweredPing);
    os.AdvanceMilliseconds(30);
    link.b.Update(); // answers, reporting 4 delivered
    os.AdvanceMilliseconds(20);
    link.a.Update();
    // The round trip is 30 + 20 = 50 ms.
    EXPECT_EQ(link.a.GetPing(), 50u);
    EXPECT_EQ(link.a.GetTransmitStoreSize(), 1u); // only the record equal to the acknowledgement stays
}

TEST_F(NetworkConnectionTest, ASilentPeerIsLostAfterTheWholePingHistory)
{
    struct Case {
        bool shortened;
        int intervals;
    };
    // 24 intervals fill the default history; 6 fill it once shortened.
    for (const Case c : {Case{false, 24}, Case{true, 6}}) {
        LinkPair link(true, true); // nothing a sends reaches anyone
        if (c.shortened)
            link.a.ShortenPingHistory();
        for (int i = 1; i <= c.intervals; ++i) {
            EXPECT_FALSE(link.a.IsPingHistoryAll(NetworkConnection::kUnansweredPing)) << i;
            // Stepping 4999 ms then 1 ms sends each heartbeat exactly on its deadline, so each
            // interval adds one unanswered entry.
            os.AdvanceMilliseconds(4999);
            link.a.Update();
            os.AdvanceMilliseconds(1);
            link.a.Update();
        }
        EXPECT_TRUE(link.a.IsPingHistoryAll(NetworkConnection::kUnansweredPing)) << c.shortened;
        // With no answer anywhere in the history, the reported ping is kUnansweredPing.
        EXPECT_EQ(link.a.GetPing(), NetworkConnection::kUnansweredPing);
    }
}

// Forged, replayed, reflected and malformed datagrams reaching b, a server link that shares the
// session key with its client a.
TEST_F(NetworkConnectionTest, HostileDatagramsAreDroppedAndCounted)
{
    using Counter = unsigned int NetworkConnection::DropCounts::*;
    // A 16-byte key that b never learned.
    const std::vector<unsigned char> otherKey(16, 0x55);
    struct Case {
        const char* name;
        std::function<std::vector<Datagram>()> datagrams;
        Counter counter;
        unsigned int dropped;
        std::size_t delivered;
    };
    // Each case gives the datagrams fed to b, the drop counter to read, its expected value, and
    // how many chats must still come out.
    const Case cases[] = {
        {"wrong key", [&] { return std::vector<Datagram>{Signed(*Chat(1), 1, &otherKey)}; },
         &NetworkConnection::DropCounts::badAuthentication, 1, 0},
        {"tampered payload",
         [] {
             Datagram d = Signed(*Chat(1), 1, &kSessionKey);
             // Flipping one bit of the last byte breaks the signature.
             d.back() ^= 1;
             return std::vector<Datagram>{d};
         },
         &NetworkConnection::DropCounts::badAuthentication, 1, 0},
        {"unsigned",
         [] {
             auto chat = Chat(1);
             chat->GetHeader().SetSequenceNumber(1);
             // Serialized but never passed to Sign.
             const unsigned int size = chat->PrepareOutBuffer();
             return std::vector<Datagram>{Datagram(chat->GetOutBuffer(), chat->GetOutBuffer() + size)};
         },
         &NetworkConnection::DropCounts::badAuthentication, 1, 0},
        {"default key on a game packet", [] { return std::vector<Datagram>{Signed(*Chat(1), 1, nullptr)}; },
         &NetworkConnection::DropCounts::defaultKeyRefused, 1, 0},
        {"out-of-band bit on a game packet",
         [] {
             auto chat = Chat(1);
             // A game packet may not claim out-of-band handling.
             chat->GetHeader().SetOutOfBand(true);
             return std::vector<Datagram>{Signed(*chat, 1, &kSessionKey)};
         },
         &NetworkConnection::DropCounts::outOfBandRefused, 1, 0},
        {"reflected (the server's own host id)",
         [] {
             auto chat = Chat(1);
             // Host 0 is b itself, so this looks like b's own traffic coming back.
             chat->SetHostID(0);
             return std::vector<Datagram>{Signed(*chat, 1, &kSessionKey)};
         },
         &NetworkConnection::DropCounts::reflected, 1, 0},
        {"truncated",
         [] {
             Datagram d = Signed(*Chat(1), 1, &kSessionKey);
             // Three bytes are cut off the end.
             d.resize(d.size() - 3);
             return std::vector<Datagram>{d};
         },
         &NetworkConnection::DropCounts::malformed, 1, 0},
        {"shorter than a header", [] { return std::vector<Datagram>{Datagram(19, 0)}; },
         &NetworkConnection::DropCounts::malformed, 1, 0},
        {"far beyond the window", [] { return std::vector<Datagram>{Signed(*Chat(1), 5000, &kSessionKey)}; },
         &NetworkConnection::DropCounts::tooFarAhead, 1, 0},
        {"replayed in-band packet",
         [] {
             // Three copies of one valid packet: the first is delivered, and the others count as
             // no badAuthentication drop.
             const Datagram d = Signed(*Chat(1), 1, &kSessionKey);
             return std::vector<Datagram>{d, d, d};
         },
         &NetworkConnection::DropCounts::badAuthentication, 0, 1},
        {"replayed resend request",
         [] {
             RequestResendPacket request;
             request.SetHostID(kClientId);
             request.firstSequenceNumber = 0;
             request.lastSequenceNumber = 100;
             // Signed with the session key, so only the second copy is refused, as replayed.
             const Datagram d = Signed(request, 7, &kSessionKey);
             return std::vector<Datagram>{d, d};
         },
         &NetworkConnection::DropCounts::replayed, 1, 0},
        {"fragment index beyond its count", [] { return std::vector<Datagram>{Fragment(2, 2, &kSessionKey)}; },
         &NetworkConnection::DropCounts::fragments, 1, 0},
        {"fragment count beyond any packet",
         [] { return std::vector<Datagram>{Fragment(0x7FFFFFFF, 0, &kSessionKey)}; },
         &NetworkConnection::DropCounts::fragments, 1, 0},
        {"unsigned fragment",
         [] {
             Datagram d = Fragment(2, 0, &kSessionKey);
             // Zeroes bytes 8 to 15, the span that Signed hands to Sign as its last two arguments.
             std::fill(d.begin() + 8, d.begin() + 16, 0);
             return std::vector<Datagram>{d};
         },
         &NetworkConnection::DropCounts::badAuthentication, 1, 0},
        {"fragment under the default key", [] { return std::vector<Datagram>{Fragment(2, 0, nullptr)}; },
         &NetworkConnection::DropCounts::defaultKeyRefused, 1, 0},
    };
    for (const Case& c : cases) {
        LinkPair link(true, true);
        // A fresh pair for each case, so the counters start at zero.
        for (const Datagram& d : c.datagrams())
            Feed(link.b, d);
        // Releases anything held back before the delivered chats are counted.
        link.b.DeliverStoredPackets();
        EXPECT_EQ(link.b.GetDropCounts().*(c.counter), c.dropped) << c.name;
        EXPECT_EQ(link.DrainChats(link.b).size(), c.delivered) << c.name;
        // No hostile datagram may be left waiting in the receive store.
        EXPECT_EQ(link.b.GetReceiveStoreSize(), 0u) << c.name;
    }
}

TEST_F(NetworkConnectionTest, ForgedResendRequestWithTheRightKeyResendsOnce)
{
    LinkPair link(true, true);
    for (std::uint32_t i = 1; i <= 4; ++i)
        link.b.Send(*Chat(i));
    link.fromB.clear();
    RequestResendPacket request;
    request.SetHostID(kClientId);
    // lastSequenceNumber 100 reaches past all four chats that b has sent.
    request.lastSequenceNumber = 100;
    const Datagram d = Signed(request, 3, &kSessionKey);
    Feed(link.b, d);
    // The same signed bytes a second time.
    Feed(link.b, d);
    EXPECT_EQ(link.fromB.size(), 5u); // one acknowledgement and four packets, once
}

TEST_F(NetworkConnectionTest, FragmentSetsAreBoundedAndExpire)
{
    LinkPair link(true, true);
    auto fragment = [](unsigned int sequence, std::size_t payload) {
        return Fragment(4, 0, &kSessionKey, sequence, payload);
    };
    // 40 packets, each sending only fragment 0 of 4, so every set stays incomplete.
    for (unsigned int sequence = 1; sequence <= 40; ++sequence)
        Feed(link.b, fragment(sequence, 40));
    // Sets beyond maxOpenFragmentSets are not kept.
    EXPECT_EQ(link.b.GetFragmentSetCount(), kSettings.maxOpenFragmentSets);
    // Just past the timeout, Update discards every open set.
    os.AdvanceMilliseconds(kSettings.fragmentSetTimeoutMs + 1);
    link.b.Update();
    EXPECT_EQ(link.b.GetFragmentSetCount(), 0u);

    NetworkSettings small;
    small.maxAssembledPacketBytes = 100;
    NetworkConnection bounded(small);
    // Given the session key, so the fragment is refused for its size and counted under fragments.
    bounded.AddSessionKey(kSessionKey);
    // One 101-byte piece already exceeds the 100-byte limit for the whole packet.
    const Datagram tooLarge = fragment(1, 101);
    bounded.ProcessDatagram(tooLarge.data(), tooLarge.size());
    EXPECT_EQ(bounded.GetFragmentSetCount(), 0u);
    EXPECT_EQ(bounded.GetDropCounts().fragments, 1u);
}

TEST_F(NetworkConnectionTest, TenThousandPacketsArriveOnceAndInOrderThroughLossAndReordering)
{
    LinkPair link(false, true);
    link.a.SetMTU(1200);
    link.a.SetLogResends(false);
    link.b.SetLogResends(false);
    // Fixed seeds make the losses, duplicates and ordering the same on every run.
    LossyPath aToB(link.a, 1);
    LossyPath bToA(link.b, 2);
    constexpr std::uint32_t kPackets = 10000;
    std::uint32_t sent = 0;
    std::vector<std::uint32_t> received;
    // Up to 60000 frames of 10 ms each; the loop ends early once all packets are in.
    for (int frame = 0; frame < 60000 && received.size() < kPackets; ++frame) {
        for (int i = 0; i < 10 && sent < kPackets; ++i, ++sent)
            link.a.Send(*Chat(sent, sent % 50 == 0 ? 1500 : 0)); // every 50th goes as fragments
        // In each frame a sends, its path flushes to b, b answers, and b's path flushes back, so
        // requests and acknowledgements also cross the lossy paths.
        link.a.Update();
        aToB.Flush();
        link.b.Update();
        bToA.Flush();
        for (const std::uint32_t value : link.DrainChats(link.b))
            received.push_back(value);
        os.AdvanceMilliseconds(10);
    }
    ASSERT_EQ(received.size(), kPackets);
    // Each value must come exactly once and in sending order.
    for (std::uint32_t i = 0; i < kPackets; ++i)
        ASSERT_EQ(received[i], i);
    // Lost, duplicated and late datagrams must not count as forged or malformed.
    EXPECT_EQ(link.b.GetDropCounts().badAuthentication, 0u);
    EXPECT_EQ(link.b.GetDropCounts().malformed, 0u);
}

TEST_F(NetworkConnectionTest, PacketsBeyondTheLargestDatagramTravelAsFragments)
{
    LinkPair link(false, true);
    // No SetMTU call, so the link's own largest datagram size applies.
    link.a.Send(*Chat(7, 100000)); // 200 KB
    std::unique_ptr<NetPacket> packet;
    // Up to ten rounds for the fragments and any resends to cross loopback.
    for (int frame = 0; frame < 10 && packet == nullptr; ++frame) {
        link.b.Update();
        packet = link.b.PopIncomingPacket();
        link.a.Update();
    }
    ASSERT_NE(packet, nullptr);
    const auto& chat = static_cast<ChatPacket&>(*packet);
    EXPECT_EQ(chat.values, std::vector<std::uint32_t>{7});
    EXPECT_EQ(chat.message.size(), 100000u);
    // The log names the size limit and the fragment count.
    EXPECT_TRUE(engine.Logged("exceeds MTU of 65507.  Fragmenting into 4 fragments."));
}

} // namespace
} // namespace GAME
