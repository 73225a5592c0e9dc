// A link under datagrams that a peer or a forger chose: the public default key, acknowledgements
// of what was never sent, empty datagrams, forged fragments, and what a key holder can make a
// link hold or send again.
#include "LinkTestSupport.h"

#include "core/system/TimeSystem.h"
#include "net/packets/control/FragmentPacket.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/packets/control/HeartbeatResponsePacket.h"
#include "net/packets/control/LinkControlAckPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/RequestResendPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"
#include "net/sockets/UdpSocket.h"

#include "support/FakeOs.h"
#include "support/HeapMeter.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace GAME {
namespace {

using TestSupport::Chat;
using TestSupport::Datagram;
using TestSupport::Feed;
using TestSupport::kClientId;
using TestSupport::kSessionKey;
using TestSupport::LinkPair;
using TestSupport::SequenceOf;
using TestSupport::Signed;
using TestSupport::TypeOf;

std::vector<std::uint32_t> Count(std::uint32_t n)
{
    std::vector<std::uint32_t> values(n);
    std::iota(values.begin(), values.end(), 1);
    return values;
}

class LinkAttackTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    // Hands the captured datagrams back and forth, with the links' updates, until both are quiet.
    // Datagrams of b whose index (counting every datagram b sends) is in `lostFromB` are lost.
    static void Exchange(LinkPair& link, std::vector<std::uint32_t>& atA, std::vector<std::uint32_t>& atB,
                         const std::vector<std::size_t>& lostFromB = {})
    {
        std::size_t sentByB = 0;
        for (int round = 0; round < 200; ++round) {
            link.a.Update();
            link.b.Update();
            if (link.fromA.empty() && link.fromB.empty())
                break;
            LinkPair::Deliver(link.fromA, link.b);
            std::vector<Datagram> fromB;
            fromB.swap(link.fromB);
            for (const Datagram& d : fromB) {
                if (std::find(lostFromB.begin(), lostFromB.end(), sentByB++) == lostFromB.end())
                    Feed(link.a, d);
            }
            link.a.DeliverStoredPackets();
            link.b.DeliverStoredPackets();
            for (std::uint32_t value : LinkPair::DrainChats(link.a))
                atA.push_back(value);
            for (std::uint32_t value : LinkPair::DrainChats(link.b))
                atB.push_back(value);
        }
    }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
};

// The attacks measured on the link: forged packets signed with the default key, which every peer
// knows, reach b before its peer's real traffic. Whatever they are, a's 200 packets reach b, and
// b's three packets reach a although the second is lost on the way and must be resent.
TEST_F(LinkAttackTest, DefaultKeyForgeriesCannotMoveTheLinkOrItsStores)
{
    struct Case {
        const char* name;
        std::function<std::vector<Datagram>()> forged;
    };
    const Case cases[] = {
        {"heartbeats numbered 1 to 200",
         [] {
             std::vector<Datagram> forged;
             for (unsigned int sequence = 1; sequence <= 200; ++sequence) {
                 HeartbeatPacket heartbeat;
                 heartbeat.SetHostID(kClientId);
                 forged.push_back(Signed(heartbeat, sequence, nullptr));
             }
             return forged;
         }},
        {"an out-of-band acknowledgement numbered 0xFFFFFF00",
         [] {
             LinkControlAckPacket ack;
             ack.SetHostID(kClientId);
             return std::vector<Datagram>{Signed(ack, 0xFFFFFF00u, nullptr)};
         }},
        {"a heartbeat response acknowledging 0xFFFFFFFF",
         [] {
             HeartbeatResponsePacket response;
             response.SetHostID(kClientId);
             response.ackSequenceNumber = 0xFFFFFFFFu;
             return std::vector<Datagram>{Signed(response, 1, nullptr)};
         }},
    };
    for (const Case& c : cases) {
        LinkPair link(true, true);
        for (std::uint32_t value = 1; value <= 3; ++value) {
            auto chat = Chat(value);
            chat->SetHostID(0);
            link.b.Send(*chat);
        }
        for (const Datagram& d : c.forged())
            Feed(link.b, d);
        for (std::uint32_t value = 1; value <= 200; ++value)
            link.a.Send(*Chat(value));
        std::vector<std::uint32_t> atA;
        std::vector<std::uint32_t> atB;
        Exchange(link, atA, atB, {1});
        EXPECT_EQ(atB, Count(200)) << c.name;
        EXPECT_EQ(atA, Count(3)) << c.name;
        EXPECT_GT(link.b.GetDropCounts().defaultKeyRefused, 0u) << c.name;
    }
}

