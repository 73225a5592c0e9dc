// The parts of the connection managers that do not need a whole game: the host table and its
// filter, fatal socket errors, port binding, the server browser's list, the stub manager, the
// Internet start without online services, and what the server and client do with single packets.
#include "LanTestSupport.h"

#include "net/managers/StubConnectionManager.h"
#include "net/packets/control/ClientServerQueryPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/ServerAnnouncePacket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <numeric>

namespace GAME {
namespace {

using TestSupport::kLoopback;
using TestSupport::LanGame;
using TestSupport::LoopbackSettings;
using TestSupport::RawPeer;

// The value AddHost returns is the id it gives, the lowest free one, while its third argument is
// the tag FindByTag looks up; that is why adding with tag 20 after removing id 2 gets id 2.
TEST(NetworkHostTableTest, LiveHostsAreBoundedAndRemovedOnesInvisibleUntilPurged)
{
    NetworkConnection link;
    NetworkHostTable table;
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(table.AddHost(link, nullptr, id), id);
    EXPECT_EQ(table.AddHost(link, nullptr, 6), -1) << "six live hosts, ids 6 to 14 free";

    // A removed host is gone from every lookup: Find and FindByTag give null, its link state reads
    // as none and the live count drops from 6 to 5.
    table.Remove(2);
    EXPECT_EQ(table.Find(2), nullptr);
    EXPECT_EQ(table.FindByTag(2), nullptr);
    EXPECT_EQ(table.GetLinkState(2), LINK_STATE_NONE);
    table.SetLinkState(2, LINK_STATE_ENABLED); // nothing for a removed host
    EXPECT_EQ(table.GetLiveCount(), 5u);
    EXPECT_EQ(table.AddHost(link, nullptr, 20), 2) << "the lowest free id again";

    // The limit is raised to 20 but ids stop at 14, so once ids 6 to 14 are added the table is
    // full at 15 hosts, five short of the limit.
    table.SetMaxHosts(20);
    for (int id = 6; id < 15; ++id)
        EXPECT_EQ(table.AddHost(link, nullptr, id), id);
    EXPECT_EQ(table.AddHost(link, nullptr, 99), -1) << "all 15 ids in use";

    table.Ban(kLoopback);
    EXPECT_TRUE(table.IsBanned(kLoopback));
    // Clear drops the ban list as well as every host.
    table.Clear();
    EXPECT_EQ(table.GetLiveCount(), 0u);
    EXPECT_FALSE(table.IsBanned(kLoopback));
}

// Host 0 has no link state set and gets nothing, host 1 is connecting and may only send link
// control, host 2 is enabled and gets both classes, host 3 was enabled but its removal leaves it
// nothing, and host 9 was never added.
TEST(ConnectionManagerTest, OnlyLinkControlPacketsReachAHostThatIsConnecting)
{
    TestSupport::TestEngine engine;
    ServerConnectionManager manager;
    NetworkConnection link;
    NetworkHostTable& table = manager.GetHostTable();
    table.AddHost(link, nullptr, 0);
    table.AddHost(link, nullptr, 1);
    table.AddHost(link, nullptr, 2);
    table.SetLinkState(1, LINK_STATE_CONNECTING);
    table.SetLinkState(2, LINK_STATE_ENABLED);
    table.AddHost(link, nullptr, 3);
    table.SetLinkState(3, LINK_STATE_ENABLED);
    table.Remove(3);
    struct Case {
        int host;
        bool game;
        bool linkControl;
    };
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {3, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(manager.IsSendOk(c.host, PACKET_CLASS_GAME), c.game) << c.host;
        EXPECT_EQ(manager.IsSendOk(c.host, PACKET_CLASS_LINK_CONTROL), c.linkControl) << c.host;
        // Receiving the game class follows the same rule as sending it.
        EXPECT_EQ(manager.IsReceiveOk(c.host, PACKET_CLASS_GAME), c.game) << c.host;
    }
}

// In these cases 10054 alone is fatal and stays fatal beside 10061, but 10035 beside it makes the
// list pass; each other single code and the empty list are not fatal.
TEST(ConnectionManagerTest, SocketErrorsAreFatalUnlessOneOfThemPasses)
{
    struct Case {
        std::vector<int> errors;
        bool fatal;
    };
    const Case cases[] = {
        {{}, false},          {{10054}, true},        {{10054, 10035}, false}, {{10036}, false},
        {{10037}, false},     {{10047}, false},       {{10055}, false},        {{11002}, false},
        {{10054, 10061}, true},
    };
    // The list's size is the only label printed for a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(ConnectionManager::IsSocketErrorFatal(c.errors), c.fatal) << c.errors.size();
}

// A run of ports of which nothing was bound when it was found: its first port, and the probe
// sockets that still hold it (none and -1 when there is no such run).
struct PortRun {
    // Stays -1 when no run is found.
    int base = -1;
    // Each socket keeps its port bound for as long as it lives, so dropping one frees that port
    // for the code under test.
    std::vector<std::unique_ptr<UdpSocket>> held;
};

// Searched from `from` on. Below the system's ephemeral range no socket bound to port 0 is given
// a port, so tests running at the same time cannot take a run found there.
PortRun FindFreePortRun(int from, int count)
{
    // The search steps a whole run at a time: from 20000 with 150 ports it tries 20000 to 20149,
    // then 20150 on, and the bound keeps the last port tried at 65535 or below.
    for (int base = from; base + count <= 65536; base += count) {
        PortRun run;
        bool free = true;
        // The inner loop stops at the first port that does not bind; a failed run's sockets close
        // when run goes out of scope at the end of the iteration.
        for (int port = base; port < base + count && free; ++port) {
            run.held.push_back(std::make_unique<UdpSocket>());
            free = run.held.back()->Bind(port, kLoopback);
        }
        if (free) {
            run.base = base;
            return run;
        }
    }
    // No run: base -1 and no sockets held.
    return {};
}

// Binding starts at firstLinkPort; with base to base+19 taken, the first link lands at base+120
// rather than base+20, so the manager jumps ahead after the failures instead of taking the next
// free port.
TEST(ConnectionManagerTest, LinksBindPortAfterPortAndSkipAheadPastARunInUse)
{
    TestSupport::TestEngine engine;
    PortRun run = FindFreePortRun(20000, 150);
    ASSERT_GT(run.base, 0);
    const int base = run.base;
    // Resizing destroys the probe sockets past the twentieth, so base to base+19 stay bound and
    // base+20 to base+149 are free.
    run.held.resize(20); // the first 20 stay in use, the rest is free for the links
    NetworkSettings settings = LoopbackSettings(0);
    settings.firstLinkPort = base;
    ServerConnectionManager manager;
    manager.SetSettings(settings);
    NetworkConnection first;
    NetworkConnection second;
    EXPECT_EQ(manager.BindConnection(first), base + 120); // 20 tried, 100 skipped
    // A second link takes the port right after the first, with no further jump.
    EXPECT_EQ(manager.BindConnection(second), base + 121);
}

TEST(ConnectionManagerTest, LinkPortsAreUsedAgainFromTheFirstOnceTheLastIsPassed)
{
    TestSupport::TestEngine engine;
    // Starting at 65533 with a run of three, only 65533 to 65535 are tried, since the next base
    // would pass 65536.
    const int base = FindFreePortRun(65533, 3).base; // the probes are closed again at once
    if (base < 0)
        GTEST_SKIP() << "the last ports are in use";
    NetworkSettings settings = LoopbackSettings(0);
    settings.firstLinkPort = base;
    ServerConnectionManager manager;
    manager.SetSettings(settings);
    std::vector<std::unique_ptr<NetworkConnection>> links;
    // The three links take base to base+2, the last of which is port 65535.
    for (int i = 0; i < 3; ++i) {
        links.push_back(std::make_unique<NetworkConnection>());
        EXPECT_EQ(manager.BindConnection(*links.back()), base + i);
    }
    links.front().reset(); // its port is free again
    NetworkConnection again;
    // With no port after 65535, the next bind starts over at firstLinkPort and takes base, which
    // the reset above freed.
    EXPECT_EQ(manager.BindConnection(again), base);
}

TEST(NetworkServerBrowserTest, ListsServersOfItsModeWithinItsBoundsAndTimeOut)
{
    TestSupport::FakeOs os;
    InitializeTimeSystem();
    // Each server is stamped with the current machine time, driven by the FakeOs clock; all are
    // made before the clock moves, so they share one lastSeen.
    auto server = [](std::uint32_t address, NETWORK_BROWSING_MODE kind, const char* game, const char* map) {
        auto info = std::make_unique<ServerInfo>();
        info->address.s_addr = address;
        info->port = 42800;
        info->kind = kind;
        info->lastSeen = GetMachineTime();
        info->gameInfo.SetGameName(std::string(game));
        info->gameInfo.SetLevelName(std::string(map));
        return info;
    };
    NetworkServerBrowser browser;
    EXPECT_FALSE(browser.AddServer(server(1, BROWSING_MODE_LAN, "g", "m"))) << "mode 0 takes nothing";
    browser.SetBrowsingMode(BROWSING_MODE_LAN);
    EXPECT_FALSE(browser.AddServer(server(1, BROWSING_MODE_INTERNET, "g", "m")));
    // A scrub removes the entry whose game and level names are both placeholders and keeps address
    // 2, which has a placeholder game name but a real level name.
    EXPECT_TRUE(browser.AddServer(server(1, BROWSING_MODE_LAN, "NO_GAME_NAME", "NO_MAP_NAME")));
    EXPECT_TRUE(browser.AddServer(server(2, BROWSING_MODE_LAN, "NO_GAME_NAME", "Levels/A")));
    EXPECT_EQ(browser.Size(), 2u);
    browser.ScrubServerList();
    ASSERT_EQ(browser.Size(), 1u);
    EXPECT_TRUE(browser.IsInServerList(2, 42800));

    // Addresses start at 10 so none repeats address 2; the loop fills the list to kMaxServers,
    // after which any further add is refused.
    for (std::uint32_t address = 10; browser.GetServerList().size() < NetworkServerBrowser::kMaxServers; ++address)
        ASSERT_TRUE(browser.AddServer(server(address, BROWSING_MODE_LAN, "g", "m")));
    EXPECT_FALSE(browser.AddServer(server(9999, BROWSING_MODE_LAN, "g", "m")));

    // Every entry was last seen 100 seconds ago: Update keeps them all under the default time-out
    // and drops them all once it is 50 seconds.
    os.AdvanceMilliseconds(100000);
    browser.Update();
    EXPECT_EQ(browser.Size(), NetworkServerBrowser::kMaxServers) << "the default time-out is never";
    browser.SetServerListTimeout(50000);
    browser.Update();
    EXPECT_EQ(browser.Size(), 0u);
    browser.SetBrowsingMode(BROWSING_MODE_NONE);
    EXPECT_EQ(browser.Size(), 0u);
    EXPECT_EQ(browser.SendNATNegotiationCookie("10.0.0.1", 42800, 5), NetworkServerBrowser::kNoBrowserError);
    EXPECT_FALSE(browser.InitializeInternetBrowser(u"game", u"key"));
}

// The stub reports the network enabled without any start call, refuses every kind of send and
// shuts down successfully; Update still runs after Shutdown.
TEST(StubConnectionManagerTest, SendsNothingAndIsEnabledFromTheStart)
{
    TestSupport::TestEngine engine;
    StubConnectionManager stub;
    EXPECT_TRUE(stub.IsNetworkEnabled());
    ChatPacket chat;
    EXPECT_FALSE(stub.SendPacket(chat));
    EXPECT_FALSE(stub.SendPacketToServer(chat));
    EXPECT_FALSE(stub.SendPacketToHost(chat, 1));
    EXPECT_FALSE(stub.SendPacketToGroup(chat, {0x10000001}));
    EXPECT_TRUE(stub.Shutdown());
    stub.Update(0);
}

// InitializeForInternet fails at once, but the failure flag, the InternetUnavailable abort and the
// log line are checked only after a frame has run.
TEST_F(LanGame, WithoutTheSecretGameKeyThereIsNoInternetPlay)
{
    EXPECT_FALSE(a.InitializeForInternet());
    Frame();
    EXPECT_TRUE(a.IsInternetInitializeFailed());
    EXPECT_FALSE(a.IsInternetInitialized());
    EXPECT_EQ(events.aborts, std::vector<std::string>{"InternetUnavailable"});
    EXPECT_TRUE(engine.Logged("Internet play needs the online services' secret game key, which is not set."));
}

// With LAN shut down the server still reads the query, logging Received Query, but sends no
// answer.
TEST_F(LanGame, TheServerAnswersQueriesOnlyWhenLANIsStartedAndThePvPSettingAgrees)
{
    RawPeer asker;
    ClientServerQueryPacket query;
    query.timestamp = 5;
    server.ShutdownLAN();
    asker.SendTo(serverPort, query);
    Frames(2);
    EXPECT_TRUE(asker.Read().empty());
    EXPECT_TRUE(engine.Logged("Received Query"));

    // After LAN starts, a query asking for pvp is logged and goes unanswered, while the one below
    // with pvp false is answered.
    server.InitializeForLAN();
    Frame();
    query.pvp = true;
    asker.SendTo(serverPort, query);
    Frames(2);
    EXPECT_TRUE(asker.Read().empty());
    EXPECT_TRUE(engine.Logged("PvP mode mismatch."));

    // The game start time is set 3000 ms back, so the announce's elapsed game time must be at
    // least 3000 and, after two frames, under 3100.
    engine.GetGameInfo().SetGameStartTime(static_cast<unsigned int>(GetMachineTime()) - 3000);
    query.pvp = false;
    asker.SendTo(serverPort, query);
    Frames(2);
    const auto answers = asker.Read();
    ASSERT_EQ(answers.size(), 1u);
    // The query's timestamp comes back in the announce, which lets the asker match answers to
    // queries.
    const auto& announce = static_cast<const ServerAnnouncePacket&>(*answers[0]);
    EXPECT_EQ(announce.timestamp, 5u);
    EXPECT_GE(announce.elapsedGameTime, 3000u);
    EXPECT_LT(announce.elapsedGameTime, 3100u);
    EXPECT_EQ(announce.levelName, "Levels/Start");
}

TEST_F(LanGame, ABurstOfControlPacketsIsAnsweredOverSeveralFramesAndNoneIsLost)
{
    // Each answer is a system call: a frame answers a bounded number, the rest wait their turn.
    RawPeer asker;
    ClientServerQueryPacket query;
    constexpr unsigned int kQueries = 20;
    for (unsigned int i = 1; i <= kQueries; ++i) {
        query.timestamp = i;
        asker.SendTo(serverPort, query);
    }
    // The limit comes from default NetworkSettings and must be below 20, or the whole burst could
    // be answered in one frame.
    const unsigned int perFrame = NetworkSettings{}.maxControlPacketsPerUpdate;
    ASSERT_LT(perFrame, kQueries);
    std::vector<unsigned int> answered;
    // At most 20 frames: the loop stops early once all 20 answers are in, and the bound ends it if
    // answers stop coming.
    for (unsigned int frame = 0; frame < kQueries && answered.size() < kQueries; ++frame) {
        Frame();
        const auto packets = asker.Read();
        EXPECT_LE(packets.size(), perFrame);
        for (const auto& packet : packets)
            answered.push_back(static_cast<const ServerAnnouncePacket&>(*packet).timestamp);
    }
    // iota fills 1 to 20, so the comparison checks that every query got exactly one answer, in the
    // order sent; with a limit of 8 they would arrive as 8, 8 and 4.
    std::vector<unsigned int> all(kQueries);
    std::iota(all.begin(), all.end(), 1u);
    EXPECT_EQ(answered, all);
}

// The owner sits in the top four bits of an object id: 0x10000005 and 0x10000006 belong to host 1,
// while 0x0FFFFFFF, with every lower bit set, still names owner 0.
TEST_F(LanGame, ServerSendsToTheOwnersOfObjectsAndNeverToItsOwnHostByBroadcast)
{
    ASSERT_TRUE(Connect(a));
    Ready(a);
    // An empty group reaches no one and the send returns false.
    EXPECT_FALSE(server.SendPacketToGroup(*Chat(1), {}));
    EXPECT_FALSE(server.SendPacketToGroup(*Chat(2), {0x00000005, 0x0FFFFFFF})) << "owner bits 0";
    EXPECT_TRUE(server.SendPacketToGroup(*Chat(3), {0x10000005, 0x10000006}));
    EXPECT_TRUE(server.SendPacket(*Chat(4)));
    Frames(3);
    // Host a hears chat 3 once for each of its two object ids and the broadcast chat 4 once, while
    // chats 1 and 2 never left the server.
    std::vector<std::uint32_t> atA;
    for (const auto& r : controller.Of("a", PACKET_CHAT))
        atA.push_back(r.value);
    EXPECT_EQ(atA, (std::vector<std::uint32_t>{3, 3, 4})) << "once per object id";
    EXPECT_TRUE(controller.Of("server", PACKET_CHAT).empty()) << "host 0 hears no broadcast";

    // The hosting player's own packets reach the server's game over host 0's link.
    EXPECT_TRUE(server.SendPacketToServer(*Chat(5)));
    Frames(2);
    const auto own = controller.Of("server", PACKET_CHAT);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].hostId, 0);
}

