// NAT negotiation with the project's two negotiation servers, both sides in one process under the
// test clock: the happy path, the time-outs, the servers' failure codes, a game socket, the
// availability gate, callbacks that start and free negotiations, and hostile datagrams.
#include "OnlineTestSupport.h"

#include "OnlineServers/AvailabilityServer.h"
#include "OnlineServers/NatNegotiationServers.h"

#include "online/AvailabilityCheck.h"
#include "online/nat/NatNegotiationList.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::Loopback;
using Tools::NatNegotiationServers;

constexpr int kCookie = 0x5EED1234;

// The cookie both sides of most tests register under; a and b meet because they share it with
// client indices 0 and 1, so tests that need separate pairs derive new cookies from it.
int OpenDescriptorCount()
{
    // The listing also holds ".", ".." and the descriptor opendir itself uses, so tests only ever
    // compare two counts taken the same way and those constant extras cancel; it returns 0 if the
    // folder cannot be opened.
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr)
            ++count;
        closedir(folder);
    }
    return count;
}

int LocalPort(int socket)
{
    // Zeroed first, so the returned port is the kernel-chosen one converted to host order, which
    // tests compare against ntohs of the peer address a completion reported.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// What one side's callbacks heard, and when.
struct Side {
    // The arguments of one completion callback plus the test-clock time it arrived; result stays
    // -1 until a completion fills it.
    struct Done {
        int result = -1;
        int socket = -1;
        sockaddr_in peer{};
        bool hasPeer = false;
        std::uint32_t at = 0;
    };
    // progress and progressAt grow together, so progressAt[i] is the time of progress[i]; tests
    // take progressAt[1] as the moment pinging began.
    std::vector<int> progress;
    std::vector<std::uint32_t> progressAt;
    std::vector<Done> done;
    // Optional hooks run after the event is recorded, letting a test start or free negotiations
    // from inside a callback while the list is being polled.
    std::function<void(int state)> onProgress;
    std::function<void()> onDone;

    static void Progress(int state, void* user)
    {
        // The user pointer is the Side that Start passed, so a Side must outlive its negotiation
        // or the negotiation must be freed before the Side goes away.
        auto& side = *static_cast<Side*>(user);
        side.progress.push_back(state);
        side.progressAt.push_back(PlatformTimeMs());
        if (side.onProgress)
            side.onProgress(state);
    }
    static void Complete(int result, int socket, const sockaddr_in* peer, void* user)
    {
        auto& side = *static_cast<Side*>(user);
        Done done;
        done.result = result;
        done.socket = socket;
        // A null peer is recorded as hasPeer false; the time-out and failure tests rely on that
        // together with socket -1.
        done.hasPeer = peer != nullptr;
        if (peer != nullptr)
            done.peer = *peer;
        done.at = PlatformTimeMs();
        side.done.push_back(done);
        if (side.onDone)
            side.onDone();
    }
    int Start(int clientIndex, int cookie = kCookie, int gameSocket = -1)
    {
        // With gameSocket -1 the negotiation opens a socket of its own, which is then handed over
        // on success; with a game socket, success reports that same descriptor.
        return NatNegotiationStartOnSocket(gameSocket, cookie, clientIndex, &Progress, &Complete, this);
    }
};

// A socket of the test's own that reads what reaches it.
class RawSocket {
public:
    explicit RawSocket(const char* address = "127.0.0.1") : socket_(SocketHandle::OpenUdp())
    {
        EXPECT_TRUE(socket_.Bind(Loopback(0, address).sin_addr.s_addr, 0));
    }
    sockaddr_in Address(const char* address = "127.0.0.1") const { return Loopback(socket_.GetLocalPort(), address); }
    void Send(const std::string& bytes, const sockaddr_in& to) const { socket_.SendTo(bytes.data(), bytes.size(), to); }
    void Send(const unsigned char* bytes, std::size_t length, const sockaddr_in& to) const
    {
        socket_.SendTo(bytes, length, to);
    }
    // Every datagram waiting now.
    std::vector<std::string> Read()
    {
        std::vector<std::string> got;
        char buffer[1024];
        sockaddr_in from{};
        // Reading stops at the first negative length, which the tests treat as an empty queue, so
        // Read also drains earlier datagrams that a test wants to discard.
        for (int length; (length = socket_.ReceiveFrom(buffer, sizeof buffer, from)) >= 0;)
            got.emplace_back(buffer, static_cast<std::size_t>(length));
        return got;
    }
    int Get() const { return socket_.Get(); }

private:
    SocketHandle socket_;
};

int CountType(const std::vector<std::string>& datagrams, unsigned char type)
{
    int count = 0;
    for (const std::string& datagram : datagrams) {
        // Datagrams that do not parse are skipped rather than counted, so only well-formed
        // datagrams of the given type add to the count.
        NatDatagram parsed;
        if (ParseNatDatagram(reinterpret_cast<const unsigned char*>(datagram.data()), datagram.size(), parsed) &&
            parsed.type == type)
            ++count;
    }
    return count;
}

class NatNegotiationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        servers = std::make_unique<NatNegotiationServers>(NatNegotiationServers::Settings{});
        ASSERT_TRUE(servers->IsOpen());
        OnlineConfig& settings = config.Edit();
        settings.natServer1Host = "127.0.0.1";
        settings.natServer2Host = "127.0.0.2";
        settings.natServerPort = servers->Port();
        config.Apply(settings);
        // Resetting the availability check leaves the gate open for every test except the one that
        // sets it up to refuse.
        AvailabilityCheckReset();
        ASSERT_EQ(AvailabilityCheckPoll(), AVAILABILITY_AVAILABLE); // no check ran: the gate is open
    }

    void TearDown() override
    {
        // Freeing first ensures no negotiation still owns a socket; the sockets already handed to
        // callbacks are then closed here, except the game socket, which the fixture's SocketHandle
        // owns.
        NatNegotiationFreeAll();
        for (const Side* side : {&a, &b}) {
            for (const Side::Done& done : side->done) {
                if (done.socket >= 0 && done.socket != gameSocket.Get())
                    close(done.socket);
            }
        }
        AvailabilityCheckReset();
    }

    // One frame: the servers, then the negotiations, then time moves on.
    void Step(std::uint32_t ms = 10)
    {
        // This order lets the servers answer what arrived before the negotiations read the
        // replies; the negotiations only see time pass through the clock advance at the end.
        servers->Poll();
        NatNegotiationPoll();
        clock.Advance(ms);
    }
    bool RunUntil(const std::function<bool()>& done, std::uint32_t maxMs, std::uint32_t stepMs = 10)
    {
        // The condition is checked before each step and once after the last, so maxMs bounds
        // simulated time rather than wall time: 10000 ms in 10 ms steps is at most 1001 checks.
        for (std::uint32_t passed = 0; passed <= maxMs; passed += stepMs) {
            if (done())
                return true;
            Step(stepMs);
        }
        return done();
    }
    // Indexes the process-wide list, which the hostile-datagram and shared-cookie tests read in
    // start order.
    NatNegotiation* Negotiation(int index) { return NatNegotiationList::Process().At(index); }

    TestSupport::OnlineClock clock;
    TestSupport::ScopedOnlineConfig config;
    std::unique_ptr<NatNegotiationServers> servers;
    SocketHandle gameSocket;
    Side a;
    Side b;
};