TEST_F(LinkAttackTest, DefaultKeyServesTheHandshakeOnlyAndGoesAtTheFirstSessionKeyDatagram)
{
    LinkPair link(true, true);
    // A connect request under the default key is handed on at once, outside the numbering.
    ServerConnectRequestPacket request;
    request.SetHostID(15);
    Feed(link.b, Signed(request, 1, nullptr));
    std::unique_ptr<NetPacket> handed = link.b.PopIncomingPacket();
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->GetPacketType(), PACKET_SERVER_CONNECT_REQUEST);
    EXPECT_EQ(link.b.GetLastDeliveredSequence(), 0u);

    // Anything else under it is refused.
    Feed(link.b, Signed(*Chat(1), 1, nullptr));
    EXPECT_EQ(link.b.GetDropCounts().defaultKeyRefused, 1u);
    EXPECT_EQ(link.b.GetIncomingCount(), 0u);

    // The first datagram under the session key ends the default key, delivered or not.
    Feed(link.b, Signed(*Chat(3), 3, &kSessionKey));
    EXPECT_EQ(link.b.GetSessionKeys().GetKeyCount(), 1u);
    EXPECT_FALSE(link.b.GetSessionKeys().HasDefaultKey());
    // A late repeat of the handshake is dropped as such; anything else under the default key is
    // still refused, and other keys fail as before.
    Feed(link.b, Signed(request, 2, nullptr));
    EXPECT_EQ(link.b.GetDropCounts().lateHandshake, 1u);
    Feed(link.b, Signed(*Chat(4), 4, nullptr));
    EXPECT_EQ(link.b.GetDropCounts().defaultKeyRefused, 2u);
    const std::vector<unsigned char> otherKey(16, 0x55);
    Feed(link.b, Signed(request, 5, &otherKey));
    EXPECT_EQ(link.b.GetDropCounts().badAuthentication, 1u);
    EXPECT_EQ(link.b.GetIncomingCount(), 0u);
}

TEST_F(LinkAttackTest, PacketsSentBeforeTheSessionKeyAreSignedAgainWhenResent)
{
    // A client that starts under the default key: its connect request goes first, then the
    // session key arrives and its game packets follow.
    LinkPair link(true, false);
    link.b.AddSessionKey(kSessionKey);
    ServerConnectRequestPacket request;
    request.SetHostID(kClientId);
    link.a.Send(request);
    link.a.AddSessionKey(kSessionKey);
    link.a.Send(*Chat(2));
    std::vector<std::uint32_t> atA;
    std::vector<std::uint32_t> atB;
    Exchange(link, atA, atB);
    EXPECT_EQ(atB, std::vector<std::uint32_t>{2});
    EXPECT_GE(link.b.GetLastDeliveredSequence(), 2u);
    EXPECT_EQ(link.b.GetDropCounts().badAuthentication, 0u);
}

TEST_F(LinkAttackTest, AcknowledgementsOfNumbersNotYetSentAreIgnored)
{
    LinkPair link(true, true);
    for (std::uint32_t value = 1; value <= 3; ++value)
        link.b.Send(*Chat(value));
    HeartbeatResponsePacket beyond;
    beyond.SetHostID(kClientId);
    beyond.ackSequenceNumber = 100;
    Feed(link.b, Signed(beyond, 1, &kSessionKey));
    EXPECT_EQ(link.b.GetTransmitStoreSize(), 3u);
    EXPECT_EQ(link.b.GetDropCounts().badAcknowledgement, 1u);

    HeartbeatResponsePacket genuine;
    genuine.SetHostID(kClientId);
    genuine.ackSequenceNumber = 2;
    Feed(link.b, Signed(genuine, 2, &kSessionKey));
    EXPECT_EQ(link.b.GetTransmitStoreSize(), 2u);
    EXPECT_EQ(link.b.GetAcknowledgedSequence(), 2u);

    LinkControlAckPacket unsentRequest;
    unsentRequest.SetHostID(kClientId);
    unsentRequest.ackSequenceNumber = 5;
    Feed(link.b, Signed(unsentRequest, 0, &kSessionKey));
    EXPECT_EQ(link.b.GetDropCounts().badAcknowledgement, 2u);
}

TEST_F(LinkAttackTest, ZeroLengthDatagramsAreSkippedAndCounted)
{
    LinkPair link(false, true);
    UdpSocket stranger;
    sockaddr_in address{};
    ASSERT_TRUE(Socket::BuildAddress(address, "127.0.0.1", link.b.GetPort()));
    stranger.SetRemoteAddress(address);
    const unsigned char nothing = 0;
    std::vector<std::uint32_t> received;
    for (std::uint32_t frame = 1; frame <= 10; ++frame) {
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(stranger.Send(&nothing, 0, 0), 0);
        link.a.Send(*Chat(frame));
        link.b.Update();
        for (std::uint32_t value : LinkPair::DrainChats(link.b))
            received.push_back(value);
    }
    EXPECT_EQ(received, Count(10));
    EXPECT_EQ(link.b.GetDropCounts().empty, 30u);
}