// 10054 alone on host 1's link drops only that host and the game goes on; the same on the server's
// own link, host 0, drops it and ends the game with tagMenuError14.
TEST_F(LanGame, FatalSocketErrorsDropTheHostAndEndTheGameForTheServersOwnLink)
{
    ASSERT_TRUE(Connect(a));
    server.GetHostTable().Find(1)->GetConnection().GetSocket().LogError(10054);
    Frame();
    EXPECT_EQ(server.GetHostTable().Find(1), nullptr);
    EXPECT_TRUE(engine.Logged("Fatal socket error on host 1."));
    EXPECT_TRUE(events.exits.empty());
    // A passing error alongside makes the list harmless.
    server.GetServerConnection().GetSocket().LogError(10054);
    server.GetServerConnection().GetSocket().LogError(10035);
    Frame();
    EXPECT_NE(server.GetHostTable().Find(0), nullptr);
    // Clearing leaves 10054 alone in the list, the case IsSocketErrorFatal treats as fatal.
    server.GetServerConnection().GetSocket().ClearErrors();
    server.GetServerConnection().GetSocket().LogError(10054);
    Frame();
    EXPECT_EQ(server.GetHostTable().Find(0), nullptr);
    EXPECT_EQ(events.exits, std::vector<std::string>{"tagMenuError14"});
}