// Sends `bytes` from one socket and reads them on the other.
bool Carries(int from, const sockaddr_in& to, int at)
{
    // Sends a fixed string and then polls without blocking up to 100 times, 1 ms apart; the result
    // is true only if the first datagram read matches the string exactly.
    const std::string bytes = "over the negotiated path";
    if (sendto(from, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(bytes.size()))
        return false;
    char buffer[64];
    for (int tries = 0; tries < 100; ++tries) {
        const ssize_t got = recv(at, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got >= 0)
            return std::string(buffer, static_cast<std::size_t>(got)) == bytes;
        usleep(1000);
    }
    return false;
}

TEST_F(NatNegotiationTest, BothSidesMeetAndTheirSocketsCarryDatagrams)
{
    // Client indices 0 and 1 under the same cookie form the pair the servers match.
    ASSERT_EQ(a.Start(0), NatNegotiationList::kStarted);
    ASSERT_EQ(b.Start(1), NatNegotiationList::kStarted);
    ASSERT_TRUE(RunUntil([&] { return !a.done.empty() && !b.done.empty(); }, 10000));
    for (const Side* side : {&a, &b}) {
        // Exactly two states, registered and then pinging, shows no state was reported twice on
        // either side.
        EXPECT_EQ(side->progress, (std::vector<int>{NAT_STATE_REGISTERED, NAT_STATE_PINGING}));
        ASSERT_EQ(side->done.size(), 1u);
        EXPECT_EQ(side->done[0].result, NAT_RESULT_SUCCESS);
        EXPECT_GE(side->done[0].socket, 0);
        EXPECT_TRUE(side->done[0].hasPeer);
        // Without a game socket success waits out the grace period after the peer heard us.
        EXPECT_GE(side->done[0].at - side->progressAt[1], NatNegotiation::kGraceMs);
        EXPECT_LT(side->done[0].at - side->progressAt[1], NatNegotiation::kGraceMs + 1000);
    }
    // Each side's reported peer is the port of the other side's handed-over socket, so the servers
    // relayed real ports rather than the servers' own.
    EXPECT_EQ(ntohs(a.done[0].peer.sin_port), LocalPort(b.done[0].socket));
    EXPECT_EQ(ntohs(b.done[0].peer.sin_port), LocalPort(a.done[0].socket));
    EXPECT_TRUE(Carries(a.done[0].socket, a.done[0].peer, b.done[0].socket));
    EXPECT_TRUE(Carries(b.done[0].socket, b.done[0].peer, a.done[0].socket));

    // Ten more simulated seconds after completion must bring no second callback and must empty the
    // list.
    for (int i = 0; i < 100; ++i)
        Step(100);
    EXPECT_EQ(a.done.size(), 1u);
    EXPECT_EQ(b.done.size(), 1u);
    EXPECT_EQ(NatNegotiationList::Process().Count(), 0) << "ended negotiations are removed";
    EXPECT_EQ(servers->CountOf(NAT_PACKET_PEER_ADDRESS_ACK), 2);
}

TEST_F(NatNegotiationTest, ASideThatRegistersLaterStillMeetsThePeer)
{
    // The server's side starts once the master relayed the cookie: seconds after the client's,
    // at any tick (both parities of the servers' clock included).
    for (const std::uint32_t offset : {0u, 1u}) {
        SCOPED_TRACE(offset);
        // Rounds the clock up to the next even value past now, then adds the offset, so pass 0
        // starts on an even tick and pass 1 on an odd one; for example, Now 1005 gives (1007 & ~1)
        // = 1006, and 1007 on the odd pass.
        clock.Set(((clock.Now() + 2) & ~1u) + offset);
        Side early;
        Side late;
        // A fresh cookie per pass keeps the first pass's registrations from pairing with the
        // second's.
        const int cookie = kCookie + static_cast<int>(offset);
        ASSERT_EQ(early.Start(1, cookie), NatNegotiationList::kStarted);
        // One-millisecond steps let the early side register at an exact time before the delay.
        ASSERT_TRUE(RunUntil([&] { return !early.progress.empty(); }, 1000, 1));
        // Thirty frames of 101 ms wait 3030 ms; the odd step length flips the clock's parity each
        // frame.
        for (int i = 0; i < 30; ++i)
            Step(101);
        ASSERT_EQ(late.Start(0, cookie), NatNegotiationList::kStarted);
        ASSERT_TRUE(RunUntil([&] { return !early.done.empty() && !late.done.empty(); }, 10000));
        EXPECT_EQ(early.done[0].result, NAT_RESULT_SUCCESS);
        EXPECT_EQ(late.done[0].result, NAT_RESULT_SUCCESS);
        // These Sides are local, so TearDown never sees their sockets and they are closed here.
        close(early.done[0].socket);
        close(late.done[0].socket);
    }
}

TEST_F(NatNegotiationTest, AGameSocketSucceedsAsSoonAsThePeerHeardUs)
{
    gameSocket = SocketHandle::OpenUdp();
    // Bound to any address on a kernel-chosen port; the fixture owns it, so TearDown skips closing
    // it.
    ASSERT_TRUE(gameSocket.Bind(htonl(INADDR_ANY), 0));
    ASSERT_EQ(a.Start(0, kCookie, gameSocket.Get()), NatNegotiationList::kStarted);
    ASSERT_EQ(b.Start(1), NatNegotiationList::kStarted);
    ASSERT_TRUE(RunUntil([&] { return !a.done.empty(); }, 10000));
    EXPECT_EQ(a.done[0].result, NAT_RESULT_SUCCESS);
    EXPECT_EQ(a.done[0].socket, gameSocket.Get());
    // With a game socket, success arrives well under a second after pinging starts instead of
    // after the grace period.
    EXPECT_LT(a.done[0].at - a.progressAt[1], 1000u);
    // b opened its own socket, so it is still waiting out its grace period when a completes.
    EXPECT_TRUE(b.done.empty());
    ASSERT_TRUE(RunUntil([&] { return !b.done.empty(); }, 10000));
    EXPECT_GE(b.done[0].at - b.progressAt[1], NatNegotiation::kGraceMs);
    // The servers named the game socket to the other side.
    EXPECT_EQ(ntohs(b.done[0].peer.sin_port), gameSocket.GetLocalPort());
    EXPECT_TRUE(Carries(b.done[0].socket, b.done[0].peer, gameSocket.Get()));
    EXPECT_TRUE(Carries(gameSocket.Get(), a.done[0].peer, b.done[0].socket));
    // One more frame shows the game-socket side does not complete a second time.
    Step();
    EXPECT_EQ(a.done.size(), 1u);
}

TEST_F(NatNegotiationTest, SilentServersGetTwelveRegisterRoundsThenTimeOut)
{
    // In this mode the servers record what they receive but never answer, so registration never
    // succeeds and no progress is reported.
    servers->SetMode(NatNegotiationServers::Mode::Silent);
    const std::uint32_t start = clock.Now();
    ASSERT_EQ(a.Start(0), NatNegotiationList::kStarted);
    ASSERT_TRUE(RunUntil([&] { return !a.done.empty(); }, 20000));
    EXPECT_EQ(a.done[0].result, NAT_RESULT_TIMED_OUT);
    EXPECT_EQ(a.done[0].socket, -1);
    EXPECT_FALSE(a.done[0].hasPeer);
    EXPECT_TRUE(a.progress.empty());
    int first = 0;
    int second = 0;
    // The log holds one entry per datagram received, tagged with server 0 or 1; twelve register
    // rounds send one datagram to each server per round.
    for (const auto& received : servers->Log())
        (received.server == 0 ? first : second) += 1;
    EXPECT_EQ(first, 12);
    EXPECT_EQ(second, 12);
    // The lower bound requires twelve full intervals; the upper bound allows 20 ms of slack per
    // round for the 10 ms frame granularity.
    EXPECT_GT(a.done[0].at - start, 12 * NatNegotiation::kRegisterIntervalMs);
    EXPECT_LT(a.done[0].at - start, 12 * (NatNegotiation::kRegisterIntervalMs + 20));
}

TEST_F(NatNegotiationTest, APeerThatNeverPingsTimesOutAfterNinePings)
{
    // The servers pair this side with a socket of the test's that never answers.
    RawSocket silent("127.0.0.3");
    unsigned char packet[kNatMaxDatagramBytes];
    silent.Send(packet, WriteNatRegister(packet, kCookie, NAT_PORT_FIRST, 1, false, 0, 0, ""),
                Loopback(servers->Port()));
    silent.Send(packet, WriteNatRegister(packet, kCookie, NAT_PORT_SECOND, 1, false, 0, 0, ""),
                Loopback(servers->Port(), "127.0.0.2"));
    ASSERT_EQ(a.Start(0), NatNegotiationList::kStarted);
    ASSERT_TRUE(RunUntil([&] { return !a.done.empty(); }, 20000));
    EXPECT_EQ(a.done[0].result, NAT_RESULT_TIMED_OUT);
    EXPECT_EQ(a.progress, (std::vector<int>{NAT_STATE_REGISTERED, NAT_STATE_PINGING}));
    // Exactly nine pings reached the silent peer before a gave up.
    EXPECT_EQ(CountType(silent.Read(), NAT_PACKET_PEER_PING), 9);
    EXPECT_GT(a.done[0].at - a.progressAt[1], 9 * NatNegotiation::kPingIntervalMs);
}

TEST_F(NatNegotiationTest, NoPeerWithinSixtySecondsOfRegistering)
{
    ASSERT_EQ(a.Start(0), NatNegotiationList::kStarted);
    // Only a is started, so it registers and then waits with nobody to pair with.
    ASSERT_TRUE(RunUntil([&] { return !a.progress.empty(); }, 1000));
    const std::uint32_t registered = a.progressAt[0];
    // 100 ms steps are why completion is checked to within kPeerWaitMs + 100 of the registration.
    ASSERT_TRUE(RunUntil([&] { return !a.done.empty(); }, 70000, 100));
    EXPECT_EQ(a.done[0].result, NAT_RESULT_NO_PEER);
    EXPECT_GT(a.done[0].at - registered, NatNegotiation::kPeerWaitMs);
    EXPECT_LE(a.done[0].at - registered, NatNegotiation::kPeerWaitMs + 100);
}

TEST_F(NatNegotiationTest, FailureCodesOfTheServers)
{
    // Each failure code the servers send, paired with the result both sides must report for it.
    const std::pair<unsigned char, int> cases[] = {
        {1, NAT_RESULT_NO_PEER}, {2, NAT_RESULT_TIMED_OUT}, {7, NAT_RESULT_FAILED}};
    int cookie = kCookie;
    for (const auto& [code, result] : cases) {
        SCOPED_TRACE(static_cast<int>(code));
        servers->SetMode(NatNegotiationServers::Mode::Failure);
        servers->SetFailureCode(code);
        servers->ClearLog();
        Side first;
        Side second;
        // Pre-incrementing gives every case a new cookie, so a pair from an earlier case cannot
        // match.
        ASSERT_EQ(first.Start(0, ++cookie), 0);
        ASSERT_EQ(second.Start(1, cookie), 0);
        ASSERT_TRUE(RunUntil([&] { return !first.done.empty() && !second.done.empty(); }, 5000));
        for (const Side* side : {&first, &second}) {
            ASSERT_EQ(side->done.size(), 1u);
            EXPECT_EQ(side->done[0].result, result);
            EXPECT_EQ(side->done[0].socket, -1);
            // The failure code replaces the peer address, so neither side ever reaches pinging.
            EXPECT_EQ(side->progress, std::vector<int>{NAT_STATE_REGISTERED});
        }
        Step();
        EXPECT_EQ(servers->CountOf(NAT_PACKET_PEER_ADDRESS_ACK), 0) << "a failure is not acknowledged";
    }
}

TEST_F(NatNegotiationTest, AStartWithoutTheServicesCreatesNothing)
{
    Tools::AvailabilityServer availability;
    ASSERT_TRUE(availability.IsOpen());
    OnlineConfig& settings = config.Edit();
    settings.availabilityHost = "127.0.0.1";
    settings.availabilityPort = availability.Port();
    config.Apply(settings);
    // Counted before both refused starts, so an unchanged count afterwards shows neither start
    // left a socket open.
    const int descriptors = OpenDescriptorCount();

    AvailabilityCheckReset(); // result 0: not asked yet
    EXPECT_EQ(a.Start(0), NatNegotiationList::kUnavailable);

    availability.SetStatus(1); // refused
    AvailabilityCheckStartW(u"kerravelon");
    // Polls the fake availability server and the client until the check leaves the waiting state;
    // this loop has no step or time limit.
    while (AvailabilityCheckResult() == AVAILABILITY_WAITING) {
        availability.Poll();
        AvailabilityCheckPoll();
    }
    ASSERT_EQ(AvailabilityCheckResult(), AVAILABILITY_REFUSED);
    EXPECT_EQ(a.Start(0), NatNegotiationList::kUnavailable);

    // Neither refused start added a list entry, and the frame that follows shows no datagram
    // reached the NAT servers.
    EXPECT_EQ(NatNegotiationList::Process().Count(), 0);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    Step();
    EXPECT_TRUE(servers->Log().empty());
}

TEST_F(NatNegotiationTest, UnresolvableServersGiveThree)
{
    OnlineConfig& settings = config.Edit();
    // Only the second host fails to resolve, and that alone is enough to refuse the start.
    settings.natServer2Host = "{game}.no-such-host.invalid";
    config.Apply(settings);
    EXPECT_EQ(a.Start(0), NatNegotiationList::kNoServerAddress);
    EXPECT_EQ(NatNegotiationList::Process().Count(), 0);
}

TEST_F(NatNegotiationTest, CallbacksStartAndFreeNegotiationsDuringAPoll)
{
    // On registering, this side starts five more (the list grows past its first block mid-poll).
    std::vector<std::unique_ptr<Side>> more;
    a.onProgress = [&](int state) {
        // Reacting only to the registered state means the five extra starts happen once, during
        // the poll that reports it.
        if (state != NAT_STATE_REGISTERED)
            return;
        for (int i = 0; i < 5; ++i) {
            more.push_back(std::make_unique<Side>());
            // Cookies 1000 to 1004 have no partner, so these negotiations stay registered until
            // they are freed.
            EXPECT_EQ(more.back()->Start(0, 1000 + i), NatNegotiationList::kStarted);
        }
    };
    // The other side frees everything from inside its completion.
    b.onDone = [] { NatNegotiationFreeAll(); };
    const int descriptors = OpenDescriptorCount();
    ASSERT_EQ(a.Start(0), 0);
    ASSERT_EQ(b.Start(1), 0);
    // more.back() is the last extra negotiation started, so its registration means all five extras
    // have been started and the last has registered.
    ASSERT_TRUE(RunUntil([&] { return more.size() == 5 && more.back()->progress.size() == 1; }, 2000));
    // Seven running negotiations: a, b and the five extras.
    EXPECT_EQ(NatNegotiationList::Process().RunningCount(), 7);
    ASSERT_TRUE(RunUntil([&] { return !b.done.empty(); }, 10000));
    Step();
    // One frame after b's callback freed everything, the list is empty.
    EXPECT_EQ(NatNegotiationList::Process().Count(), 0);
    for (int i = 0; i < 10; ++i)
        Step(1000);
    EXPECT_EQ(b.done.size(), 1u);
    for (const auto& side : more)
        EXPECT_TRUE(side->done.empty()) << "freed negotiations report nothing";
    // Whether a completed before b's callback freed it depends on the order within that poll, so
    // a's socket is closed only if it was handed over.
    if (!a.done.empty() && a.done[0].socket >= 0) {
        close(a.done[0].socket);
        a.done.clear();
    }
    close(b.done[0].socket);
    b.done.clear();
    // After closing the two handed-over sockets, the count matches the start, so FreeAll closed
    // every socket the negotiations still owned.
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST_F(NatNegotiationTest, HostileDatagramsChangeNothing)
{
    // Each case: a fresh negotiation of client index 0, registered (the servers acknowledge but
    // pair nobody), optionally pinging a peer at 127.0.0.3 that the first server named; then one
    // datagram that must leave it as it was.
    struct Context {
        NatNegotiationServers& servers;
        sockaddr_in own;   // the negotiation's socket
        RawSocket& peer;   // 127.0.0.3, the named peer
        RawSocket& other;  // 127.0.0.1, anyone else
    };
    struct Case {
        const char* name;
        bool pinging;
        std::function<void(Context&)> send;
    };
    auto peerAddress = [](std::uint32_t cookie, const sockaddr_in& peer) {
        unsigned char packet[kNatMaxDatagramBytes];
        return std::string(reinterpret_cast<const char*>(packet),
                           WriteNatPeerAddress(packet, cookie, peer.sin_addr.s_addr, ntohs(peer.sin_port), 0));
    };
    // Each case's datagram either fails to parse, names an unknown cookie, or comes from an
    // address or port that is not the expected server or peer.
    const Case cases[] = {
        {"wrong magic", false,
         [&](Context& c) {
             std::string bytes = peerAddress(kCookie, c.peer.Address("127.0.0.3"));
             // Corrupting the first byte makes otherwise valid peer-address bytes fail the magic
             // check.
             bytes[0] = '\xFE';
             c.servers.SendRaw(0, c.own, bytes);
         }},
        {"unknown cookie", false,
         [&](Context& c) { c.servers.SendRaw(0, c.own, peerAddress(kCookie + 1, c.peer.Address("127.0.0.3"))); }},
        {"peer address from a non-server", false,
         [&](Context& c) { c.other.Send(peerAddress(kCookie, c.other.Address()), c.own); }},
        {"peer address from the second server's address on another port", false,
         [&](Context& c) {
             // Same address as the second server but on a different, kernel-chosen port.
             RawSocket impostor("127.0.0.2");
             impostor.Send(peerAddress(kCookie, c.other.Address()), c.own);
         }},
        {"ping from elsewhere", true,
         [&](Context& c) {
             unsigned char packet[kNatMaxDatagramBytes];
             c.other.Send(packet, WriteNatPing(packet, kCookie, 0, 0, true, false), c.own);
         }},
        {"register acknowledgement from a non-server", false,
         [&](Context& c) {
             unsigned char packet[kNatMaxDatagramBytes];
             c.other.Send(packet, WriteNatRegisterAck(packet, kCookie, NAT_PORT_FIRST), c.own);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RawSocket peer("127.0.0.3");
        RawSocket other;
        Side side;
        servers->SetMode(NatNegotiationServers::Mode::NoPair);
        ASSERT_EQ(side.Start(0), 0);
        ASSERT_TRUE(RunUntil([&] { return !side.progress.empty(); }, 1000));
        NatNegotiation* negotiation = Negotiation(0);
        ASSERT_NE(negotiation, nullptr);
        // own is the negotiation's socket port on loopback, where the servers and the strangers
        // send their datagrams.
        Context context{*servers, Loopback(LocalPort(negotiation->GetOwnSocket())), peer, other};
        if (test.pinging) {
            servers->SendRaw(0, context.own, peerAddress(kCookie, peer.Address("127.0.0.3")));
            Step();
            ASSERT_EQ(negotiation->GetState(), NAT_STATE_PINGING);
            // The servers read the acknowledgement of the peer's address before the case starts.
            usleep(2000);
            Step(1);
        }
        const int state = negotiation->GetState();
        // Drains the pings already sent so that the later read sees only new ones.
        peer.Read();
        const std::size_t logged = servers->Log().size();
        test.send(context);
        // The sleep gives the kernel time to deliver the datagram, and a 1 ms frame advances the
        // clock too little for any timer to fire.
        usleep(2000);
        Step(1);
        EXPECT_EQ(negotiation->GetState(), state);
        EXPECT_TRUE(other.Read().empty()) << "nothing answers the stranger";
        EXPECT_EQ(servers->Log().size(), logged) << "no acknowledgement went out";
        EXPECT_EQ(side.progress.size(), test.pinging ? 2u : 1u);
        EXPECT_TRUE(side.done.empty());
        if (test.pinging) {
            // The next ping goes to the named peer and still says it heard nobody.
            Step(NatNegotiation::kPingIntervalMs + 10);
            Step();
            const std::vector<std::string> pings = peer.Read();
            ASSERT_EQ(CountType(pings, NAT_PACKET_PEER_PING), 1);
            NatDatagram ping;
            ASSERT_TRUE(ParseNatDatagram(reinterpret_cast<const unsigned char*>(pings.back().data()),
                                         pings.back().size(), ping));
            EXPECT_FALSE(ping.heard);
        }
        const int descriptors = OpenDescriptorCount();
        NatNegotiationFreeAll();
        // Exactly one descriptor fewer: the negotiation's own socket, the only one not yet handed
        // over.
        EXPECT_EQ(OpenDescriptorCount(), descriptors - 1) << "the negotiation's socket is closed";
        EXPECT_TRUE(side.done.empty());
    }
}

TEST_F(NatNegotiationTest, TwoNegotiationsWithOneCookieKeepTheirDatagramsApart)
{
    servers->SetMode(NatNegotiationServers::Mode::NoPair);
    ASSERT_EQ(a.Start(0), 0);
    ASSERT_EQ(b.Start(1), 0);
    ASSERT_TRUE(RunUntil([&] { return !a.progress.empty() && !b.progress.empty(); }, 1000));
    NatNegotiation* first = Negotiation(0);
    NatNegotiation* second = Negotiation(1);
    // Both negotiations hold the same cookie, so only the receiving socket can decide which one
    // the datagram belongs to.
    ASSERT_EQ(first->GetCookie(), second->GetCookie());
    RawSocket peer("127.0.0.3");
    unsigned char packet[kNatMaxDatagramBytes];
    const std::size_t length =
        WriteNatPeerAddress(packet, kCookie, peer.Address("127.0.0.3").sin_addr.s_addr,
                            static_cast<std::uint16_t>(ntohs(peer.Address().sin_port)), 0);
    // Sent only to the second negotiation's socket; the first must stay registered despite the
    // shared cookie.
    servers->SendRaw(0, Loopback(LocalPort(second->GetOwnSocket())),
                     std::string(reinterpret_cast<const char*>(packet), length));
    usleep(2000);
    Step();
    EXPECT_EQ(first->GetState(), NAT_STATE_REGISTERED);
    EXPECT_EQ(second->GetState(), NAT_STATE_PINGING);
    EXPECT_EQ(a.progress.size(), 1u);
    EXPECT_EQ(b.progress.size(), 2u);
}

TEST_F(NatNegotiationTest, FreeAllClosesEverySocketNotHandedOver)
{
    const int descriptors = OpenDescriptorCount();
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(a.Start(i % 2, kCookie + i / 2), 0);
    Step();
    // Each of the six negotiations opened its own socket.
    EXPECT_EQ(OpenDescriptorCount(), descriptors + 6);
    NatNegotiationFreeAll();
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(NatNegotiationList::Process().Count(), 0);
    for (int i = 0; i < 10; ++i)
        Step(1000);
    EXPECT_TRUE(a.done.empty());
}

TEST_F(NatNegotiationTest, ReachabilityTestsFromTheServersAreEchoed)
{
    servers->SetMode(NatNegotiationServers::Mode::NoPair);
    ASSERT_EQ(a.Start(0), 0);
    ASSERT_TRUE(RunUntil([&] { return !a.progress.empty(); }, 1000));
    const sockaddr_in own = Loopback(LocalPort(Negotiation(0)->GetOwnSocket()));
    unsigned char packet[kNatMaxDatagramBytes];
    const std::size_t length = WriteNatReachabilityTest(packet, kCookie);
    servers->ClearLog();
    // Server 1 sends the test, and a stranger sends identical bytes from another address.
    servers->SendRaw(1, own, std::string(reinterpret_cast<const char*>(packet), length));
    RawSocket other;
    other.Send(packet, length, own);
    usleep(2000);
    Step();
    Step();
    // Only one reply, the one to the server's copy; the stranger's copy got no answer.
    ASSERT_EQ(servers->CountOf(NAT_PACKET_REACHABILITY_REPLY), 1);
    const auto& reply = servers->Log().back();
    EXPECT_EQ(reply.server, 1);
    std::string expected(reinterpret_cast<const char*>(packet), length);
    // The reply is the same bytes with the byte at offset 7 replaced by the reply type, which the
    // test treats as the type byte.
    expected[7] = static_cast<char>(NAT_PACKET_REACHABILITY_REPLY);
    EXPECT_EQ(reply.bytes, expected);
    EXPECT_TRUE(other.Read().empty());
}

} // namespace
} // namespace GAME