TEST_F(LinkAttackTest, ForgedFragmentsCannotSpoilAnAssembly)
{
    LinkPair link(true, true);
    link.a.SetMTU(200);
    LinkMTUTestPacket big;
    big.SetHostID(kClientId);
    big.payload.assign(400, 0x42);
    link.a.Send(big);
    ASSERT_EQ(link.fromA.size(), 4u); // three fragments and a heartbeat
    for (const std::vector<unsigned char>* key : {static_cast<const std::vector<unsigned char>*>(nullptr), &kSessionKey}) {
        FragmentPacket forged;
        forged.SetHostID(kClientId);
        forged.fragmentCount = 3;
        forged.fragmentNumber = 0;
        forged.payload.assign(168, 0xEE);
        Datagram d = Signed(forged, 1, key);
        if (key != nullptr)
            d[30] ^= 1; // tampered after signing
        Feed(link.b, d);
    }
    EXPECT_EQ(link.b.GetFragmentSetCount(), 0u);
    for (const Datagram& d : link.fromA)
        Feed(link.b, d);
    std::unique_ptr<NetPacket> joined = link.b.PopIncomingPacket();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(static_cast<LinkMTUTestPacket&>(*joined).payload, big.payload);
}

// What the peer sends ahead of a gap is bounded in bytes, stored packets and open fragment sets
// alike; past the limit the peer is dropped.
TEST_F(LinkAttackTest, BytesHeldForThePeerAreCapped)
{
    struct Case {
        const char* name;
        std::function<Datagram(unsigned int)> nth; // the n-th datagram, from 0
    };
    const Case cases[] = {
        {"packets stored ahead of a gap", [](unsigned int n) { return Signed(*Chat(n, 1000), n + 2, &kSessionKey); }},
        {"open fragment sets",
         [](unsigned int n) {
             FragmentPacket fragment;
             fragment.SetHostID(kClientId);
             fragment.fragmentCount = 2;
             fragment.fragmentNumber = 0;
             fragment.payload.assign(3000, 7);
             return Signed(fragment, n + 2, &kSessionKey);
         }},
    };
    for (const Case& c : cases) {
        engine.ClearMessages();
        NetworkSettings settings;
        settings.maxBufferedReceiveBytes = 20000;
        LinkPair link(true, true, settings);
        unsigned int fed = 0;
        while (!link.b.IsDropped() && fed < 100)
            Feed(link.b, c.nth(fed++));
        EXPECT_TRUE(link.b.IsDropped()) << c.name;
        EXPECT_LE(fed, 10u) << c.name;
        EXPECT_FALSE(link.b.IsConnected()) << c.name;
        EXPECT_EQ(link.b.GetBufferedReceiveBytes(), 0u) << c.name;
        EXPECT_TRUE(engine.Logged("more than the limit of 20000; link dropped")) << c.name;
    }
}

// A peer that holds the session key sends, over a real socket, fragments of sets it never
// completes, in slices as small as it likes. Slices below the smallest a sender cuts (but the last
// of a set) are refused; the rest are counted at what holding them really takes, so that the heap
// the link holds for the peer stays near the receive cap, and past the cap the peer is dropped.
TEST_F(LinkAttackTest, FragmentsCannotPinMoreThanTheReceiveCap)
{
    if (!TestSupport::HeapMeter::Available())
        GTEST_SKIP() << "the heap is measured through the sanitizers' allocation hooks";
    constexpr unsigned int kCap = 64 * 1024;
    constexpr unsigned int kSent = 6000;
    struct Case {
        const char* name;
        std::size_t slice;
        unsigned int count; // fragments in a set
        bool refused;
    };
    const Case cases[] = {
        {"one-byte slices", 1, 32769, true},
        {"slices of the smallest size a sender cuts", 32, 2000, false},
    };
    for (const Case& c : cases) {
        NetworkSettings settings;
        settings.maxBufferedReceiveBytes = kCap;
        LinkPair link(false, true, settings);
        std::vector<Datagram> datagrams;
        for (unsigned int n = 0; n < kSent; ++n) {
            FragmentPacket fragment;
            fragment.SetHostID(kClientId);
            fragment.fragmentCount = c.count;
            fragment.fragmentNumber = n / 16; // 16 sets, none of them ever whole
            fragment.payload.assign(c.slice, 0x33);
            datagrams.push_back(Signed(fragment, 2 + n % 16, &kSessionKey));
        }
        // The read arena the thread's sockets share is made at the first read, not for this peer.
        link.b.Update();
        TestSupport::HeapMeter meter;
        unsigned int sent = 0;
        while (sent < kSent && !link.b.IsDropped()) {
            for (unsigned int i = 0; i < 200 && sent < kSent; ++i, ++sent)
                link.a.SendToSocket(datagrams[sent].data(), static_cast<int>(datagrams[sent].size()));
            link.b.Update();
        }
        EXPECT_LE(meter.Peak(), 2 * kCap + 32 * 1024) << c.name;
        if (c.refused) {
            EXPECT_FALSE(link.b.IsDropped()) << c.name;
            EXPECT_EQ(link.b.GetFragmentSetCount(), 0u) << c.name;
            EXPECT_EQ(link.b.GetDropCounts().fragments, kSent) << c.name;
        } else {
            EXPECT_TRUE(link.b.IsDropped()) << c.name;
            EXPECT_LT(sent, kSent) << c.name;
        }
    }
}