// After the mod name changes, the next search removes the stored entry rather than updating it,
// and only a later search lists the server again.
TEST_F(LanGame, ClientKeepsOneEntryPerServerAndDropsOneThatChangedItsMod)
{
    a.FindLANServer();
    Frames(2);
    ASSERT_EQ(a.GetServerBrowser().Size(), 1u);
    engine.GetGameInfo().SetModName(std::string("SomeMod"));
    a.FindLANServer();
    Frames(2);
    EXPECT_EQ(a.GetServerBrowser().Size(), 0u) << "a switch between no mod and a mod removes it";
    a.FindLANServer();
    Frames(2);
    EXPECT_EQ(a.GetServerBrowser().Size(), 1u);

    // Counts every logged Received Query message, so each query the server reads adds one.
    auto queriesHeard = [this] {
        const auto messages = engine.Messages();
        return std::count_if(messages.begin(), messages.end(),
                             [](const auto& m) { return m.text.find("Received Query") != std::string::npos; });
    };
    const auto heard = queriesHeard();
    // A client that is initialised but has never started LAN play: FindLANServer returns 0 and the
    // server logs no new query.
    ClientConnectionManager idle;
    idle.SetSettings(LoopbackSettings(serverPort));
    idle.Initialize();
    EXPECT_EQ(idle.FindLANServer(), 0);
    Frames(2);
    EXPECT_EQ(queriesHeard(), heard) << "no query before LAN play started";
    idle.Shutdown();
}

TEST_F(LanGame, AKeyExchangeTakesThreeFramesAndAFrameDoesOneStepOfIt)
{
    // Requests from two machines: each exchange makes its key pair, its shared secret, and its
    // host with the answer in frames of their own, and no frame does more than one such step.
    RawPeer first(kLoopback);
    // INADDR_LOOPBACK + 1 is a second loopback address, so the server sees requests from two
    // machines.
    RawPeer second(htonl(INADDR_LOOPBACK + 1));
    // Reading empties the peer's queue, so an acknowledgement shows up in exactly one frame, the
    // one it arrives in.
    auto answered = [](RawPeer& peer) {
        const auto packets = peer.Read();
        return std::any_of(packets.begin(), packets.end(), [](const auto& packet) {
            return packet->GetPacketType() == PACKET_SERVER_CONNECT_ACK;
        });
    };
    // The first request gets a frame to itself, which makes 71's key pair, before 72's request
    // arrives.
    first.SendTo(serverPort, *TestSupport::MakeRequest(71, 40001));
    Frame();
    second.SendTo(serverPort, *TestSupport::MakeRequest(72, 40002));
    // Frame 1: 71's key pair; 2: 72's key pair; 3: 71's secret; 4: 71's host; 5, 6: 72's.
    const int firstAnswered = 4;
    const int secondAnswered = 6;
    // Frames 2 to 6 each do one step and frame 7 has nothing left; the total of 2 counts
    // exchanges, not the six steps.
    for (int frame = 2; frame <= 7; ++frame) {
        Frame();
        SCOPED_TRACE(frame);
        EXPECT_EQ(server.GetKeyExchangeBudget().GetTakenThisFrame(), frame <= secondAnswered ? 1u : 0u);
        EXPECT_EQ(server.GetHostTable().FindByTag(71) != nullptr, frame >= firstAnswered);
        EXPECT_EQ(answered(first), frame == firstAnswered);
        EXPECT_EQ(server.GetHostTable().FindByTag(72) != nullptr, frame >= secondAnswered);
        EXPECT_EQ(answered(second), frame == secondAnswered);
    }
    EXPECT_EQ(server.GetKeyExchangeBudget().GetTaken(), 2u);
}