TEST_F(LinkAttackTest, APeerThatNeverAcknowledgesIsDroppedPastTheSendLimit)
{
    NetworkSettings settings;
    settings.maxBufferedSendBytes = 50000;
    LinkPair link(true, true, settings);
    for (std::uint32_t value = 1; value <= 100 && !link.a.IsDropped(); ++value)
        link.a.Send(*Chat(value, 500));
    EXPECT_TRUE(link.a.IsDropped());
    EXPECT_EQ(link.a.GetBufferedSendBytes(), 0u);
    EXPECT_TRUE(engine.Logged("packets waiting for the peer's acknowledgement hold"));
    EXPECT_EQ(link.a.Send(*Chat(101)), 0);
}

TEST_F(LinkAttackTest, ResendsAreCappedPerRequestAndPerFrame)
{
    NetworkSettings settings;
    settings.initialWindowPackets = 200;
    settings.maxWindowPackets = 200;
    settings.maxWindowBytes = 1024 * 1024;
    settings.maxResendBytesPerRequest = 10000;
    settings.maxResendBytesPerFrame = 25000;
    LinkPair link(true, true, settings);
    for (std::uint32_t value = 1; value <= 100; ++value)
        link.b.Send(*Chat(value, 500));
    const std::size_t packetBytes = link.fromB.front().size();
    auto request = [&](unsigned int number) {
        link.fromB.clear();
        RequestResendPacket resend;
        resend.SetHostID(kClientId);
        resend.firstSequenceNumber = 0;
        resend.lastSequenceNumber = 1000;
        Feed(link.b, Signed(resend, number, &kSessionKey));
        std::size_t resent = 0;
        for (const Datagram& d : link.fromB)
            resent += TypeOf(d) == PACKET_CHAT ? 1 : 0;
        return resent;
    };
    const std::size_t perRequest = 10000 / packetBytes;
    const std::size_t perFrame = 25000 / packetBytes;
    EXPECT_EQ(request(0), perRequest);
    EXPECT_EQ(request(1), perRequest);
    EXPECT_EQ(request(2), perFrame - 2 * perRequest);
    EXPECT_EQ(request(3), 0u);
    link.b.Update(); // the next frame
    EXPECT_EQ(request(4), perRequest);

    // One packet larger than the cap still goes, once per request.
    LinkPair large(true, true, settings);
    large.b.Send(*Chat(1, 20000));
    large.fromB.clear();
    RequestResendPacket resend;
    resend.SetHostID(kClientId);
    resend.lastSequenceNumber = 2;
    Feed(large.b, Signed(resend, 0, &kSessionKey));
    ASSERT_EQ(large.fromB.size(), 2u); // the acknowledgement and the packet
    EXPECT_EQ(SequenceOf(large.fromB[1]), 1u);
}

TEST(SocketErrorListTest, KeepsTheNewestCodesAndCountsThemAll)
{
    UdpSocket socket;
    for (int i = 0; i < 1000; ++i)
        socket.LogError(10000 + i);
    std::vector<int> errors;
    socket.GetErrors(errors);
    ASSERT_EQ(errors.size(), Socket::kMaxListedErrors);
    EXPECT_EQ(errors.back(), 10999);
    EXPECT_EQ(errors.front(), 10000 + 1000 - static_cast<int>(Socket::kMaxListedErrors));
    EXPECT_EQ(socket.GetErrorCount(), 1000);
}

} // namespace
} // namespace GAME