// A UDP socket bound to loopback at a free port, and that port.
int BoundSocket(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address has port 0, so bind lets the system pick a free port, which getsockname
    // then reads back.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = kLoopback;
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ADD_FAILURE() << "no socket on loopback";
    }
    port = ntohs(local.sin_port);
    return fd;
}

TEST_F(LanGame, ANegotiatedKeyExchangeAlsoTakesTwoFrames)
{
    // A link as NAT negotiation leaves it: the server's host already made for the cookie, the
    // client's end a bare link that sends its request under the default key.
    std::uint16_t serverEndPort = 0;
    std::uint16_t clientEndPort = 0;
    const int serverEnd = BoundSocket(serverEndPort);
    const int clientEnd = BoundSocket(clientEndPort);
    constexpr int kCookie = 4711;
    sockaddr_in clientAddress{};
    clientAddress.sin_family = AF_INET;
    clientAddress.sin_addr.s_addr = kLoopback;
    clientAddress.sin_port = htons(clientEndPort);
    // The server's host exists before any request arrives, found by the cookie as its tag.
    ASSERT_TRUE(server.ConnectToInternetHost(serverEnd, clientAddress, kCookie));
    const NetworkHostEntry* host = server.GetHostTable().FindByTag(kCookie);
    ASSERT_NE(host, nullptr);
    std::unique_ptr<NetworkConnection> link = a.MakeConnection(clientEnd);
    link->Connect(static_cast<unsigned long>(kLoopback), htons(serverEndPort));
    link->SetReflectionCheck(false); // no host id yet: the server's packets carry host 0
    // Pumps the client's link and counts the connect acknowledgements among everything it received
    // since the last call.
    auto acks = [&link] {
        int count = 0;
        link->Update();
        while (std::unique_ptr<NetPacket> packet = link->PopIncomingPacket())
            count += packet->GetPacketType() == PACKET_SERVER_CONNECT_ACK ? 1 : 0;
        return count;
    };

    // The request carries the cookie as its tag, marks its address as NAT-negotiated and has no
    // host id yet.
    std::unique_ptr<ServerConnectRequestPacket> request = TestSupport::MakeRequest(kCookie);
    request->addressResolverType = ADDRESS_RESOLVER_NAT_NEGOTIATED;
    request->SetHostID(-1);
    ASSERT_GT(link->SendHandshake(*request), 0);
    Frame();
    EXPECT_EQ(server.GetKeyExchangeBudget().GetTaken(), 1u);
    EXPECT_FALSE(host->IsVerified()) << "the key pair's frame does not answer";
    EXPECT_EQ(acks(), 0);

    link->SendHandshake(*request); // a repeat meanwhile waits for the same exchange
    // In the second frame the waiting exchange finishes: the host is verified and both requests
    // get an answer.
    Frame();
    EXPECT_TRUE(host->IsVerified());
    EXPECT_EQ(acks(), 2) << "the answer, and the repeat's";
    EXPECT_EQ(server.GetKeyExchangeBudget().GetTaken(), 1u);
}

// The first attempt goes to a peer that never answers; connecting again to the real server
// replaces its resolver and ends with host id 1.
TEST_F(LanGame, ASecondAttemptDiscardsTheFirst)
{
    RawPeer fake;
    ASSERT_TRUE(a.ConnectToLANServer(kLoopback, fake.GetPort(), ADDRESS_RESOLVER_LAN));
    const NetworkAddressResolver* first = a.GetResolver();
    ASSERT_TRUE(Connect(a));
    EXPECT_NE(a.GetResolver(), first);
    EXPECT_EQ(a.GetLocalHostID(), 1);
}

// With the heartbeat off and the server no longer run, the client stays connected through all the
// frames; only the socket error on its server link disconnects it, ending the game with
// tagMenuError15 where the server's own link gave tagMenuError14.
TEST_F(LanGame, WithTheHeartbeatCheckOffOnlySocketErrorsEndTheClientsGame)
{
    ASSERT_TRUE(Connect(a));
    Ready(a);
    a.EnableHeartbeat(false);
    serverRuns = false;
    Frames(130 * 2, 500);
    EXPECT_TRUE(a.IsConnectedToServer());
    EXPECT_TRUE(events.exits.empty());
    a.GetServerConnection().GetSocket().LogError(10054);
    Frame();
    EXPECT_FALSE(a.IsConnectedToServer());
    EXPECT_EQ(events.exits, std::vector<std::string>{"tagMenuError15"});
}

// The 300-byte test goes to host 1, comes back to the server and is logged at both ends: the
// client names host 0 as the sender and returns it, the server names host 1.
TEST_F(LanGame, TheClientSendsMtuTestsBack)
{
    ASSERT_TRUE(Connect(a));
    Ready(a);
    LinkMTUTestPacket test;
    test.payload.assign(300, 7);
    server.SendPacketToHost(test, 1);
    Frames(3);
    EXPECT_TRUE(engine.Logged("Received MTU test packet (payload size 300) from host 0, returning it."));
    EXPECT_TRUE(engine.Logged("Received MTU test packet (payload size 300) from host 1."));
}

} // namespace
} // namespace GAME
